import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// While files are dragged over the picture and can be laid where they are
// dropped: an amber frame round the picture and a box asking where to drop.
Item {
    id: root

    required property SessionWindowFacade win

    width: root.win.fit_width
    height: root.win.fit_height

    Rectangle {
        objectName: "frame"
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
        radius: Theme.radius_panel
    }

    Rectangle {
        objectName: "hint_box"
        readonly property real room: Math.max(0, root.win.fit_width - 28)

        width: Math.min(lines.implicitWidth + 32, room)
        height: Math.min(lines.implicitHeight + 20, Math.max(0, root.win.fit_height - 28))
        x: 14 + Math.max((room - width) * 0.5, 0)
        y: 14
        clip: true
        color: Theme.drop_hint_box
        border.width: 1
        border.color: Theme.accent
        radius: Theme.radius_field

        Column {
            id: lines

            x: 16
            y: 10
            spacing: 3

            T.Label {
                objectName: "first_line"
                width: Math.max(implicitWidth, second.implicitWidth)
                text: "Отпустите там, куда положить: в открытую папку или на рабочий стол"
                textFormat: Text.PlainText
                font.pixelSize: Theme.font_large
                font.weight: Font.DemiBold
                color: Theme.accent_text
                horizontalAlignment: Text.AlignHCenter

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            T.Label {
                id: second

                objectName: "second_line"
                width: parent.width
                text: "Мимо папки — в «Загрузки/Zavlink». На том компьютере спросят подтверждение."
                textFormat: Text.PlainText
                font.pixelSize: Theme.font_small
                color: Theme.text_secondary
                horizontalAlignment: Text.AlignHCenter

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
