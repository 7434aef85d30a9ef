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
    // A press on the text made it selectable, until the copy loses the keyboard.
    property bool selecting: false

    signal copy_text(string text)
    signal edit(string id)
    signal delete_for_everyone(string id)
    signal toggle_voice(string id)
    signal retry(string id)

    // Not sent: the outline says so on any message, the fill on an own one.
    readonly property bool failed: status === UiStates.MessageStatus.Failed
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

    onMessage_idChanged: root.selecting = false

    // Where the system line or the bubble starts: under the day chip, if any.
    readonly property real body_y: root.day_label !== "" ? 32 + Theme.space_075 : 0
    readonly property real body_bottom: root.system ? system_part.y + system_part.height : bubble.y + bubble.height

    // Laid out by bindings, not by positioners: a positioner measures itself
    // only while a frame is being made, so a row handed another message grew
    // or shrank in that frame, moved the rows below and asked for one more.
    implicitHeight: retry_hint_part.active ? retry_hint_part.y + retry_hint_part.height : root.body_bottom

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
        id: system_part

        objectName: "system_part"
        active: root.system
        y: root.body_y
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

    Rectangle {
        id: bubble

        // Each width is measured once per change of its own text: read
        // together in one binding, a row handed another message measured all
        // three again for each of its texts that changed.
        readonly property real text_advance: text_metrics.advanceWidth
        readonly property real status_advance: status_metrics.advanceWidth
        readonly property real name_advance: name_metrics.advanceWidth
        readonly property real natural: Math.max(bubble.text_advance, bubble.status_advance + (root.outgoing ? 22 : 0), bubble.name_advance) + 28 + 2
        // The author, the text or the player, and the status line, 3 px
        // apart, inside 14 px on the sides, 9 above and 7 below.
        readonly property real content_width: bubble.width - 28
        readonly property real message_y: 9 + (sender_name_part.active ? sender_name_part.height + 3 : 0)
        readonly property real status_y: bubble.message_y + (root.voice ? voice_part.height : message_text.height) + 3
        readonly property real status_width: status_text.width + (root.outgoing ? Theme.space_050 + status_icon.width : 0)
        readonly property real status_height: Math.max(status_text.height, root.outgoing ? status_icon.height : 0)

        objectName: "bubble"
        visible: !root.system
        x: root.outgoing ? root.width - width : 0
        y: root.body_y
        width: root.voice ? Math.min(root.max_width, 260) : Math.min(root.max_width, natural)
        height: bubble.status_y + bubble.status_height + 7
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

        // Made only for a message that names its author. A caption kept at
        // height 0 when empty and at its own implicit height otherwise
        // looped: an elided text lays itself out by its height, so every row
        // a scroll handed another message fed its height back in.
        PartLoader {
            id: sender_name_part

            objectName: "sender_name_part"
            active: root.sender_name !== ""
            x: Theme.space_175
            y: 9
            width: bubble.content_width
            visible: active
            sourceComponent: CaptionText {
                objectName: "sender_name"
                renderType: Text.NativeRendering
                width: bubble.content_width
                text: root.sender_name
                elide: Text.ElideRight
                font.weight: Font.DemiBold
                color: Theme.accent

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // The text as shown. A press on it hands it to the selectable copy
        // below, which then holds the same text at the same place until it
        // loses the keyboard: an editor in every row laid out and drew each
        // message a scroll brought in a second time.
        Text {
            id: message_text

            objectName: "message_text"
            visible: !root.voice && !root.selecting
            x: Theme.space_175
            y: bubble.message_y
            width: bubble.content_width
            renderType: Text.NativeRendering
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.text
            font.family: Theme.family_sans
            font.pixelSize: Theme.font_large
            color: root.outgoing ? Theme.accent_text_light : Theme.text

            Accessible.ignored: true
        }

        TextEdit {
            id: selectable

            objectName: "message_selectable"
            visible: !root.voice
            x: Theme.space_175
            y: bubble.message_y
            width: bubble.content_width
            height: message_text.height
            renderType: TextEdit.NativeRendering
            readOnly: true
            selectByMouse: true
            // Pressed, the text takes the keys of a text field's selection.
            selectByKeyboard: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: root.selecting ? root.text : ""
            font.family: Theme.family_sans
            font.pixelSize: Theme.font_large
            color: root.outgoing ? Theme.accent_text_light : Theme.text
            selectionColor: Theme.selection
            selectedTextColor: SchemePalette.background
            onActiveFocusChanged: {
                if (!activeFocus)
                    root.selecting = false;
            }
            Keys.onEscapePressed: event => {
                if (selectable.selectedText === "") {
                    event.accepted = false;
                    return;
                }
                selectable.deselect();
            }

            Accessible.role: Accessible.EditableText
            Accessible.name: root.text
        }

        PartLoader {
            id: voice_part

            objectName: "voice_part"
            active: root.voice
            x: Theme.space_175
            y: bubble.message_y
            width: bubble.content_width
            height: 36
            visible: active
            sourceComponent: VoiceMessagePlayer {
                width: bubble.content_width
                message_id: root.message_id
                voice_length: root.voice_length
                outgoing: root.outgoing
                playing: root.playing
                progress: root.progress
                onToggled: id => root.toggle_voice(id)
            }
        }

        // The time and the delivery mark, at the right.
        CaptionText {
            id: status_text

            objectName: "status_text"
            x: Theme.space_175 + bubble.content_width - bubble.status_width
            y: bubble.status_y
            renderType: Text.NativeRendering
            text: root.status_text
            font.pixelSize: Theme.font_caption
            color: root.status === UiStates.MessageStatus.Failed ? Theme.error_text : Theme.text_muted

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        RowPathIcon {
            id: status_icon

            objectName: "status_icon"
            visible: root.outgoing
            x: status_text.x + status_text.width + Theme.space_050
            y: bubble.status_y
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
                    // Left presses select text, in the copy that takes the
                    // text now and the press next; a failed message takes
                    // them for its double click.
                    root.selecting = !root.voice;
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

    PartLoader {
        id: retry_hint_part

        objectName: "retry_hint_part"
        active: !root.system && root.status === UiStates.MessageStatus.Failed && root.error_text !== ""
        y: bubble.y + bubble.height + Theme.space_075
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
