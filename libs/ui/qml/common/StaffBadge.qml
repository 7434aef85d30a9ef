import QtQuick
import Zavlink.Ui

// "сотрудник Zavlink" beside a person's name, the 22-high chip centred
// vertically in its cell (never above its top).
Item {
    implicitWidth: chip.implicitWidth
    implicitHeight: 22

    TextChip {
        id: chip

        objectName: "staff_chip"
        y: Math.max(parent.height - 22, 0) / 2
        text: "сотрудник Zavlink"
        text_color: Theme.accent_text
        background: Theme.accent_wash
        font_size: Theme.font_caption
        padding_x: 7
    }
}
