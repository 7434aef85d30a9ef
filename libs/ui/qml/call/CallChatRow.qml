pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// One item of the call chat: a centred system line (kind 0), or a message
// or file card of the peer (left) or one's own (right), with "в очереди"
// while it waits for the peer to answer.
Item {
    id: root

    required property string author
    required property string file_badge
    required property string size_text
    required property string status_text
    required property string text
    required property string time
    required property int kind
    required property real progress
    // `state` is taken by Item; the row reads the role through the model.
    required property var model
    readonly property int item_state: model.state
    required property bool outgoing
    property real max_message_width: 200

    readonly property bool queued: item_state === UiStates.FileItemState.Queued && kind !== UiStates.ChatItemKind.System
    readonly property color card_fill: queued ? root.queued_fill : outgoing ? Theme.call_accent_surface : Theme.call_surface_raised
    readonly property color card_border: outgoing ? Theme.call_accent_border : Theme.call_border
    // A line waiting to be sent: its bubble and its text.
    readonly property color queued_fill: Theme.call_chat_row_queued_fill
    readonly property color queued_text: Theme.call_chat_row_queued_text

    signal open_file_folder

    implicitHeight: kind === UiStates.ChatItemKind.System ? 24 : message.implicitHeight

    PartLoader {
        objectName: "system_part"
        active: root.kind === UiStates.ChatItemKind.System
        visible: active
        x: (root.width - width) / 2
        sourceComponent: Rectangle {
            objectName: "system_line"
            width: system_text.implicitWidth + 20
            height: 24
            radius: height / 2
            color: Theme.call_surface_field
            CaptionText {
                id: system_text
                anchors.centerIn: parent
                text: root.text
                color: Theme.call_text_muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Column {
        id: message

        objectName: "message"
        visible: root.kind !== UiStates.ChatItemKind.System
        readonly property real column_width: Math.min(root.max_message_width, Math.max(caption.implicitWidth, bubble_part.active ? bubble_part.bubble_width : 0, file_part.active ? file_part.card_width : 0, queued_part.active ? 12 + 4 + 60 : 0))
        x: root.outgoing ? root.width - width : 0
        width: column_width
        spacing: Theme.space_050

        CaptionText {
            id: caption
            objectName: "caption"
            width: message.width
            text: root.author + " · " + root.time
            font.pixelSize: Theme.font_caption
            color: Theme.call_text_muted
            horizontalAlignment: root.outgoing ? Text.AlignRight : Text.AlignLeft
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        PartLoader {
            id: bubble_part

            readonly property real bubble_width: Math.min(measure.implicitWidth + 28, root.max_message_width)

            objectName: "bubble_part"
            active: root.kind === UiStates.ChatItemKind.Text
            visible: active
            width: message.width
            sourceComponent: Item {
                implicitHeight: bubble.height
                Rectangle {
                    id: bubble
                    objectName: "bubble"
                    x: root.outgoing ? parent.width - width : 0
                    width: bubble_part.bubble_width
                    height: bubble_text.implicitHeight + 20
                    radius: Theme.radius_175
                    color: root.card_fill
                    border.width: 1
                    border.color: root.card_border
                    BodyText {
                        id: bubble_text
                        objectName: "bubble_text"
                        x: 13
                        y: Theme.space_125
                        width: bubble.width - 26
                        text: root.text
                        font.pixelSize: Theme.font_default
                        color: Theme.call_text
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            T.Label {
                id: measure
                textFormat: Text.PlainText
                visible: false
                text: root.text
                font.pixelSize: Theme.font_default
            }
        }
        PartLoader {
            id: file_part

            // What the card holds beside the name: its paddings, the badge's
            // box and, once the file is done, the button or the check mark.
            readonly property real around_name: 20 + 50 + (root.item_state === UiStates.FileItemState.Done ? 42 : 0)
            // 264 wide, or as wide as the name needs where the row has room.
            readonly property real card_width: Math.min(root.max_message_width, Math.max(264, around_name + Math.ceil(name_measure.implicitWidth)))

            objectName: "file_part"
            active: root.kind === UiStates.ChatItemKind.File
            visible: active
            BodyText {
                id: name_measure
                visible: false
                text: file_part.active ? root.text : ""
                font.pixelSize: Theme.font_default
                font.weight: Font.DemiBold
            }
            sourceComponent: Rectangle {
                id: file_card

                // The badge's height, or the texts' where a long status
                // (a refusal's reason) wraps below it.
                readonly property real content_height: Math.max(44, file_texts.height)

                objectName: "file_card"
                width: file_part.card_width
                height: 10 + content_height + 10 + (root.item_state === UiStates.FileItemState.Running ? 14 : 0)
                radius: Theme.radius_175
                color: root.card_fill
                border.width: 1
                border.color: root.card_border

                Rectangle {
                    x: 10
                    y: 10
                    width: 40
                    height: 44
                    radius: Theme.radius_100
                    color: Theme.call_surface_sunken
                    border.width: 1
                    border.color: Theme.call_border_strong
                    MonoText {
                        objectName: "file_badge"
                        width: 40
                        y: 44 - height - 6
                        horizontalAlignment: Text.AlignHCenter
                        text: root.file_badge
                        font.pixelSize: Theme.font_badge
                        font.weight: Font.Bold
                        color: Theme.accent
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Column {
                    id: file_texts

                    x: 60
                    width: file_part.card_width - 20 - 50 - (root.item_state === UiStates.FileItemState.Done ? 42 : 0)
                    y: 10 + Math.max(0, (44 - height) / 2)
                    spacing: Theme.space_025
                    BodyText {
                        objectName: "file_name"
                        width: parent.width
                        text: root.text
                        font.pixelSize: Theme.font_default
                        font.weight: Font.DemiBold
                        color: Theme.call_text
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    CaptionText {
                        objectName: "file_detail"
                        width: parent.width
                        text: root.size_text === "" ? root.status_text : root.size_text + " · " + root.status_text
                        color: root.item_state === UiStates.FileItemState.Failed ? Theme.call_error_text : root.item_state === UiStates.FileItemState.Queued ? root.queued_text : Theme.call_text_secondary
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                PartLoader {
                    objectName: "open_folder_part"
                    active: !root.outgoing && root.item_state === UiStates.FileItemState.Done
                    visible: active
                    x: file_part.card_width - 10 - 32
                    y: 10 + 6
                    sourceComponent: CallOpenFolderButton {
                        onClicked: root.open_file_folder()
                    }
                }
                PartLoader {
                    objectName: "done_part"
                    active: root.outgoing && root.item_state === UiStates.FileItemState.Done
                    visible: active
                    x: file_part.card_width - 10 - 32
                    y: 10 + 14
                    sourceComponent: PathIcon {
                        objectName: "done"
                        width: 32
                        height: 16
                        stroke_width: 2.4
                        color: Theme.in_call
                        commands: Icons.call_check
                    }
                }
                PartLoader {
                    objectName: "progress_part"
                    active: root.item_state === UiStates.FileItemState.Running
                    visible: active
                    x: Theme.space_125
                    y: 10 + file_card.content_height + 10
                    sourceComponent: Rectangle {
                        width: file_part.card_width - 20
                        height: 4
                        radius: height / 2
                        color: Theme.call_border_strong
                        Rectangle {
                            objectName: "progress_fill"
                            height: 4
                            radius: height / 2
                            color: Theme.accent
                            width: Math.max(0, Math.min(1, root.progress)) * (file_part.card_width - 20)
                            Behavior on width  {
                                NumberAnimation {
                                    duration: 300
                                }
                            }
                        }
                    }
                }
            }
        }
        PartLoader {
            id: queued_part

            objectName: "queued_part"
            active: root.queued
            visible: active
            width: message.width
            sourceComponent: Item {
                implicitHeight: queued_text.implicitHeight
                Row {
                    x: parent.width - width
                    spacing: Theme.space_050
                    PathIcon {
                        y: Math.max(queued_text.height - 12, 0) / 2
                        width: 12
                        height: 12
                        stroke_width: 2
                        color: root.queued_text
                        commands: Icons.call_clock
                    }
                    CaptionText {
                        id: queued_text
                        text: "в очереди"
                        font.pixelSize: Theme.font_caption
                        color: root.queued_text
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
    }
}
