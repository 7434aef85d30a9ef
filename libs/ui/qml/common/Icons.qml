pragma Singleton
import QtQuick

// The path data (PathIcon commands, 24 × 24) of the icons that more than one
// component draws: one place to change an icon everywhere it appears.
QtObject {
    // Control of the other computer: the pointer.
    readonly property string pointer: "M5 3l14 7-6 2-2 6z"
    readonly property string check: "M5 12l5 5 9-10"
    readonly property string arrow_right: "M5 12h14 M13 6l6 6-6 6"
    readonly property string file: "M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z M14 3v6h6"
    readonly property string folder: "M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"
    // The trusted-device badge's shield (the navigation's has a tick in it).
    readonly property string shield: "M12 3L4.5 6v5.5c0 4.6 3.1 8.2 7.5 9.5c4.4-1.3 7.5-4.9 7.5-9.5V6L12 3z"
    readonly property string copy: "M11 9h7a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2h-7a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2z M5 15V6a2 2 0 0 1 2-2h9"
    // Showing one's own screen: a monitor with an arrow up.
    readonly property string share_screen: "M4 4h16a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z M8 21h8 M12 17v4 M12 13.5V8 M9 10.5L12 7.5l3 3"
    // A call: the connect purposes and the call question.
    readonly property string phone: "M22 16.9v3a2 2 0 0 1-2.2 2a19.8 19.8 0 0 1-8.6-3.1a19.5 19.5 0 0 1-6-6a19.8 19.8 0 0 1-3.1-8.7A2 2 0 0 1 4.1 2h3a2 2 0 0 1 2 1.7a12.8 12.8 0 0 0 .7 2.8a2 2 0 0 1-.5 2.1L8.1 9.9a16 16 0 0 0 6 6l1.3-1.3a2 2 0 0 1 2.1-.5a12.8 12.8 0 0 0 2.8.7A2 2 0 0 1 22 16.9z"
    // A call in the session window (its toolbar and its end button).
    readonly property string session_phone: "M22 16.9v3a2 2 0 0 1-2.2 2a19.8 19.8 0 0 1-8.6-3.1a19.5 19.5 0 0 1-6-6a19.8 19.8 0 0 1-3.1-8.7A2 2 0 0 1 4.1 2h3a2 2 0 0 1 2 1.7c.1 1 .4 1.9.7 2.8a2 2 0 0 1-.5 2.1L8.1 9.9a16 16 0 0 0 6 6l1.3-1.3a2 2 0 0 1 2.1-.4c.9.3 1.8.6 2.8.7a2 2 0 0 1 1.7 2z"

    // The main window's navigation (full and collapsed columns).
    readonly property string connect: "M5 4h14a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z M8 20h8 M12 16v4"
    readonly property string messages: "M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.6A8 8 0 1 1 21 12z"
    readonly property string contacts: "M5.5 8a3.5 3.5 0 1 0 7 0a3.5 3.5 0 1 0-7 0 M2.5 20c.8-3.5 3.4-5.5 6.5-5.5s5.7 2 6.5 5.5 M16 4.5a3.5 3.5 0 0 1 0 7 M18.5 14.8c1.6.8 2.6 2.6 3 5.2"
    readonly property string history: "M21 12a9 9 0 1 1-18 0a9 9 0 1 1 18 0 M12 7v5l3 2"
    readonly property string files: "M4 8h14l-3-3 M20 16H6l3 3"
    readonly property string trusted: "M12 3L4.5 6v5.5c0 4.6 3.1 8.2 7.5 9.5c4.4-1.3 7.5-4.9 7.5-9.5V6L12 3z M9 12l2 2l4-4"
    readonly property string settings: "M15 12a3 3 0 1 1-6 0a3 3 0 1 1 6 0 M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z"
    readonly property string person: "M8 8a4 4 0 1 0 8 0a4 4 0 1 0-8 0 M4 21c1-4 4-6 8-6s7 2 8 6"
    readonly property string collapse: "M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z M9 3v18 M16 15l-3-3l3-3"
    readonly property string expand: "M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z M9 3v18 M14 9l3 3l-3 3"

    // The contacts page and its dialogs.
    readonly property string plus: "M12 5v14 M5 12h14"
    // Add to the contacts, and already in them: a person with a plus or a tick.
    readonly property string person_plus: "M5 8a4 4 0 1 0 8 0a4 4 0 1 0-8 0 M2 21c.8-3.6 3.5-6 7-6s6.2 2.4 7 6 M19 8v6 M16 11h6"
    readonly property string person_check: "M5 8a4 4 0 1 0 8 0a4 4 0 1 0-8 0 M2 21c.8-3.6 3.5-6 7-6s6.2 2.4 7 6 M16 11l2 2l4-4"
    // What a past session had: its screen, its clipboard.
    readonly property string screen: "M5 4h14a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z M8 20h8"
    readonly property string clipboard: "M8 4h8a2 2 0 0 1 2 2v13a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z M9 4V3h6v1"
    // A framed picture with a sun and a hill: the profile's photo.
    readonly property string photo: "M5 5h14a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2z M7 11a2 2 0 1 0 4 0a2 2 0 1 0-4 0 M21 16l-5-5l-8 8"
    readonly property string edit: "M12 20h9 M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1l1-4L16.5 3.5z"
    readonly property string lock: "M6 11h12a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2v-6a2 2 0 0 1 2-2z M8 11V7a4 4 0 0 1 8 0v4"
    readonly property string trash: "M4 7h16 M10 11v6 M14 11v6 M6 7l1 13h10l1-13 M9 7V4h6v3"
    readonly property string close: "M6 6l12 12 M18 6L6 18"
    // A session's direction in the history.
    readonly property string arrow_incoming: "M17 7L7 17 M7 9v8h8"
    readonly property string arrow_outgoing: "M7 17L17 7 M9 7h8v8"
    // A call's controls (call card, call view, session toolbar).
    readonly property string mic: "M12 2a3 3 0 0 0-3 3v7a3 3 0 0 0 6 0V5a3 3 0 0 0-3-3z M19 10v2a7 7 0 0 1-14 0v-2 M12 19v3 M8 22h8"
    readonly property string mic_off: "M2 2l20 20 M9 9v3a3 3 0 0 0 5.1 2.1 M15 9.3V5a3 3 0 0 0-5.9-.6 M17 17a7 7 0 0 1-12-5v-2 M19 10v2a7 7 0 0 1-.1 1.2 M12 19v3 M8 22h8"
    readonly property string sliders: "M4 21v-7 M4 10V3 M12 21v-9 M12 8V3 M20 21v-5 M20 12V3 M1 14h6 M9 8h6 M17 16h6"
    readonly property string monitor_off: "M5 4h14a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z M8 20h8 M12 16v4 M3 3l18 18"
    readonly property string person_add: "M15 8a4 4 0 1 1-8 0a4 4 0 1 1 8 0 M3 21a8 8 0 0 1 12.5-6.6 M19 14v6 M16 17h6"
    readonly property string group: "M13 8a4 4 0 1 1-8 0a4 4 0 1 1 8 0 M1 21a8 8 0 0 1 16 0 M16 4.1a4 4 0 0 1 0 7.8 M19 21a8 8 0 0 0-2.2-5.5"
    // A person to call (the invite list).
    readonly property string invite_person: "M16 8a4 4 0 1 1-8 0a4 4 0 1 1 8 0 M4 21a8 8 0 0 1 16 0"
    // ---- The call view ----
    readonly property string call_handset: "M22 16.92v3a2 2 0 0 1-2.18 2a19.8 19.8 0 0 1-8.63-3.07a19.5 19.5 0 0 1-6-6A19.8 19.8 0 0 1 2.12 4.18A2 2 0 0 1 4.11 2h3a2 2 0 0 1 2 1.72c.13.96.36 1.9.7 2.81a2 2 0 0 1-.45 2.11L8.09 9.91a16 16 0 0 0 6 6l1.27-1.27a2 2 0 0 1 2.11-.45c.91.34 1.85.57 2.81.7A2 2 0 0 1 22 16.92z"
    readonly property string call_chat: "M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z"
    readonly property string call_fullscreen: "M8 3H5a2 2 0 0 0-2 2v3 M21 8V5a2 2 0 0 0-2-2h-3 M3 16v3a2 2 0 0 0 2 2h3 M16 21h3a2 2 0 0 0 2-2v-3"
    readonly property string call_fullscreen_exit: "M4 14h6v6 M20 10h-6V4 M14 10l7-7 M3 21l7-7"
    readonly property string call_lock: "M5 11h14a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2z M7 11V7a5 5 0 0 1 10 0v4"
    readonly property string call_mic: "M12 2a3 3 0 0 0-3 3v6a3 3 0 0 0 6 0V5a3 3 0 0 0-3-3z M19 10v1a7 7 0 0 1-14 0v-1 M12 18v4"
    readonly property string call_mic_off: "M2 2l20 20 M9 9v2a3 3 0 0 0 5.12 2.12 M15 9.34V5a3 3 0 0 0-5.94-.6 M17 16.95A7 7 0 0 1 5 11v-1 M19 10v1a7 7 0 0 1-.11 1.23 M12 18v4"
    readonly property string call_sound: "M4 21v-7 M4 10V3 M12 21v-9 M12 8V3 M20 21v-5 M20 12V3 M1 14h6 M9 8h6 M17 16h6"
    readonly property string call_share: "M4 3h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z M8 21h8 M12 17v4 M9 10l3-3l3 3 M12 7v6"
    readonly property string call_add_person: "M16 21v-2a4 4 0 0 0-4-4H6a4 4 0 0 0-4 4v2 M5 7a4 4 0 1 0 8 0a4 4 0 1 0-8 0 M19 8v6 M22 11h-6"
    readonly property string call_chevron: "M6 9l6 6l6-6"
    readonly property string call_pointer: "M3 3l7.07 16.97l2.51-7.39l7.39-2.51L3 3z"
    readonly property string call_monitor: "M4 3h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z M8 21h8 M12 17v4"
    readonly property string call_stop: "M8 6h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2z"
    readonly property string call_check: "M20 6L9 17l-5-5"
    readonly property string call_cross: "M6 6l12 12 M18 6L6 18"
    readonly property string call_hide_panel: "M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z M15 3v18 M8 9l3 3l-3 3"
    readonly property string call_clip: "M21.44 11.05l-9.19 9.19a6 6 0 0 1-8.49-8.49l9.19-9.19a4 4 0 0 1 5.66 5.66l-9.2 9.19a2 2 0 0 1-2.83-2.83l8.49-8.48"
    readonly property string call_send: "M22 2L11 13 M22 2l-7 20l-4-9l-9-4l20-7z"
    readonly property string call_clock: "M22 12a10 10 0 1 1-20 0a10 10 0 1 1 20 0 M12 6v6l4 2"
    readonly property string call_folder: "M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"
    // Icons that more than one area draws.
    readonly property string warning: "M10.3 3.9L1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z M12 9v4 M12 17h.01"
    readonly property string sign_out: "M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4 M16 17l5-5l-5-5 M21 12H9"
    readonly property string refresh: "M20 11a8 8 0 1 0-2.3 5.7 M20 4v7h-7"
    readonly property string eye_off: "M2 12s3.5-7 10-7c1.6 0 3 .4 4.2 1 M22 12s-3.5 7-10 7c-1.6 0-3-.4-4.2-1 M9.9 9.9a3 3 0 0 0 4.2 4.2 M3 3l18 18"
    readonly property string arrow_up: "M12 19V5 M6 11l6-6l6 6"
    readonly property string pause: "M8 5v14 M16 5v14"
    readonly property string play: "M7 4l13 8-13 8z"
    // The magnifier of a search field.
    readonly property string search: "M4 11a7 7 0 1 0 14 0a7 7 0 1 0-14 0 M20 20l-3.5-3.5"
    readonly property string call_upload: "M16 16l-4-4l-4 4 M12 12v9 M20.39 18.39A5 5 0 0 0 18 9h-1.26A8 8 0 1 0 3 16.3"

    // ---- main window ----
    // Look at the screen only (the connect purpose), and a password shown.
    readonly property string eye: "M2 12s3.5-7 10-7s10 7 10 7s-3.5 7-10 7S2 12 2 12z M9 12a3 3 0 1 0 6 0a3 3 0 1 0-6 0"
    readonly property string chevron_down: "M6 9l6 6 6-6"
    // Files coming in, and nothing received yet.
    readonly property string arrow_down: "M12 5v14 M6 13l6 6l6-6"
    readonly property string inbox: "M22 12h-6l-2 3h-4l-2-3H2 M5.5 5h13L22 12v6a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2v-6z"
    // Take a device off the own devices.
    readonly property string unlink: "M9 15l-2 2a3 3 0 0 1-4-4l2-2 M15 9l2-2a3 3 0 0 1 4 4l-2 2 M4 4l16 16"

    // ---- session ----
    // The session window, its panel, the picker and picture-in-picture.
    // Rows drawn closer together and further apart: the compact views.
    readonly property string session_collapse_vertical: "M4 9h16 M4 15h16 M9 4l3 3 3-3 M9 20l3-3 3 3"
    readonly property string session_expand_vertical: "M4 9h16 M4 15h16 M9 7l3-3 3 3 M9 17l3 3 3-3"
    readonly property string session_speaker: "M11 5L6 9H2v6h4l5 4z M15.5 8.5a5 5 0 0 1 0 7 M19 5a10 10 0 0 1 0 14"
    readonly property string session_speaker_off: "M11 5L6 9H2v6h4l5 4z M23 9l-6 6 M17 9l6 6"
    // The other computer's screen, watched or hidden.
    readonly property string session_remote_screen: "M4 4h16a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z M8 21h8 M12 17v4"
    readonly property string session_remote_screen_off: session_remote_screen + " M3 3l18 18"
    readonly property string session_monitors: "M2 5a2 2 0 0 1 2-2h10a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2z M8 17v2a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-7a2 2 0 0 0-2-2h-2"
    // The shared clipboard: a board with its clip on top.
    readonly property string session_clipboard_clip: "M9 3h6v3H9z M9 4H7a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V6a2 2 0 0 0-2-2h-2"
    readonly property string session_fullscreen: "M4 9V4h5 M20 9V4h-5 M4 15v5h5 M20 15v5h-5"
    readonly property string session_fullscreen_exit: "M9 4v5H4 M15 4v5h5 M9 20v-5H4 M15 20v-5h5"
    // The picture in a small window of its own, and back from it.
    readonly property string session_pip: "M21 11V6a2 2 0 0 0-2-2H5a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h5 M14 14h7v6h-7z M10 10L6 6 M6 9V6h3"
    readonly property string session_pip_return: "M3 5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z M15 15l-5-5 M15 10v5h-5"
    readonly property string session_attach: "M20 11.5l-8.2 8.2a5 5 0 0 1-7.1-7.1l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7l-8.5 8.5a1.7 1.7 0 0 1-2.4-2.4l7.8-7.8"
    // Leaving the session: out through a door.
    readonly property string session_disconnect: "M10 17l5-5-5-5 M15 12H3 M21 3v18"
    // The way back to the main window.
    readonly property string session_home: "M3 10l9-7 9 7v10a1 1 0 0 1-1 1h-5v-6h-6v6H4a1 1 0 0 1-1-1z"
    // A call whose screen is kept from recording.
    readonly property string session_shield_plain: "M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z"
    // Control is paused: a raised hand.
    readonly property string session_hand: "M18 11V6a2 2 0 0 0-4 0v5 M14 10V4a2 2 0 0 0-4 0v6 M10 10.5V6a2 2 0 0 0-4 0v8 M18 8a2 2 0 1 1 4 0v6a8 8 0 0 1-8 8h-2c-2.8 0-4.5-.9-6-2.4l-3.6-3.6a2 2 0 0 1 2.8-2.8L7 15"
    // The picker's sources: a whole screen, one window.
    readonly property string session_source_screen: connect
    readonly property string session_source_window: "M4 4h16a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1z M3 8h18"
    // The corner a small window is resized by.
    readonly property string session_resize_grip: "M16 4L4 16 M16 10L10 16"

    // ---- call and messenger ----
    // A speech bubble with lines: the empty chat list.
    readonly property string chats_empty: "M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.6A8 8 0 1 1 21 12z M9 11h6 M9 14h4"
    // A pencil: the composer while a message is edited.
    readonly property string message_edit: "M4 20h4L19 9l-4-4L4 16z M14 6l4 4"
    // Two ticks: a message delivered or read.
    readonly property string message_delivered: "M1.5 12.5l4.5 4.5L16 7 M10 16l1 1L22 7"
    // A flag: report a chat.
    readonly property string chat_report: "M5 21V4 M5 4h12l-2.5 4l2.5 4H5"
    // A crossed-out circle: block a chat.
    readonly property string chat_block: "M12 3a9 9 0 1 1 0 18a9 9 0 0 1 0-18z M5.7 5.7l12.6 12.6"
    // An arrow down onto a line: files offered to this computer.
    readonly property string files_incoming: "M12 3v12 M7 10l5 5 5-5 M4 21h16"
    // A shield with a tick: an incoming connection request.
    readonly property string request_shield: "M12 3l8 3v6c0 5-3.5 8-8 9c-4.5-1-8-4-8-9V6z M9 12l2 2 4-4"
    // A plain triangle with a mark: the request window's warning.
    readonly property string request_warning: "M12 3l10 18H2z M12 10v5 M12 18v.01"
}
