pragma Singleton
import QtQuick

// The windows' colours, spacing, radii, type sizes, font families and
// animation durations. Colours are roles: a level of surface or text, the
// accent, success, warning, error and their tints, and the call view's own
// darker set. A component that needs a name of its own keeps it as an alias
// of a role inside itself, so a change of palette, density or type scale
// happens in this file only.
QtObject {
    // ---- Surfaces, darkest first ----
    // Behind the other computer's picture (session window, call view); the
    // dims laid over the picture are this colour with alpha.
    readonly property color surface_backdrop: "#0B0C0E"
    // The main window, and what is cut out of it (the ring round an avatar's dot).
    readonly property color surface_window: "#0D0E10"
    // Fields, wells and the session toolbar.
    readonly property color surface_sunken: "#0F1113"
    // Navigation column, the session window's header and side panel.
    readonly property color surface_panel: "#111316"
    // Search fields.
    readonly property color surface_search: "#121417"
    // Cards on a page (a recent computer, a list card).
    readonly property color surface_card: "#131518"
    // Cards floating over the picture (with alpha) and the dialogs' footer strip.
    readonly property color surface_overlay: "#14161A"
    // A card over the picture.
    readonly property color surface_overlay_card: Qt.alpha(surface_overlay, 0xF2 / 255)
    // Dialogs, question windows and the page's main cards.
    readonly property color surface: "#16181C"
    // The lighter hover of navigation entries and dialog buttons.
    readonly property color surface_hover_subtle: "#181B1F"
    // A card on a page under the pointer.
    readonly property color surface_card_hover: "#191C20"
    // Menus and popups.
    readonly property color surface_menu: "#1A1D21"
    // Chips, pills, selected rows; the pressed fill of quiet buttons.
    readonly property color surface_raised: "#1E2126"
    // The fill under the pointer.
    readonly property color surface_hover: "#22262C"
    // The pressed fill of toolbar buttons, a switch's track while off, badges.
    readonly property color surface_pressed: "#2A2E35"

    // ---- Lines ----
    // Outlines of fields, chips and buttons.
    readonly property color border: "#2A2E35"
    // The quiet outline of cards and floating panels.
    readonly property color border_subtle: "#22262C"
    // An outline under the pointer.
    readonly property color border_hover: "#3A3F48"
    // The hairline between panels and the page.
    readonly property color divider: "#1F2227"
    // The line between the rows of a card's list.
    readonly property color divider_row: "#1B1E22"

    // ---- Text and icons, strongest first ----
    // Titles, labels and icons under the pointer.
    readonly property color text: "#EDEEF0"
    // Running text and icons at rest on the session window.
    readonly property color text_body: "#C9CDD2"
    // Labels and values next to a title.
    readonly property color text_secondary: "#A0A6AE"
    // Captions, section labels, details.
    readonly property color text_muted: "#7C838C"
    readonly property color text_faint: "#6F767F"
    // Placeholders, unavailable buttons, dots that are off.
    readonly property color text_disabled: "#4A5058"
    // Selected text in fields.
    readonly property color selection: "#6B5016"
    readonly property color selection_text: "#000000"

    // ---- The accent (amber) ----
    readonly property color accent: "#F2B53A"
    readonly property color accent_hover: "#FFC23F"
    readonly property color accent_pressed: "#D99F2E"
    // An accent button that cannot be pressed yet: its fill and its label.
    readonly property color accent_disabled: "#3A3320"
    readonly property color accent_disabled_text: "#7A6A40"
    // Text and icons on an accent fill.
    readonly property color on_accent: "#1A1405"
    // Accent-coloured text: links under the pointer, chosen menu lines, codes.
    readonly property color accent_text: "#FFD27A"
    // The title of a chosen option.
    readonly property color accent_text_light: "#FFE7B8"
    // Text on an accent-tinted fill (own chat lines, warnings).
    readonly property color accent_text_pale: "#F5D9A1"
    readonly property color accent_border: "#5A4316"
    readonly property color accent_border_strong: "#6B5016"
    // The accent-tinted fill of chosen rows, banners and badges; a stronger
    // one for tiles and chosen tabs; the focus ring.
    readonly property color accent_wash: Qt.alpha(accent, 0x1A / 255)
    readonly property color accent_wash_strong: Qt.alpha(accent, 0x1F / 255)
    readonly property color focus_ring: Qt.alpha(accent, 0x2E / 255)
    // A frame that flips to this on alternate redraws, so the window is drawn again.
    readonly property color accent_flash: "#F5B83E"

    // ---- Success and online (green) ----
    readonly property color success: "#3FCF8E"
    // A call in progress (navigation mark, pulsing dot).
    readonly property color in_call: "#5EE08F"
    readonly property color success_text: "#6FDDAA"
    readonly property color success_text_pale: "#9FD8B3"
    readonly property color success_surface: "#121A14"
    // The shield tile and badge of a trusted device.
    readonly property color success_tile: "#1A2318"
    readonly property color success_border: "#1F3326"

    // ---- Warning (orange): paused control, a shared window ----
    readonly property color warning: "#FF8C1A"
    readonly property color warning_wash: Qt.alpha(warning, 0x29 / 255)
    readonly property color warning_border: Qt.alpha(warning, 0x8C / 255)
    // A warning's fill (offline server, a question's warning).
    readonly property color warning_surface: "#241B0B"

    // ---- Error and danger (red) ----
    // The fill of a destructive button at rest, under the pointer, pressed.
    readonly property color error: "#C8363B"
    readonly property color error_hover: "#D94449"
    readonly property color error_pressed: "#A92D31"
    readonly property color on_error: "#FFFFFF"
    readonly property color error_text: "#FF8A7A"
    readonly property color error_surface: "#2A1412"
    readonly property color error_border: "#5A2E2A"
    // The quiet outline of destructive buttons and failed messages.
    readonly property color error_outline: "#4A2A27"

    // ---- Information (blue): outgoing sessions, sending ----
    readonly property color info: "#7DB0FF"
    readonly property color info_wash: "#245B9BFF"

    // ---- Shade ----
    // Dialogs dim the window behind them with this.
    readonly property color scrim: "#B8050608"
    readonly property color shadow: "#66000000"
    readonly property color shadow_soft: "#40000000"
    // One of the stacked rings of a soft shadow.
    readonly property color shadow_ring: "#0A000000"
    // The thumb of a scroll bar at rest.
    readonly property color scroll_thumb: "#30FFFFFF"

    // ---- Avatars ----
    // A person's disc by colour seed (|seed| mod 5); the first, neutral one
    // is also a recent computer's. A group's disc.
    readonly property color avatar_neutral: "#3A3F4A"
    readonly property var avatar_discs: [avatar_neutral, "#4A3B2A", "#2C4239", "#3B3550", "#47323A"]
    readonly property color avatar_group: "#2A3140"

    // ---- The call view's darker set ----
    readonly property color call_surface: "#16171A"
    readonly property color call_surface_hover: "#1E2024"
    readonly property color call_surface_sunken: "#0E0F11"
    readonly property color call_surface_panel: "#111214"
    readonly property color call_surface_field: "#18191C"
    readonly property color call_surface_raised: "#1A1B1F"
    readonly property color call_tile: "#1C1D21"
    readonly property color call_tile_hover: "#23252A"
    readonly property color call_rule: "#1F2125"
    readonly property color call_border: "#26282D"
    readonly property color call_border_strong: "#2A2C31"
    readonly property color call_text: "#ECEDEF"
    readonly property color call_text_body: "#DADCE0"
    readonly property color call_text_label: "#A6A9B0"
    readonly property color call_text_secondary: "#9A9DA5"
    readonly property color call_text_muted: "#8C9098"
    readonly property color call_text_faint: "#7D818A"
    readonly property color call_text_disabled: "#5C6068"
    readonly property color call_on_accent: "#16130B"
    readonly property color call_accent_surface: "#2A2314"
    readonly property color call_accent_border: "#4A3A16"
    readonly property color call_accent_wash: "#241E10"
    readonly property color call_accent_wash_subtle: "#1E1A10"
    readonly property color call_danger: "#C62F2F"
    readonly property color call_danger_hover: "#D63B3B"
    readonly property color call_error_surface: "#3A1A1A"
    readonly property color call_error_border: "#7A2E2E"
    readonly property color call_error_text: "#FF8A8A"
    readonly property color call_success_surface: "#12241A"
    readonly property color call_success_border: "#1E4A30"

    // ---- Spacing ----
    // Gaps, margins, paddings and offsets. The number is the size in
    // hundredths of the 8 px unit: space_100 is 8, space_150 is 12.
    readonly property int space_025: 2
    readonly property int space_050: 4
    readonly property int space_075: 6
    readonly property int space_100: 8
    readonly property int space_125: 10
    readonly property int space_150: 12
    readonly property int space_175: 14
    readonly property int space_200: 16
    readonly property int space_225: 18
    readonly property int space_250: 20
    readonly property int space_275: 22
    readonly property int space_300: 24
    readonly property int space_350: 28
    readonly property int space_400: 32
    // One line of a wheel notch's scroll.
    readonly property int wheel_line: 20

    // ---- Corners ----
    // In the same unit as the spacing: radius_100 is 8.
    readonly property int radius_025: 2
    readonly property int radius_050: 4
    readonly property int radius_075: 6
    readonly property int radius_100: 8
    readonly property int radius_125: 10
    readonly property int radius_150: 12
    readonly property int radius_175: 14
    readonly property int radius_200: 16
    readonly property int radius_225: 18
    readonly property int radius_250: 20
    readonly property int radius_275: 22
    readonly property int radius_300: 24
    // Badges and pills, 18 high.
    readonly property int radius_badge: 9

    // ---- Type ----
    readonly property string family_sans: "Onest"
    readonly property string family_mono: "JetBrains Mono"
    // The count in a navigation entry's badge.
    readonly property int font_badge: 10
    readonly property int font_caption: 11
    readonly property int font_small: 12
    readonly property int font_body: 13
    // The windows' default size.
    readonly property int font_default: 14
    // Fields, buttons, explanations.
    readonly property int font_large: 15
    // Names on cards, tile values, the main button.
    readonly property int font_emphasis: 16
    readonly property int font_section: 17
    readonly property int font_heading: 18
    readonly property int font_dialog_title: 20
    readonly property int font_window_title: 24
    // What the connect field shows while an ID is short enough.
    readonly property int font_connect_id: 26
    // Page titles and the verification code.
    readonly property int font_title: 32
    // This computer's ID.
    readonly property int font_device_id: 44
    // Whom a call card's call is with.
    readonly property int font_call_title: 22

    // ---- Animations (ms) ----
    // A button's fill follows the pointer.
    readonly property int duration_press: 100
    // A question window's switch.
    readonly property int duration_question_switch: 120
    // A settings switch.
    readonly property int duration_switch: 150
    // A control appearing under the pointer.
    readonly property int duration_fade: 150
    // The pulsing dot's halo.
    readonly property int duration_pulse: 1100
    // The pulsing dot's core.
    readonly property int duration_pulse_core: 600
    // A call's sound switch and its microphone meter.
    readonly property int duration_call_switch: 120
    readonly property int duration_level_meter: 80
    // A text field's caret blinks this long after the last key, then stays lit.
    readonly property int duration_caret_blink: 5000

    // ---- Colours of one component ----
    // Each is read by one component only, under a name of its own there;
    // kept here so that every colour value of the windows lives in this file.
    // CallBarButtonTooltip
    readonly property color call_bar_button_tooltip_tip_fill: "#232529"
    readonly property color call_bar_button_tooltip_tip_border: "#34373D"
    // CallCardButton
    readonly property color call_card_button_active_hover_fill: "#2C2410"
    readonly property color call_card_button_danger_pressed_fill: "#A93024"
    // CallChatPanel
    readonly property color call_chat_panel_overlay_fill: "#F0111214"
    readonly property color call_chat_panel_attach_icon_color: "#C9CBD0"
    readonly property color call_chat_panel_notice_fill: "#1A1813"
    readonly property color call_chat_panel_notice_border: "#3A3018"
    readonly property color call_chat_panel_notice_text: "#D8CDB0"
    // CallChatRow
    readonly property color call_chat_row_queued_fill: "#1E1B14"
    readonly property color call_chat_row_queued_text: "#A08A55"
    // CallControlBar
    readonly property color call_control_bar_bar_fill: "#141518"
    // CallHeaderBar
    readonly property color call_header_bar_bar_fill: "#0F1012"
    // CallMicButton
    readonly property color call_mic_button_half_hover_fill: "#12FFFFFF"
    // CallPeerCard
    readonly property color call_peer_card_card_fill: "#F0141518"
    readonly property color call_peer_card_silent_ring: "#33363C"
    // CallPopupFrame
    readonly property color call_popup_frame_shadow_color: "#80000000"
    // CallScreenArea
    readonly property color call_screen_area_screen_fill: "#060708"
    readonly property color call_screen_area_screen_border: "#1A1C1F"
    readonly property color call_screen_area_cover_fill: "#E00F1012"
    // CallStatusPanel
    readonly property color call_status_panel_calling_ring_fill: "#1A1813"
    readonly property color call_status_panel_calling_ring_border: "#6B5622"
    readonly property color call_status_panel_quiet_dot: "#3A3D44"
    // CallView
    readonly property color call_view_backdrop_tinted: "#0B0C0F"
    readonly property color call_view_backdrop_glow: "#17150F"
    // ConnectErrorNotice
    readonly property color connect_error_notice_message_color: "#FFC2B8"
    // MainSidebarItem
    readonly property color main_sidebar_item_badge_idle: "#33353B"
    readonly property color main_sidebar_item_badge_text: "#DADCE0"
    // MainWindow
    readonly property color main_window_repaint_color: "#0D0E11"
    // PageScrollBar
    readonly property color page_scroll_bar_track_hover: "#0FFFFFFF"
    readonly property color page_scroll_bar_thumb_hover: "#52FFFFFF"
    readonly property color page_scroll_bar_thumb_pressed: "#70FFFFFF"
    // RemoveTrustConfirm
    readonly property color remove_trust_confirm_confirm_pressed: "#A93931"
    // MessageItem
    readonly property color message_item_own_fill: "#2A2112"
    readonly property color message_item_own_border: "#3A2E14"
    // SourceTile
    readonly property color source_tile_thumbnail_fill: "#08090A"
    // PipWindow
    readonly property color pip_window_backdrop: "#000000"
    // CheckRow
    readonly property color check_row_tick_color: "#15120A"
    // RequestWindow
    readonly property color request_window_trust_warning_fill: "#2A1010"
    readonly property color request_window_trust_warning_border: "#7A2A22"
    // AdminModeBar
    readonly property color admin_mode_bar_bar_fill: "#F23A1210"
    readonly property color admin_mode_bar_bar_border: "#FF6B4A"
    readonly property color admin_mode_bar_bar_text: "#FFB4A3"
    // SessionDisconnectBar
    readonly property color session_disconnect_bar_pressed_fill: "#3A1210"
    readonly property color session_disconnect_bar_outline: "#5A2420"
    // ShareToast
    readonly property color share_toast_card_hover: "#16191D"
    // PipWindow
    readonly property color pip_window_strip_shade: Qt.rgba(0, 0, 0, 170 / 255)
}
