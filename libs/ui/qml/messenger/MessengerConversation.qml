pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The open conversation: header, the stranger bar of a request, the messages
// (scrolled to the end on the controller's request), the notice line and
// the composer.
Item {
    id: root

    required property MessengerPageFacade page
    required property MainWindowFacade main
    // Raised by the page on the controller's requests.
    property int scroll_serial: 0
    property int focus_serial: 0
    // The list ends at the newest message and stays there while its rows
    // are measured (a long new one is, only once it is made), and while the
    // notice line or the composer take room from it, until the person
    // scrolls away from the end; back at the end it holds again.
    property bool keep_end: true
    // The rows with their 16 px above and below, which scroll with them,
    // are more than 1 px taller than the list: it scrolls, and shows its bar.
    readonly property bool message_list_scrollable: messages.contentHeight + 2 * messages.padding > messages.height + 1

    onScroll_serialChanged: messages.show_end()
    onFocus_serialChanged: composer.input.forceActiveFocus()

    ChatHeader {
        id: header

        width: root.width
        page: root.page
    }

    Rectangle {
        id: rule

        y: header.height
        width: root.width
        height: 1
        color: Theme.divider
    }

    PartLoader {
        id: stranger

        objectName: "stranger_bar_part"
        active: root.page.chat_is_request
        y: rule.y + 1
        width: root.width
        height: active && item ? item.implicitHeight : 0
        sourceComponent: StrangerChatBar {
            width: root.width
            group: root.page.chat_is_group
            onAccept_clicked: root.page.chat_header_action()
            onBlock_clicked: root.page.block_chat_peer()
            onReport_clicked: root.page.report_chat_peer()
        }
    }

    ListView {
        id: messages

        readonly property real bubble_max: Math.max(120, root.width * 0.72)
        readonly property int padding: Theme.space_200

        objectName: "message_list"
        y: stranger.y + stranger.height
        // 24 px in from the left, 28 from the right.
        x: Theme.space_300
        width: Math.max(0, root.width - 52)
        height: Math.max(0, notice.y - y)
        clip: true
        spacing: Theme.space_075
        topMargin: messages.padding
        bottomMargin: messages.padding
        boundsBehavior: Flickable.StopAtBounds
        // Rows leaving the view serve the rows coming into it.
        reuseItems: true
        cacheBuffer: 0
        // No current row: the list would keep row 0 made and slide an
        // unseen highlight after it at 400 px a second whenever the
        // estimate of the rows above moved it, drawing frames all the while.
        currentIndex: -1
        model: root.page.conversation_messages

        // A wheel notch moves the list at once by the system's lines a
        // notch: a flick for each notch kept the list moving, and the window
        // redrawing, long after the wheel had stopped.
        WheelHandler {
            objectName: "message_wheel"
            onWheel: event => {
                const lines = Qt.styleHints.wheelScrollLines;
                const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * lines * Theme.wheel_line;
                messages.move_by(-step);
                event.accepted = true;
            }
        }

        // The last row's bottom margin at the view's bottom edge.
        function end_y() {
            const top = messages.originY - messages.topMargin;
            return Math.max(top, messages.originY + messages.contentHeight + messages.bottomMargin - messages.height);
        }
        function at_end() {
            return messages.contentY >= messages.end_y() - 1;
        }
        // Down by dy (up when negative), never past the first row's top
        // margin or the last row's bottom margin. A move the person made.
        function move_by(dy) {
            messages.contentY = Math.max(messages.originY - messages.topMargin, Math.min(messages.end_y(), messages.contentY + dy));
            root.keep_end = messages.at_end();
        }
        // The first message in view. Its rows are made first: the list only
        // estimates where its top is while they are not, and moves it once
        // they are.
        function show_start() {
            messages.positionViewAtBeginning();
            messages.move_by(-Infinity);
        }
        // The newest message in view and kept there. The rows at the end are
        // made first, so that the end is measured from where they are.
        function show_end() {
            root.keep_end = true;
            messages.pin_end();
        }
        // Only a last row not made yet is placed by the view: placing a
        // made one anew moves the list for a moment, which makes and frees
        // rows at its top, and their measures move the origin, which would
        // pin again, frame after frame. A list at its end is left alone.
        function pin_end() {
            if (!root.keep_end || messages.count === 0)
                return;
            if (messages.itemAtIndex(messages.count - 1) === null)
                messages.positionViewAtEnd();
            const end = messages.end_y();
            if (messages.contentY !== end)
                messages.contentY = end;
        }
        // Each new measure of the rows moves the end: the view follows it
        // once the list has laid itself out, however many measures came;
        // never under a drag, which says at its end where the list stays.
        function hold_end() {
            if (root.keep_end && !messages.moving && !end_pin.running)
                end_pin.start();
        }

        Timer {
            id: end_pin

            interval: 0
            onTriggered: messages.pin_end()
        }

        // A chat shorter than the list sits at its bottom, just above the
        // composer: the space over the rows takes up the rest. Set, not
        // bound: a new margin moves the view, which makes rows and measures
        // them again, and a binding would be read again while it is written.
        function fit_top() {
            const top = Math.max(messages.padding, messages.height - messages.contentHeight - messages.padding);
            if (messages.topMargin !== top)
                messages.topMargin = top;
        }

        onContentHeightChanged: {
            messages.fit_top();
            messages.hold_end();
        }
        onOriginYChanged: messages.hold_end()
        onHeightChanged: {
            messages.fit_top();
            messages.hold_end();
        }
        onMovementEnded: root.keep_end = messages.at_end()
        // A page is 90 % of the list's height, as on its scroll bar's track.
        // An end is placed first, so that its rows are made and the margin
        // beyond them is measured from where they really are.
        function scroll(how) {
            switch (how) {
            case MessageComposer.Scroll.PageUp:
                messages.move_by(-0.9 * messages.height);
                break;
            case MessageComposer.Scroll.PageDown:
                messages.move_by(0.9 * messages.height);
                break;
            case MessageComposer.Scroll.First:
                messages.show_start();
                break;
            case MessageComposer.Scroll.Last:
                messages.show_end();
                break;
            }
        }

        delegate: MessageItem {
            required property var model

            width: messages.width
            max_width: messages.bubble_max
            message_id: model.id
            sender_name: model.sender_name
            day_label: model.day_label
            error_text: model.error_text
            text: model.text
            time_text: model.time_text
            voice_length: model.voice_length
            status: model.status
            recent: model.recent
            edited: model.edited
            outgoing: model.outgoing
            system: model.system
            voice: model.voice
            playing: root.page.voice_playing_message === model.id
            progress: root.page.voice_play_position
            onCopy_text: text => root.main.copy_text(text)
            onEdit: id => root.page.edit_message(id)
            onDelete_for_everyone: id => root.page.delete_message_for_everyone(id)
            onToggle_voice: id => root.page.play_voice_message(id)
            onRetry: id => root.page.message_action(id)
            // A row waiting to serve again is hidden: only set aside by
            // the list, it still cost work at every scroll.
            ListView.onPooled: visible = false
            ListView.onReused: visible = true
        }
    }

    // In the rows' place: centred in their width, at the list's bottom.
    PartLoader {
        objectName: "messages_empty_part"
        active: messages.count === 0
        x: messages.x + Math.max(0, messages.width - width) / 2
        y: messages.y + messages.height - messages.padding - height
        sourceComponent: Column {
            spacing: Theme.space_150

            ChatEncryptionNote {
                objectName: "conversation_encryption_note"
                anchors.horizontalCenter: parent.horizontalCenter
                max_width: Math.min(messages.width, 560)
            }

            BodyText {
                objectName: "messages_empty_text"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Сообщений пока нет. Напишите первым."
                font.pixelSize: Theme.font_large
                color: Theme.text_secondary

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    PartLoader {
        objectName: "messages_scroll_bar_part"
        active: root.message_list_scrollable
        x: messages.x
        y: messages.y
        width: messages.width + 28
        height: messages.height
        sourceComponent: PageScrollBar {
            area: messages
            // Taken to the top: to the first message itself, whose rows may
            // move the top the list estimated.
            onMoved: position => {
                if (position === 0)
                    messages.show_start();
                root.keep_end = messages.at_end();
            }
        }
    }

    // Across the column and wrapped: a failure keeps its cause, however long.
    PartLoader {
        id: notice

        objectName: "notice_part"
        active: root.page.conversation_notice_text !== ""
        y: composer.y - height
        width: root.width
        height: active && item ? item.implicitHeight : 0
        sourceComponent: BodyText {
            objectName: "conversation_notice"
            width: root.width
            // Off the column's edges as the rows are, once it wraps.
            leftPadding: Theme.space_300
            rightPadding: Theme.space_300
            text: root.page.conversation_notice_text
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.accent_text_pale

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    MessageComposer {
        id: composer

        y: root.height - height
        width: root.width
        height: implicitHeight
        page: root.page
        onScroll_messages: how => messages.scroll(how)
    }

    Component.onCompleted: {
        messages.fit_top();
        messages.show_end();
    }
}
