pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Zavlink.Ui

// The call screen that takes the home page's place while a call is placed or
// running: the header, the status panel or the stage, and the chat panel or
// its folded tab; in full screen only the stage column. Everything comes
// from UiState; the view keeps the pop-ups it showed last, one of each kind.
Rectangle {
    id: root

    // The backdrop while the stage is tinted, and the glow behind the peer: the call view's own.
    readonly property color backdrop_tinted: Theme.call_view_backdrop_tinted
    readonly property color backdrop_glow: Theme.call_view_backdrop_glow

    property MainWindowFacade main

    readonly property bool fullscreen: UiState.full_screen
    readonly property bool screen_shown: UiState.call_phase === UiStates.CallPhase.PeerSharing || UiState.call_phase === UiStates.CallPhase.Sharing
    readonly property bool header_shown: !fullscreen
    readonly property bool status_shown: !screen_shown
    readonly property bool stage_shown: screen_shown
    readonly property bool chat_shown: UiState.chat_panel_open && !fullscreen
    readonly property bool tab_shown: !UiState.chat_panel_open && !fullscreen
    readonly property real stage_room_width: CallViewMath.stage_room_width(width, fullscreen, UiState.chat_panel_open)
    readonly property real stage_width: Math.max(0, stage_room_width)

    property var add_popup: null
    property var sound_popup: null
    property var scale_popup: null

    function set_full_screen(full) {
        UiState.full_screen = full;
        UiState.full_screen_toggled(full);
    }

    function open_add_to_call(host) {
        UiState.add_participant();
        if (root.add_popup)
            root.add_popup.close();
        root.add_popup = add_component.createObject(root, {
                "host": host
            });
        root.add_popup.open();
    }
    function open_sound_settings() {
        if (root.sound_popup)
            root.sound_popup.close();
        root.sound_popup = sound_component.createObject(root, {
                "host": root
            });
        root.sound_popup.open();
    }
    function open_view_scale() {
        if (root.scale_popup)
            root.scale_popup.close();
        root.scale_popup = scale_component.createObject(root);
        root.scale_popup.open();
    }

    color: UiState.stage_tint ? root.backdrop_tinted : Theme.surface_backdrop

    // Escape takes the main window out of full screen; F11, the desktop's
    // full-screen key, goes in and out once the call is answered. An open
    // pop-up keeps both: its Escape closes it.
    Shortcut {
        objectName: "leave_full_screen"
        sequence: "Escape"
        enabled: root.fullscreen
        onActivated: root.set_full_screen(false)
    }
    Shortcut {
        objectName: "toggle_full_screen"
        sequence: "F11"
        enabled: UiState.call_phase !== UiStates.CallPhase.Calling
        onActivated: root.set_full_screen(!root.fullscreen)
    }

    Component {
        id: add_component
        AddToCallPopup {
        }
    }
    Component {
        id: sound_component
        CallAudioSettingsPopup {
        }
    }
    Component {
        id: scale_component
        ViewScalePopup {
            room_width: root.stage_room_width
        }
    }

    PartLoader {
        id: header_part

        objectName: "header_part"
        active: root.header_shown
        visible: active
        width: root.width
        height: 64
        sourceComponent: CallHeaderBar {
            objectName: "header"
            width: root.width
        }
    }

    Item {
        id: body

        objectName: "body"
        y: header_part.active ? 64 : 0
        width: root.width
        height: root.height - y

        Item {
            id: stage_column

            objectName: "stage_column"
            width: root.stage_width
            height: body.height

            Shape {
                objectName: "backdrop_glow"
                visible: root.status_shown
                anchors.fill: parent
                ShapePath {
                    strokeWidth: 0
                    strokeColor: "transparent"
                    fillGradient: RadialGradient {
                        centerX: stage_column.width / 2
                        centerY: stage_column.height / 2
                        focalX: centerX
                        focalY: centerY
                        centerRadius: Math.max(stage_column.width, stage_column.height) / 2
                        focalRadius: 0
                        GradientStop {
                            position: 0
                            color: root.backdrop_glow
                        }
                        GradientStop {
                            position: 0.62
                            color: Theme.surface_backdrop
                        }
                    }
                    PathLine {
                        x: stage_column.width
                        y: 0
                    }
                    PathLine {
                        x: stage_column.width
                        y: stage_column.height
                    }
                    PathLine {
                        x: 0
                        y: stage_column.height
                    }
                    PathLine {
                        x: 0
                        y: 0
                    }
                }
            }

            PartLoader {
                objectName: "status_part"
                active: root.status_shown
                visible: active
                anchors.fill: parent
                sourceComponent: CallStatusPanel {
                    objectName: "status_panel"
                    room_width: root.stage_room_width
                    onAdd_participant_requested: root.open_add_to_call(root)
                    onSound_settings_requested: root.open_sound_settings()
                }
            }
            PartLoader {
                objectName: "stage_part"
                active: root.stage_shown
                visible: active
                anchors.fill: parent
                sourceComponent: CallStage {
                    id: stage
                    objectName: "stage"
                    room_width: root.stage_room_width
                    onAdd_participant_requested: root.open_add_to_call(stage)
                    onSound_settings_requested: root.open_sound_settings()
                    onView_scale_requested: root.open_view_scale()
                }
            }
        }

        PartLoader {
            objectName: "chat_part"
            active: root.chat_shown
            visible: active
            x: root.stage_width
            width: CallViewMath.chat_panel_width(root.width)
            height: body.height
            sourceComponent: CallChatPanel {
                objectName: "chat_panel"
                onAttach_files: UiState.chat_attach()
            }
        }
        PartLoader {
            objectName: "tab_part"
            active: root.tab_shown
            visible: active
            x: root.stage_width
            width: 64
            height: body.height
            sourceComponent: CallChatTab {
                objectName: "chat_tab"
                onAttach_files: UiState.chat_attach()
            }
        }
    }
}
