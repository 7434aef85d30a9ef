pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The bottom of the conversation: the editing banner while an own message is
// edited, then the input box (44 to 140 high) with its placeholder, focus
// glow and recording bar, and the action button (microphone when empty,
// arrow otherwise). Enter sends, Shift+Enter breaks the line; Page Up, Page
// Down, Ctrl+Home and Ctrl+End scroll the messages above while the typing
// goes on here.
Item {
    id: root

    enum Scroll {
        PageUp,
        PageDown,
        First,
        Last
    }

    required property MessengerPageFacade page
    readonly property alias input: field
    readonly property bool composer_empty: page.composer_draft === "" && !page.recording_voice
    readonly property real box_height: Math.min(140, Math.max(44, field.contentHeight + 24))

    signal scroll_messages(int how)

    implicitHeight: (page.editing_message_text !== "" ? 40 : 0) + box_height + 32

    // The scroll a key asks for; -1 for a key of the input's own.
    function scroll_of(key, modifiers) {
        const mods = modifiers & ~Qt.KeypadModifier;
        if (mods === Qt.NoModifier && key === Qt.Key_PageUp)
            return MessageComposer.Scroll.PageUp;
        if (mods === Qt.NoModifier && key === Qt.Key_PageDown)
            return MessageComposer.Scroll.PageDown;
        if (mods === Qt.ControlModifier && key === Qt.Key_Home)
            return MessageComposer.Scroll.First;
        if (mods === Qt.ControlModifier && key === Qt.Key_End)
            return MessageComposer.Scroll.Last;
        return -1;
    }

    function send_typed() {
        if (field.text !== "" && !root.page.chat_left)
            root.page.send_message(field.text);
    }

    function act() {
        if (root.page.chat_left)
            return;
        if (root.page.recording_voice)
            root.page.send_voice_message();
        else if (field.text === "")
            root.page.start_voice_recording();
        else
            root.page.send_message(field.text);
    }

    PartLoader {
        objectName: "editing_banner_part"
        active: root.page.editing_message_text !== ""
        visible: active
        width: root.width
        height: active ? 40 : 0
        sourceComponent: Rectangle {
            objectName: "editing_banner"
            width: root.width
            height: 40
            color: Theme.surface_window

            PathIcon {
                x: 24
                y: 12
                width: 16
                height: 16
                stroke_width: 2
                color: Theme.accent
                commands: Icons.message_edit
            }

            BodyText {
                objectName: "editing_text"
                x: 50
                y: Theme.space_100
                height: 32
                width: Math.max(0, root.width - 50 - 24 - 10 - edit_cancel.width)
                verticalAlignment: Text.AlignVCenter
                text: "Изменение сообщения: " + root.page.editing_message_text
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.text_secondary

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            ComposerCancelButton {
                id: edit_cancel

                objectName: "editing_cancel"
                x: root.width - 24 - width
                y: Theme.space_100
                font_size: Theme.font_body
                accessible_name: "Отменить изменение"
                onClicked: root.page.cancel_message_edit()
            }
        }
    }

    Rectangle {
        id: box

        objectName: "input_box"
        x: 24
        y: (root.page.editing_message_text !== "" ? 40 : 0) + 16
        width: Math.max(0, root.width - 48 - 10 - 44)
        height: root.box_height
        radius: Theme.radius_150
        color: Theme.surface_sunken
        border.width: 1
        border.color: field.activeFocus ? Theme.accent : Theme.border

        PartLoader {
            objectName: "focus_glow_part"
            active: field.activeFocus
            visible: active
            x: -4
            y: -4
            sourceComponent: Rectangle {
                width: box.width + 8
                height: box.height + 8
                radius: Theme.radius_200
                color: "transparent"
                border.width: 3
                border.color: Theme.focus_ring
            }
        }

        Flickable {
            id: scroller

            x: Theme.space_175
            y: Theme.space_150
            width: box.width - 28
            height: box.height - 24
            contentWidth: width
            contentHeight: field.contentHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick

            TextEdit {
                id: field

                objectName: "composer_input"
                width: scroller.width
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                enabled: !root.page.chat_left
                text: root.page.composer_draft
                font.family: Theme.family_sans
                font.pixelSize: Theme.font_large
                color: Theme.text
                selectionColor: Theme.selection
                selectedTextColor: SchemePalette.background
                selectByMouse: true
                // The caret blinks for a while after the last key or move,
                // then stays lit: a blinking caret redraws the whole window
                // twice a second for as long as the chat stays open.
                property bool resting: false
                function wake() {
                    resting = false;
                    rest.restart();
                }
                cursorVisible: activeFocus && !resting
                onActiveFocusChanged: activeFocus ? wake() : rest.stop()
                onTextChanged: {
                    wake();
                    if (text !== root.page.composer_draft)
                        root.page.composer_draft = text;
                }
                onCursorPositionChanged: wake()
                onCursorRectangleChanged: {
                    if (cursorRectangle.y < scroller.contentY)
                        scroller.contentY = cursorRectangle.y;
                    else if (cursorRectangle.y + cursorRectangle.height > scroller.contentY + scroller.height)
                        scroller.contentY = cursorRectangle.y + cursorRectangle.height - scroller.height;
                }
                // The page's Tab order goes through the composer (a tab is
                // never typed); Escape drops an edit under way.
                activeFocusOnTab: true
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                        event.accepted = true;
                        const next = field.nextItemInFocusChain(event.key === Qt.Key_Tab);
                        if (next)
                            next.forceActiveFocus(event.key === Qt.Key_Tab ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                        return;
                    }
                    const scroll = root.scroll_of(event.key, event.modifiers);
                    if (scroll >= 0) {
                        event.accepted = true;
                        root.scroll_messages(scroll);
                        return;
                    }
                    if (event.key === Qt.Key_Escape && root.page.editing_message_id !== "") {
                        event.accepted = true;
                        root.page.cancel_message_edit();
                        return;
                    }
                    if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                        return;
                    if (event.modifiers & Qt.ShiftModifier)
                        return;
                    event.accepted = true;
                    root.send_typed();
                }

                Accessible.role: Accessible.EditableText
                Accessible.name: "Сообщение"

                Timer {
                    id: rest

                    objectName: "caret_rest"
                    interval: Theme.duration_caret_blink
                    onTriggered: field.resting = true
                }

                Rectangle {
                    objectName: "resting_caret"
                    visible: field.activeFocus && field.resting
                    x: field.cursorRectangle.x
                    y: field.cursorRectangle.y
                    width: Math.max(1, field.cursorRectangle.width)
                    height: field.cursorRectangle.height
                    color: field.color
                }
            }
        }

        PartLoader {
            objectName: "placeholder_part"
            active: root.page.composer_draft === ""
            visible: active
            x: Theme.space_175
            y: Theme.space_150
            width: box.width - 28
            sourceComponent: BodyText {
                width: box.width - 28
                text: root.page.chat_left ? "Вы больше не в этой группе" : "Сообщение… (Enter — отправить, Shift+Enter — новая строка)"
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.font_large
                color: Theme.text_faint
            }
        }

        PartLoader {
            objectName: "recording_part"
            active: root.page.recording_voice
            visible: active
            anchors.fill: parent
            sourceComponent: Rectangle {
                objectName: "recording_bar"
                width: box.width
                height: box.height
                radius: Theme.radius_150
                color: Theme.surface_sunken

                // Presses beside the cancel button reach nothing beneath.
                MouseArea {
                    anchors.fill: parent
                }

                Rectangle {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10
                    height: 10
                    radius: height / 2
                    color: Theme.error_text
                }

                BodyText {
                    x: 34
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, parent.width - 34 - 16 - rec_cancel.width)
                    text: "Запись голосового · " + root.page.voice_recording_time_text
                    elide: Text.ElideRight
                    font.pixelSize: Theme.font_large
                    color: Theme.text

                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                ComposerCancelButton {
                    id: rec_cancel

                    objectName: "recording_cancel"
                    x: parent.width - 6 - width
                    anchors.verticalCenter: parent.verticalCenter
                    font_size: Theme.font_default
                    accessible_name: "Отменить запись"
                    onClicked: root.page.cancel_voice_recording()
                }
            }
        }
    }

    Rectangle {
        objectName: "action_button"
        x: box.x + box.width + 10
        y: box.y + Math.max(0, box.height - 44)
        width: 44
        height: 44
        radius: Theme.radius_150
        opacity: root.page.chat_left ? 0.4 : 1
        border.width: root.composer_empty ? 1 : 0
        border.color: Theme.border
        color: {
            if (root.composer_empty)
                return action_area.containsMouse ? Theme.surface_hover : Theme.surface_raised;
            if (action_area.pressed)
                return Theme.accent_pressed;
            return action_area.containsMouse ? Theme.accent_hover : Theme.accent;
        }

        Accessible.role: Accessible.Button
        Accessible.name: root.composer_empty ? "Записать голосовое" : "Отправить"

        ClickArea {
            id: action_area

            objectName: "action_area"
            onClicked: root.act()
        }

        PathIcon {
            x: 12
            y: 12
            width: 20
            height: 20
            stroke_width: root.composer_empty ? 1.8 : 2.2
            color: root.composer_empty ? Theme.text : Theme.on_accent
            commands: root.composer_empty ? Icons.mic : Icons.arrow_up
        }
    }
}
