pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The call overlay: a narrow frameless window above the others listing who
// is in the call, the speaker's ring green; "В звонке никого" while nobody
// is listed, the muted notice, and while the program's windows are out of
// view the way back. A click anywhere brings the call view back.
UiWindowRoot {
    id: root

    required property CallOverlayFacade overlay

    title: "Zavlink — оверлей звонка"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
    width: 250
    height: overlay.window_height
    minimumWidth: 250
    maximumWidth: 250
    minimumHeight: overlay.window_height
    maximumHeight: overlay.window_height
    color: Theme.surface_sunken

    Column {
        objectName: "rows"
        x: Theme.space_075
        y: Theme.space_075
        width: 238
        spacing: Theme.space_025

        Repeater {
            id: repeater

            objectName: "participant_rows"
            model: root.overlay.participants
            delegate: CallOverlayParticipantRow {
                width: 238
            }
        }

        PartLoader {
            objectName: "empty_row"
            active: repeater.count === 0
            width: 238
            height: active ? 36 : 0
            sourceComponent: T.Label {
                width: 238
                height: 36
                text: "В звонке никого"
                textFormat: Text.PlainText
                color: Theme.text_secondary
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        PartLoader {
            objectName: "muted_notice"
            active: root.overlay.mic_off_notice
            width: 238
            height: active ? 24 : 0
            sourceComponent: Item {
                width: 238
                height: 24

                PathIcon {
                    x: 6
                    y: 5
                    width: 14
                    height: 14
                    commands: Icons.mic_off
                    color: Theme.error_text
                }
                CaptionText {
                    x: 26
                    width: 212
                    height: 24
                    text: "Ваш микрофон выключен"
                    color: Theme.error_text
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        PartLoader {
            objectName: "back_notice"
            active: root.overlay.back_notice
            width: 238
            height: active ? 36 : 0
            sourceComponent: Column {
                width: 238
                height: 36

                CaptionText {
                    x: 6
                    width: 232
                    height: 18
                    text: "Звонок продолжается"
                    font.weight: Font.DemiBold
                    color: Theme.text
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                CaptionText {
                    x: 6
                    width: 232
                    height: 18
                    text: "Нажмите сюда, чтобы вернуться"
                    color: Theme.accent_text
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }

    MouseArea {
        objectName: "back_area"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.overlay.clicked()
        Accessible.role: Accessible.Button
        Accessible.name: "Вернуться к звонку"
    }
}
