pragma Singleton
import QtQuick

// The windows' colours, type sizes, radii, font families and animation
// durations, named for what they are for. Every colour of the QML lives here
// and nowhere else; a component that needs a new one adds an entry named for
// its use (a one-off may be named for its component), so a change of palette
// or type scale happens in this file only.
QtObject {
    // ---- Backgrounds ----
    // The main window and what is cut out of it (the ring round an avatar's
    // dot or badge).
    readonly property color window_background: "#0D0E10"
    // One step off the window's background: the main window's repaint pulse
    // flips to it and back, so the window is drawn again.
    readonly property color window_repaint: "#0D0E11"
    // Behind the other computer's picture (session window, call view).
    readonly property color screen_background: "#0B0C0E"
    // Laid over the picture while control is paused.
    readonly property color screen_dim: "#330B0C0E"
    // Navigation column, the session window's header and side panel.
    readonly property color panel: "#111316"
    // The hairline between panels and the page.
    readonly property color divider: "#1F2227"
    // Cards, dialogs and question windows.
    readonly property color surface: "#16181C"
    // A recent computer's card and the ring round its online dot.
    readonly property color card_background: "#131518"
    // A contact's card under the pointer.
    readonly property color card_hover: "#191C20"
    // Fields, wells and the session toolbar.
    readonly property color surface_sunken: "#0F1113"
    readonly property color search_background: "#121417"
    // Menus and the session window's tail.
    readonly property color surface_menu: "#1A1D21"
    // The footer strip of the contact dialogs.
    readonly property color dialog_footer: "#14161A"
    // Chips, pills, selected rows; the pressed fill of quiet buttons.
    readonly property color surface_raised: "#1E2126"
    // The fill under the pointer.
    readonly property color surface_hover: "#22262C"
    // The lighter hover of navigation entries and dialog buttons.
    readonly property color surface_hover_subtle: "#181B1F"
    // The pressed fill of toolbar buttons.
    readonly property color surface_pressed: "#2A2E35"
    // A switch's track while off.
    readonly property color track_off: "#2A2E35"
    // Behind the person icon while there is no photo of one's own.
    readonly property color avatar_placeholder: "#2A2E35"
    // A navigation entry's plain count badge.
    readonly property color badge_background: "#2A2E35"
    readonly property color toast_background: "#2A2E35"
    // Dialogs dim the window behind them with this.
    readonly property color scrim: "#B8050608"
    readonly property color menu_shadow: "#40000000"
    readonly property color knob_shadow: "#66000000"
    // The shield tile of a trusted device.
    readonly property color trusted_tile: "#1A2318"
    // The icon tiles of the file page: the folder, sending, receiving.
    readonly property color folder_tile: "#1FF2B53A"
    readonly property color send_tile: "#245B9BFF"
    readonly property color receive_tile: "#243FCF8E"
    // The share toast's card under the pointer.
    readonly property color share_toast_hover: "#16191D"

    // ---- Borders ----
    readonly property color border: "#2A2E35"
    // The quiet outline of cards and floating panels.
    readonly property color border_subtle: "#22262C"
    readonly property color border_hover: "#3A3F48"
    // The line between the rows of a card's list.
    readonly property color row_separator: "#1B1E22"

    // ---- Text and icons ----
    // Titles, labels and icons under the pointer.
    readonly property color text: "#EDEEF0"
    // Running text and icons at rest on the session window.
    readonly property color text_body: "#C9CDD2"
    readonly property color text_secondary: "#A0A6AE"
    // Captions, section labels, details.
    readonly property color text_muted: "#7C838C"
    readonly property color text_faint: "#6F767F"
    // Placeholders, unavailable buttons, dots that are off.
    readonly property color text_disabled: "#4A5058"
    // The count of a navigation entry's plain badge.
    readonly property color badge_text: "#DADCE0"
    readonly property color badge_idle: "#33353B"
    // Selected text in fields.
    readonly property color selection: "#6B5016"
    readonly property color selection_text: "#000000"

    // ---- The accent (amber) ----
    readonly property color accent: "#F2B53A"
    readonly property color accent_hover: "#FFC23F"
    readonly property color accent_pressed: "#D99F2E"
    readonly property color accent_disabled: "#3A3320"
    // Text and icons on an accent fill.
    readonly property color on_accent: "#1A1405"
    // The tick inside a checked box.
    readonly property color check_mark: "#15120A"
    // Accent-coloured text: links under the pointer, chosen menu lines, codes.
    readonly property color accent_text: "#FFD27A"
    // The title of a chosen connect method or purpose.
    readonly property color accent_text_light: "#FFE7B8"
    // Text on an accent-tinted fill (own chat lines, warnings).
    readonly property color accent_text_pale: "#F5D9A1"
    // The accent-tinted fill of chosen rows, banners and badges.
    readonly property color accent_wash: "#1AF2B53A"
    readonly property color focus_ring: "#2EF2B53A"
    readonly property color accent_border: "#5A4316"
    readonly property color accent_border_strong: "#6B5016"
    // A warning's fill (offline server, a question's warning).
    readonly property color warning_surface: "#241B0B"
    // An incoming session's round mark in the history.
    readonly property color incoming_wash: "#1FF2B53A"
    // An own message's bubble and its outline; the track of its voice player.
    readonly property color bubble_own: "#2A2112"
    readonly property color bubble_own_border: "#3A2E14"
    readonly property color voice_track_own: "#40F2B53A"
    // The text of an accent button that cannot be pressed yet.
    readonly property color accent_disabled_text: "#7A6A40"
    // A switched-on round call button under the pointer.
    readonly property color call_button_active_hover: "#2C2410"
    // A chosen tab's count badge.
    readonly property color accent_wash_strong: "#1FF2B53A"
    // The label of the accent button while it cannot be used.
    readonly property color accent_label_disabled: "#7A6A40"
    // The session panel's frame on alternate redraws (it flips on window events).
    readonly property color panel_frame_flash: "#F5B83E"

    // ---- Online and success (green) ----
    readonly property color online: "#3FCF8E"
    readonly property color online_halo: "#333FCF8E"
    readonly property color online_ring: "#593FCF8E"
    // A call in progress (navigation mark, pulsing dot).
    readonly property color in_call: "#5EE08F"
    readonly property color success_text: "#6FDDAA"
    readonly property color success_text_pale: "#9FD8B3"
    readonly property color success_surface: "#121A14"
    readonly property color success_border: "#1F3326"
    // The trusted-device badge's fill.
    readonly property color trusted_badge_surface: "#1A2318"
    // The arrow of "Отправить файл".
    readonly property color send_icon: "#7DB0FF"

    // ---- Errors and danger (red) ----
    readonly property color error_text: "#FF8A7A"
    readonly property color error_text_light: "#FFC2B8"
    readonly property color error_surface: "#2A1412"
    readonly property color error_border: "#5A2E2A"
    // The outline of the delete and remove-trust buttons.
    readonly property color danger_outline: "#4A2A27"
    // The confirm button of a deletion (at rest: `danger`).
    readonly property color danger_fill_hover: "#D94449"
    readonly property color danger_fill_pressed: "#A92D31"
    readonly property color on_danger: "#FFFFFF"
    // A failed message's outline; the outline of the block and report buttons.
    readonly property color error_border_muted: "#4A2A27"
    // A refusal's outline.
    readonly property color danger: "#C8363B"
    readonly property color danger_pressed: "#3A1210"
    readonly property color danger_border: "#5A2420"
    // The fill and outline of the trust warning of a question.
    readonly property color danger_surface: "#2A1010"
    readonly property color danger_border_strong: "#7A2A22"
    // The administrator-mode bar.
    readonly property color admin_mode_surface: "#F23A1210"
    readonly property color admin_mode_border: "#FF6B4A"
    readonly property color admin_mode_text: "#FFB4A3"
    // A confirming remove-trust button pressed.
    readonly property color remove_fill_pressed: "#A93931"
    // The red round button of a call card, pressed (under the pointer:
    // `danger_fill_hover`).
    readonly property color call_button_danger_pressed: "#A93024"

    // ---- Attention (orange): paused control, a shared window ----
    readonly property color attention: "#FF8C1A"
    readonly property color attention_wash: "#29FF8C1A"
    readonly property color attention_border: "#8CFF8C1A"

    // ---- Outgoing sessions (blue) ----
    readonly property color outgoing: "#7DB0FF"
    readonly property color outgoing_wash: "#245B9BFF"

    // ---- Over the picture ----
    readonly property color overlay_card: "#F214161A"
    // The call overlay's miniature in the settings' preview.
    readonly property color overlay_miniature: "#F21E2126"
    readonly property color overlay_banner: "#E614161A"
    readonly property color overlay_chip: Qt.rgba(0x14 / 255, 0x16 / 255, 0x1A / 255, 0.95)
    readonly property color overlay_badge: Qt.rgba(0x14 / 255, 0x16 / 255, 0x1A / 255, 0.9)
    readonly property color overlay_bar: Qt.rgba(0x16 / 255, 0x18 / 255, 0x1C / 255, 230 / 255)
    readonly property color pip_toggle: Qt.rgba(0x16 / 255, 0x18 / 255, 0x1C / 255, 0.70)
    // Behind a picker tile's thumbnail, and its "now showing" badge.
    readonly property color thumbnail_background: "#08090A"
    readonly property color shown_badge: "#E00B0C0E"
    readonly property color pip_toggle_hover: Qt.rgba(0x1E / 255, 0x21 / 255, 0x26 / 255, 0.95)
    // The picture-in-picture window: its black, the strip's shade and its round buttons.
    readonly property color pip_background: "#000000"
    readonly property color pip_strip_top: Qt.rgba(0, 0, 0, 170 / 255)
    readonly property color pip_button: Qt.rgba(0x16 / 255, 0x18 / 255, 0x1C / 255, 217 / 255)
    readonly property color pip_button_hover: Qt.rgba(0x2A / 255, 0x2E / 255, 0x35 / 255, 242 / 255)
    // Over the screen area while dragged files would be sent.
    readonly property color drop_cover: "#D90B0C0E"
    // The box of the drop hint that lays files where they fall.
    readonly property color drop_hint_box: "#E60B0C0E"

    // ---- The page scroll bar ----
    readonly property color scroll_track_hover: "#0FFFFFFF"
    readonly property color scroll_thumb: "#30FFFFFF"
    readonly property color scroll_thumb_hover: "#52FFFFFF"
    readonly property color scroll_thumb_pressed: "#70FFFFFF"

    // ---- Avatars ----
    readonly property color avatar_photo_disc: "#1A1D21"
    readonly property color avatar_group_disc: "#2A3140"
    // A person's disc by colour seed (|seed| mod 5); the first is also a
    // recent computer's.
    readonly property color avatar_neutral: "#3A3F4A"
    readonly property var avatar_discs: [avatar_neutral, "#4A3B2A", "#2C4239", "#3B3550", "#47323A"]

    // ---- The call view ----
    readonly property color call_bar: "#0F1012"
    readonly property color call_rule: "#1F2125"
    readonly property color call_surface: "#16171A"
    readonly property color call_surface_hover: "#1E2024"
    readonly property color call_control_bar: "#141518"
    readonly property color call_control_bar_border: "#23252A"
    readonly property color call_border: "#26282D"
    readonly property color call_border_strong: "#2A2C31"
    readonly property color call_text: "#ECEDEF"
    readonly property color call_text_body: "#DADCE0"
    readonly property color call_text_secondary: "#9A9DA5"
    readonly property color call_text_muted: "#8C9098"
    readonly property color call_text_faint: "#7D818A"
    readonly property color call_caption: "#A6A9B0"
    readonly property color call_danger: "#C62F2F"
    readonly property color call_danger_hover: "#D63B3B"
    readonly property color call_active_fill: "#2A2314"
    readonly property color call_on_amber: "#16130B"
    readonly property color call_white: "#FFFFFF"
    readonly property color call_tile: "#1C1D21"
    readonly property color call_tile_hover: "#23252A"
    readonly property color call_alert_fill: "#3A1A1A"
    readonly property color call_alert_border: "#7A2E2E"
    readonly property color call_alert_icon: "#FF8A8A"
    readonly property color call_disabled_icon: "#5C6068"
    readonly property color call_tooltip: "#232529"
    readonly property color call_tooltip_border: "#34373D"
    readonly property color call_amber_border: "#4A3A16"
    readonly property color call_half_hover: "#12FFFFFF"
    readonly property color call_live_fill: "#12241A"
    readonly property color call_live_border: "#1E4A30"
    readonly property color call_amber_fill: "#241E10"
    readonly property color call_ring_calling_fill: "#1A1813"
    readonly property color call_ring_calling_border: "#6B5622"
    readonly property color call_ring_fill: "#1E1A10"
    readonly property color call_dot_idle: "#3A3D44"
    readonly property color call_backdrop_alt: "#0B0C0F"
    readonly property color call_backdrop_glow: "#17150F"
    readonly property color call_screen: "#060708"
    readonly property color call_screen_border: "#1A1C1F"
    readonly property color call_overlay: "#E00F1012"
    readonly property color call_overlay_strong: "#E60F1012"
    readonly property color call_paused_fill: "#F0241B0B"
    readonly property color call_reset_hover: "#22FFFFFF"
    readonly property color call_card: "#F0141518"
    readonly property color call_ring_silent: "#33363C"
    readonly property color call_shadow: "#66000000"
    readonly property color call_popup_shadow: "#80000000"
    readonly property color call_chat: "#111214"
    readonly property color call_chat_overlay: "#F0111214"
    readonly property color call_composer: "#18191C"
    readonly property color call_bubble: "#1A1B1F"
    readonly property color call_bubble_queued: "#1E1B14"
    readonly property color call_queued_text: "#A08A55"
    readonly property color call_file_box: "#0E0F11"
    readonly property color call_attach_icon: "#C9CBD0"
    readonly property color call_notice_fill: "#1A1813"
    readonly property color call_notice_border: "#3A3018"
    readonly property color call_notice_text: "#D8CDB0"
    readonly property color call_scroll_track: "#0FFFFFFF"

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

    // ---- Corners ----
    // Icon buttons, menu lines, small chips.
    readonly property int radius_small: 8
    // Buttons and controls.
    readonly property int radius_control: 10
    // Fields, notices, buttons of the main flow.
    readonly property int radius_field: 12
    // Floating panels and tiles.
    readonly property int radius_panel: 14
    // Cards and dialogs.
    readonly property int radius_card: 18
    // The cards of the settings page.
    readonly property int radius_settings_card: 16
    // The trusted-device badge.
    readonly property int radius_badge: 9
    // The copyable ID chip.
    readonly property int radius_chip: 6
    // The contacts card and its empty state.
    // The cards of the trusted-devices and account lists.
    readonly property int radius_list_card: 16
    // The call card standing in for the picture.
    readonly property int radius_call_card: 22
    // The share toast's icon tile.
    readonly property int radius_toast_icon: 11
    // The share toast's close button.
    readonly property int radius_toast_close: 7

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
}
