pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The menu of one message: "Копировать" and, for an own message still young
// enough, "Изменить" and "Удалить у всех"; a peer's voice message shows only
// its caption. A choice raises its signal, then the menu closes. Deleting
// for everyone cannot be undone, so the menu asks once more first. Up and
// Down go through the entries, round, and Enter chooses the one reached.
T.Popup {
    id: root

    property bool voice: false
    property bool recent: false
    // "Удалить у всех" was chosen: the menu asks before it deletes.
    property bool confirming: false
    // "Удалить у всех" was chosen from the keyboard: the question's keys
    // land on "Отмена", the way back.
    property bool confirm_by_keys: false

    signal copy_chosen
    signal edit_chosen
    signal delete_chosen

    width: 190
    // The template sizes nothing itself: without this the frame is 0 px high.
    implicitHeight: contentItem ? contentItem.implicitHeight + topPadding + bottomPadding : 0
    padding: Theme.space_050
    // An own message sits at the right edge: the menu is pushed back inside the window.
    margins: Theme.space_100
    // Escape reaches a popup only while it has the keyboard.
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    onClosed: root.confirming = false

    // A menu opens with no entry reached; the keys it had last time are let go.
    onOpened: root.shown_entries().forEach(entry => entry.drop_keys())

    // The entries shown, top to bottom.
    function shown_entries() {
        const shown = [];
        const walk = item => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i];
                if (!child.visible)
                    continue;
                if (child.take_keys !== undefined)
                    shown.push(child);
                else
                    walk(child);
            }
        };
        walk(root.contentItem);
        return shown;
    }
    // The entry after the one with the keys (by -1 the one before), round,
    // takes them.
    function step(by) {
        const shown = root.shown_entries();
        if (shown.length === 0)
            return;
        const at = shown.findIndex(entry => entry.has_keys);
        const next = at < 0 ? (by > 0 ? 0 : shown.length - 1) : (at + by + shown.length) % shown.length;
        shown[next].take_keys();
    }

    background: Rectangle {
        objectName: "message_menu_frame"
        radius: Theme.radius_125
        color: Theme.surface_menu
        border.width: 1
        border.color: Theme.border
    }

    // A scope of its own: the keys stay in the menu, for Up and Down, when
    // no entry has them.
    contentItem: FocusScope {
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
        focus: true
        Keys.onUpPressed: root.step(-1)
        Keys.onDownPressed: root.step(1)

        Column {
            spacing: Theme.space_025

            PartLoader {
                objectName: "copy_entry_part"
                active: !root.voice && !root.confirming
                width: 182
                height: 34
                visible: active
                sourceComponent: MessageMenuEntry {
                    objectName: "copy_entry"
                    label: "Копировать"
                    onChosen: {
                        root.copy_chosen();
                        root.close();
                    }
                }
            }

            PartLoader {
                objectName: "edit_entry_part"
                active: root.recent && !root.voice && !root.confirming
                width: 182
                height: 34
                visible: active
                sourceComponent: MessageMenuEntry {
                    objectName: "edit_entry"
                    label: "Изменить"
                    onChosen: {
                        root.edit_chosen();
                        root.close();
                    }
                }
            }

            PartLoader {
                objectName: "delete_entry_part"
                active: root.recent && !root.confirming
                width: 182
                height: 34
                visible: active
                sourceComponent: MessageMenuEntry {
                    objectName: "delete_entry"
                    label: "Удалить у всех"
                    danger: true
                    onChosen: {
                        // The keys are on this entry, if on any.
                        root.confirm_by_keys = root.shown_entries().some(entry => entry.has_keys);
                        root.confirming = true;
                    }
                }
            }

            PartLoader {
                objectName: "voice_caption_part"
                active: root.voice && !root.recent
                width: 182
                height: 30
                visible: active
                sourceComponent: CaptionText {
                    x: Theme.space_150
                    height: 30
                    verticalAlignment: Text.AlignVCenter
                    text: "Голосовое сообщение"
                    color: Theme.text_secondary

                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            PartLoader {
                objectName: "delete_confirm_part"
                active: root.confirming
                width: 182
                visible: active
                sourceComponent: Column {
                    spacing: Theme.space_025

                    BodyText {
                        x: Theme.space_150
                        width: 158
                        topPadding: Theme.space_075
                        bottomPadding: Theme.space_050
                        text: "Удалить сообщение у всех?"
                        wrapMode: Text.WordWrap
                        font.weight: Font.DemiBold
                        color: Theme.text

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    MessageMenuEntry {
                        objectName: "delete_confirm_entry"
                        label: "Удалить"
                        danger: true
                        onChosen: {
                            root.delete_chosen();
                            root.close();
                        }
                    }
                    MessageMenuEntry {
                        objectName: "delete_cancel_entry"
                        label: "Отмена"
                        wants_keys: root.confirm_by_keys
                        onChosen: root.close()
                    }
                }
            }
        }
    }
}
