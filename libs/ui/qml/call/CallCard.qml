pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The call card that stands in for the picture: whom the call is with, its
// status, the participants and one row of round buttons. It only shows state
// and reports clicks; the embedding window decides everything else.
// Participant rows: `label`, optional `prefix` (shown before it, joined by
// " · ") and `active` (green dot; a row without it uses `speaking`).
Rectangle {
    id: root

    property bool call_active: false
    property bool show_screen_toggle: false
    property bool can_share: false
    property bool peer_controls: false
    property bool mic_on: false
    property string notice: ""
    property var participants: null
    property bool their_screen_visible: false
    property bool sharing: false
    property string status_text: ""
    property string peer_name: ""

    signal toggle_mic
    signal open_sound
    signal toggle_their_screen
    signal change_source
    signal toggle_sharing
    signal add_participant
    signal end_call
    signal take_back_control

    readonly property int participant_count: repeater.count
    readonly property bool group_call: participant_count >= 2
    readonly property real inner_width: Math.max(0, width - 56)

    implicitHeight: column.implicitHeight
    implicitWidth: buttons.implicitWidth + 56
    color: Theme.surface
    border.width: 1
    border.color: Theme.border_subtle
    radius: Theme.radius_275

    Column {
        id: column

        x: Theme.space_350
        width: root.inner_width
        topPadding: Theme.space_350
        bottomPadding: Theme.space_350
        spacing: Theme.space_225

        Item {
            objectName: "icon_holder"
            width: root.inner_width
            height: 96

            Rectangle {
                objectName: "ring"
                x: Math.max(0, root.inner_width - 96) / 2
                width: 96
                height: 96
                radius: height / 2
                color: Theme.accent_wash
                border.width: 2
                border.color: root.call_active ? Theme.accent : Theme.border

                PathIcon {
                    objectName: "call_icon"
                    x: 30
                    y: 30
                    width: 36
                    height: 36
                    color: Theme.accent
                    commands: root.group_call ? Icons.group : Icons.phone
                }
            }
        }

        Column {
            objectName: "title_column"
            width: root.inner_width
            spacing: Theme.space_050

            TitleText {
                objectName: "title"
                width: root.inner_width
                text: root.group_call ? "Общий звонок" : root.peer_name
                font.pixelSize: Theme.font_call_title
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                maximumLineCount: 1

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            BodyText {
                objectName: "status"
                width: root.inner_width
                text: root.status_text
                font.pixelSize: Theme.font_default
                color: root.call_active ? Theme.success_text : Theme.text_secondary
                horizontalAlignment: Text.AlignHCenter

                Accessible.role: Accessible.StaticText
                Accessible.name: root.status_text
            }

            PartLoader {
                objectName: "notice_part"
                active: root.notice !== ""
                visible: active
                width: root.inner_width
                sourceComponent: BodyText {
                    objectName: "notice"
                    width: root.inner_width
                    text: root.notice
                    color: Theme.accent_text
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap

                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.notice
                }
            }
        }

        Column {
            objectName: "participant_list"
            visible: root.participant_count > 0
            width: root.inner_width
            spacing: Theme.space_075

            Repeater {
                id: repeater

                model: root.participants
                delegate: Item {
                    id: row

                    required property var model
                    required property string label
                    readonly property string prefix: model.prefix !== undefined ? model.prefix : ""
                    readonly property bool dot_on: model.active !== undefined ? model.active : model.speaking === true

                    objectName: "participant"
                    width: root.inner_width
                    height: row_text.implicitHeight

                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: Theme.space_100

                        Rectangle {
                            objectName: "dot"
                            y: 6
                            width: 8
                            height: 8
                            radius: height / 2
                            color: row.dot_on ? Theme.success : Theme.text_disabled
                        }
                        BodyText {
                            id: row_text

                            objectName: "text"
                            text: row.prefix === "" ? row.label : row.prefix + " · " + row.label
                            elide: Text.ElideRight
                            width: Math.min(implicitWidth, root.inner_width - 16)

                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }

        PartLoader {
            objectName: "banner_part"
            active: root.peer_controls
            visible: active
            width: root.inner_width
            height: 56
            sourceComponent: RemoteControlBanner {
                objectName: "banner"
                width: root.inner_width
                onTake_back_control: root.take_back_control()
            }
        }

        Item {
            objectName: "button_row"
            width: root.inner_width
            height: buttons.implicitHeight

            Row {
                id: buttons

                anchors.horizontalCenter: parent.horizontalCenter
                spacing: root.can_share && root.sharing ? 10 : 18

                CallCardButton {
                    objectName: "mic_button"
                    active: root.mic_on
                    enabled: root.call_active
                    icon: root.mic_on ? Icons.mic : Icons.mic_off
                    caption: root.mic_on ? "Микрофон" : "Микр. выкл"
                    width: implicitWidth
                    height: buttons.row_height
                    onClicked: root.toggle_mic()
                }
                CallCardButton {
                    objectName: "sound_button"
                    icon: Icons.sliders
                    caption: "Звук"
                    width: implicitWidth
                    height: buttons.row_height
                    onClicked: root.open_sound()
                }
                CallCardButton {
                    objectName: "screen_button"
                    visible: root.show_screen_toggle
                    active: root.their_screen_visible
                    icon: root.their_screen_visible ? Icons.connect : Icons.monitor_off
                    caption: root.their_screen_visible ? "Скрыть их экран" : "Смотреть их экран"
                    width: implicitWidth
                    height: buttons.row_height
                    onClicked: root.toggle_their_screen()
                }
                CallCardButton {
                    objectName: "change_source_button"
                    visible: root.can_share && root.sharing
                    icon: Icons.files
                    caption: "Сменить экран или окно"
                    width: implicitWidth
                    height: buttons.row_height
                    onClicked: root.change_source()
                }
                CallCardButton {
                    objectName: "share_button"
                    visible: root.can_share
                    active: root.sharing
                    icon: root.sharing ? Icons.monitor_off : Icons.share_screen
                    caption: root.sharing ? "Прекратить демонстрацию" : "Начать демонстрацию"
                    width: implicitWidth
                    height: buttons.row_height
                    onClicked: root.toggle_sharing()
                }
                CallCardButton {
                    objectName: "add_button"
                    enabled: root.call_active
                    icon: Icons.person_add
                    caption: "Добавить"
                    width: implicitWidth
                    height: buttons.row_height
                    onClicked: root.add_participant()
                }
                CallCardButton {
                    objectName: "end_button"
                    danger: true
                    icon: Icons.phone
                    caption: "Завершить звонок"
                    width: implicitWidth
                    height: buttons.row_height
                    onClicked: root.end_call()
                }

                // Every button is as high as the tallest one.
                property real row_height: {
                    let h = 0;
                    for (let i = 0; i < children.length; ++i) {
                        const c = children[i];
                        if (c.visible)
                            h = Math.max(h, c.implicitHeight);
                    }
                    return h;
                }
            }
        }
    }
}
