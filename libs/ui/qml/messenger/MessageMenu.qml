pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The menu of one message: "Копировать" and, for an own message still young
// enough, "Изменить" and "Удалить у всех"; a peer's voice message shows only
// its caption. A choice raises its signal, then the menu closes. Deleting
// for everyone cannot be undone, so the menu asks once more first.
T.Popup {
    id: root

    property bool voice: false
    property bool recent: false
    // "Удалить у всех" was chosen: the menu asks before it deletes.
    property bool confirming: false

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

    background: Rectangle {
        objectName: "message_menu_frame"
        radius: Theme.radius_125
        color: Theme.surface_menu
        border.width: 1
        border.color: Theme.border
    }

    contentItem: Column {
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
                onChosen: root.confirming = true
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
                    onChosen: root.close()
                }
            }
        }
    }
}
