import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// Picture-in-picture: the peer's screen fitted and letterboxed in a small
// frameless window above the others. The strip with the name and the
// buttons and the resize grip show only while the pointer is over them;
// the body moves the window, a double click returns it to the session.
UiWindowRoot {
    id: root

    // Black round the picture, and the shade at the top of the control strip.
    readonly property color backdrop: Theme.pip_window_backdrop
    readonly property color strip_shade: Theme.pip_window_strip_shade

    required property PipWindowFacade pip

    readonly property bool waiting: pip.frame_width <= 0
    readonly property real scale_factor: pip.frame_width >= 1 && pip.frame_height >= 1 ? Math.min(width / pip.frame_width, height / pip.frame_height) : 0
    readonly property bool controls_shown: body.containsMouse || mic_button.hovered || end_button.hovered || return_button.hovered || grip_touch.containsMouse

    title: "Zavlink — " + pip.peer_name
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: root.backdrop

    MouseArea {
        id: body

        objectName: "picture_area"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.SizeAllCursor
        onPressed: root.pip.start_move()
        onDoubleClicked: root.pip.return_to_session()
    }

    FrameItem {
        objectName: "picture"
        width: root.pip.frame_width * root.scale_factor
        height: root.pip.frame_height * root.scale_factor
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        visible: !root.waiting
        image: root.pip.frame // qmllint disable type
        fill_mode: FrameItem.Stretch
        Accessible.role: Accessible.Graphic
        Accessible.name: "Экран собеседника"
    }

    PartLoader {
        objectName: "waiting_text"
        active: root.waiting
        anchors.fill: parent
        sourceComponent: Item {
            PipWaitingText {
            }
        }
    }

    Item {
        objectName: "control_strip"
        width: root.width
        height: 48
        opacity: root.controls_shown ? 1 : 0

        Behavior on opacity  {
            NumberAnimation {
                duration: Theme.duration_fade
            }
        }

        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: root.strip_shade
                }
                GradientStop {
                    position: 1
                    color: "transparent"
                }
            }
        }

        CaptionText {
            objectName: "peer_name"
            x: 12
            y: 8
            width: root.width - 160
            text: root.pip.peer_name
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        RowLayout {
            id: buttons

            objectName: "buttons"
            x: root.width - implicitWidth - 8
            y: 7
            spacing: Theme.space_075

            PipButton {
                id: mic_button

                objectName: "mic_button"
                Layout.preferredWidth: root.pip.in_call ? 34 : 0
                shown: root.pip.in_call
                icon: root.pip.mic_on ? Icons.mic : Icons.mic_off
                icon_color: root.pip.mic_on ? Theme.text : Theme.error_text
                label: root.pip.mic_on ? "Выключить микрофон" : "Включить микрофон"
                onClicked: root.pip.toggle_mic()
            }
            PipButton {
                id: end_button

                objectName: "end_button"
                Layout.preferredWidth: root.pip.in_call ? 34 : 0
                shown: root.pip.in_call
                danger: true
                icon: Icons.phone
                label: "Завершить звонок"
                onClicked: root.pip.end_call()
            }
            PipButton {
                id: return_button

                objectName: "return_button"
                Layout.preferredWidth: 34
                icon: Icons.session_pip_return
                label: "Вернуть в окно сеанса"
                onClicked: root.pip.return_to_session()
            }
        }
    }

    Item {
        objectName: "resize_grip"
        x: root.width - 18
        y: root.height - 18
        width: 18
        height: 18
        opacity: root.controls_shown ? 0.9 : 0

        PipGrip {
            anchors.fill: parent
        }
        MouseArea {
            id: grip_touch

            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            cursorShape: Qt.SizeFDiagCursor
            onPressed: root.pip.start_resize()
        }
    }
}
