import QtQuick
import Zavlink.Ui

// While files are dragged over the picture and can be laid where they are
// dropped: an amber frame round the picture and a box asking where to drop.
Item {
    id: root

    readonly property color box_fill: Qt.alpha(Theme.surface_backdrop, 0xE6 / 255)

    required property SessionWindowFacade win

    width: root.win.fit_width
    height: root.win.fit_height

    Rectangle {
        objectName: "frame"
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
        radius: Theme.radius_175
    }

    Rectangle {
        objectName: "hint_box"
        readonly property real room: Math.max(0, root.win.fit_width - 28)

        width: Math.min(lines.implicitWidth + 32, room)
        height: Math.min(lines.implicitHeight + 20, Math.max(0, root.win.fit_height - 28))
        x: 14 + Math.max((room - width) * 0.5, 0)
        y: 14
        clip: true
        color: root.box_fill
        border.width: 1
        border.color: Theme.accent
        radius: Theme.radius_150

        Column {
            id: lines

            x: 16
            y: 10
            spacing: 3

            TitleText {
                objectName: "first_line"
                width: Math.max(implicitWidth, second.implicitWidth)
                text: "Отпустите там, куда положить: в открытую папку или на рабочий стол"
                color: Theme.accent_text
                horizontalAlignment: Text.AlignHCenter

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            CaptionText {
                id: second

                objectName: "second_line"
                width: parent.width
                text: "Мимо папки — в «Загрузки/Zavlink». На том компьютере спросят подтверждение."
                color: Theme.text_secondary
                horizontalAlignment: Text.AlignHCenter

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
