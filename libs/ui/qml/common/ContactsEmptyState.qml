import QtQuick
import Zavlink.Ui

// The contacts page's card while its (search-filtered) list is empty: one
// message saying why — no contacts at all, nothing found, or found only in
// the directory above.
Rectangle {
    id: root

    property int contacts_count: 0
    // The people the directory search found; only its row count is read.
    property int found_people_count: 0
    readonly property string message: {
        if (contacts_count === 0)
            return "Контактов пока нет. Добавьте компьютер по ID или человека по нику — кнопкой «Новый контакт».";
        if (found_people_count > 0)
            return "Среди ваших контактов такого нет — но он нашёлся выше.";
        return "Ничего не найдено. Проверьте имя или ID — или добавьте новый контакт.";
    }

    implicitWidth: message_text.implicitWidth + 40
    implicitHeight: message_text.implicitHeight + 80
    radius: Theme.radius_200
    color: Theme.surface_card
    border.width: 1
    border.color: Theme.divider

    BodyText {
        id: message_text

        objectName: "message"
        x: Theme.space_250
        y: 40
        width: Math.max(0, root.width - 2 * Theme.space_250)
        text: root.message
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.font_large
        color: Theme.text_secondary
        Accessible.role: Accessible.StaticText
        Accessible.name: message_text.text
    }
}
