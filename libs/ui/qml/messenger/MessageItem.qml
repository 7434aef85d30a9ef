pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// One message of the open conversation: a day chip above the first message
// of a date, then a system line or the bubble (author, text or voice player,
// time with the delivery mark). A right click opens the message's menu; a
// double click on a failed own message asks to send it again.
Item {
    id: root

    property string message_id: ""
    property string sender_name: ""
    property string day_label: ""
    property string error_text: ""
    property string text: ""
    property string time_text: ""
    property string voice_length: ""
    property int status: 0
    property bool recent: false
    property bool edited: false
    property bool outgoing: false
    property bool system: false
    property bool voice: false
    property bool playing: false
    property real progress: 0
    property real max_width: 400

    signal copy_text(string text)
    signal edit(string id)
    signal delete_for_everyone(string id)
    signal toggle_voice(string id)
    signal retry(string id)

    readonly property bool failed: outgoing && status === UiStates.MessageStatus.Failed
    readonly property string status_text: {
        if (status === UiStates.MessageStatus.Failed)
            return "не отправлено";
        return edited ? "изменено · " + time_text : time_text;
    }
    readonly property string status_icon: {
        if (status === UiStates.MessageStatus.Sent)
            return Icons.check;
        if (status === UiStates.MessageStatus.Delivered || status === UiStates.MessageStatus.Read)
            return Icons.message_delivered;
        if (status === UiStates.MessageStatus.Failed)
            return Icons.warning;
        return Icons.history;
    }
    // An own message's bubble and its outline.
    readonly property color own_fill: Theme.message_item_own_fill
    readonly property color own_border: Theme.message_item_own_border

    implicitHeight: column.implicitHeight + 6

    Column {
        id: column

        width: root.width
        spacing: Theme.space_075

        PartLoader {
            objectName: "day_part"
            active: root.day_label !== ""
            width: root.width
            height: 32
            visible: active
            sourceComponent: Item {
                width: root.width
                height: 32

                TextChip {
                    objectName: "day_chip"
                    x: Math.max(0, root.width - width) / 2
                    y: Theme.space_100
                    text: root.day_label
                    text_color: Theme.text_secondary
                    background: Theme.surface
                    font_size: Theme.font_small
                    padding_x: 10
                }
            }
        }

        PartLoader {
            objectName: "system_part"
            active: root.system
            width: root.width
            visible: active
            sourceComponent: CaptionText {
                renderType: Text.NativeRendering
                width: root.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: root.text
                color: Theme.text_secondary

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        PartLoader {
            id: bubble_part

            objectName: "bubble_part"
            active: !root.system
            width: root.width
            visible: active
            sourceComponent: Item {
                width: root.width
                height: bubble.height

                Rectangle {
                    id: bubble

                    readonly property real natural: Math.max(text_metrics.advanceWidth, status_metrics.advanceWidth + (root.outgoing ? 22 : 0), name_metrics.advanceWidth) + 28 + 2

                    objectName: "bubble"
                    x: root.outgoing ? root.width - width : 0
                    width: root.voice ? Math.min(root.max_width, 260) : Math.min(root.max_width, natural)
                    height: content.implicitHeight + 16
                    radius: Theme.radius_175
                    border.width: 1
                    color: {
                        if (!root.outgoing)
                            return Theme.surface_raised;
                        return root.failed ? Theme.error_surface : root.own_fill;
                    }
                    border.color: {
                        if (root.failed)
                            return Theme.error_outline;
                        return root.outgoing ? root.own_border : Theme.border_subtle;
                    }

                    TextMetrics {
                        id: text_metrics

                        text: root.text
                        font.pixelSize: Theme.font_large
                    }

                    TextMetrics {
                        id: status_metrics

                        text: root.status_text
                        font.pixelSize: Theme.font_caption
                    }

                    TextMetrics {
                        id: name_metrics

                        text: root.sender_name
                        font.pixelSize: Theme.font_small
                        font.weight: Font.DemiBold
                    }

                    Column {
                        id: content

                        x: Theme.space_175
                        y: 9
                        width: bubble.width - 28
                        spacing: 3

                        // Made only for a message that names its author. A
                        // caption kept at height 0 when empty and at its own
                        // implicit height otherwise looped: an elided text
                        // lays itself out by its height, so every row a scroll
                        // handed another message fed its height back in.
                        PartLoader {
                            objectName: "sender_name_part"
                            active: root.sender_name !== ""
                            width: parent.width
                            visible: active
                            sourceComponent: CaptionText {
                                objectName: "sender_name"
                                renderType: Text.NativeRendering
                                width: content.width
                                text: root.sender_name
                                elide: Text.ElideRight
                                font.weight: Font.DemiBold
                                color: Theme.accent

                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }

                        PartLoader {
                            objectName: "text_part"
                            active: !root.voice
                            width: parent.width
                            visible: active
                            sourceComponent: TextEdit {
                                objectName: "message_text"
                                renderType: TextEdit.NativeRendering
                                width: content.width
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                textFormat: TextEdit.PlainText
                                text: root.text
                                font.family: Theme.family_sans
                                font.pixelSize: Theme.font_large
                                color: root.outgoing ? Theme.accent_text_light : Theme.text
                                selectionColor: Theme.selection
                                selectedTextColor: SchemePalette.background

                                Accessible.role: Accessible.EditableText
                                Accessible.name: root.text
                            }
                        }

                        PartLoader {
                            objectName: "voice_part"
                            active: root.voice
                            width: parent.width
                            height: 36
                            visible: active
                            sourceComponent: VoiceMessagePlayer {
                                width: content.width
                                message_id: root.message_id
                                voice_length: root.voice_length
                                outgoing: root.outgoing
                                playing: root.playing
                                progress: root.progress
                                onToggled: id => root.toggle_voice(id)
                            }
                        }

                        Row {
                            objectName: "status_line"
                            anchors.right: parent.right
                            spacing: Theme.space_050

                            CaptionText {
                                objectName: "status_text"
                                renderType: Text.NativeRendering
                                text: root.status_text
                                font.pixelSize: Theme.font_caption
                                color: root.status === UiStates.MessageStatus.Failed ? Theme.error_text : Theme.text_muted

                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }

                            PartLoader {
                                objectName: "status_icon_part"
                                active: root.outgoing
                                visible: active
                                width: 15
                                height: 15
                                sourceComponent: RowPathIcon {
                                    objectName: "status_icon"
                                    width: 15
                                    height: 15
                                    stroke_width: 2
                                    commands: root.status_icon
                                    color: {
                                        if (root.status === UiStates.MessageStatus.Read)
                                            return Theme.success_text;
                                        return root.status === UiStates.MessageStatus.Failed ? Theme.error_text : Theme.text_muted;
                                    }
                                }
                            }
                        }
                    }

                    MouseArea {
                        objectName: "bubble_area"
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        // Text selection keeps working under the area.
                        propagateComposedEvents: true
                        onPressed: mouse => {
                            if (mouse.button === Qt.RightButton) {
                                menu.x = Math.min(mouse.x, bubble.width - 10);
                                menu.y = mouse.y;
                                menu.open();
                            } else if (root.status !== UiStates.MessageStatus.Failed) {
                                // Left presses select text; a failed message takes them for its double click.
                                mouse.accepted = false;
                            }
                        }
                        onDoubleClicked: {
                            if (root.status === UiStates.MessageStatus.Failed)
                                root.retry(root.message_id);
                        }
                    }

                    MessageMenu {
                        id: menu

                        voice: root.voice
                        recent: root.recent
                        onCopy_chosen: root.copy_text(root.text)
                        onEdit_chosen: root.edit(root.message_id)
                        onDelete_chosen: root.delete_for_everyone(root.message_id)
                    }
                }
            }
        }

        PartLoader {
            objectName: "retry_hint_part"
            active: !root.system && root.status === UiStates.MessageStatus.Failed && root.error_text !== ""
            width: root.width
            height: 16
            visible: active
            sourceComponent: CaptionText {
                objectName: "retry_hint"
                renderType: Text.NativeRendering
                width: root.width
                horizontalAlignment: Text.AlignRight
                text: root.error_text + " · дважды щёлкните, чтобы повторить"
                elide: Text.ElideLeft
                font.pixelSize: Theme.font_caption
                color: Theme.error_text

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
