import QtQuick
import Zavlink.Ui

// The received-files list while nothing has been received: an inbox icon,
// a title and where the files will appear.
DashedPanel {
    id: root

    readonly property real inner_width: Math.max(0, root.width - 40)

    implicitHeight: column.implicitHeight + 80

    Column {
        id: column

        x: Theme.space_250
        y: 40
        width: root.inner_width
        spacing: Theme.space_100

        Item {
            width: parent.width
            height: 48

            Rectangle {
                objectName: "inbox_circle"
                // Centred; at the left edge when the row is narrower than the circle.
                x: Math.max(root.inner_width - 48, 0) / 2
                width: 48
                height: 48
                radius: height / 2
                color: Theme.surface

                PathIcon {
                    x: 13
                    y: 13
                    width: 22
                    height: 22
                    color: Theme.text_muted
                    commands: Icons.inbox
                }
            }
        }

        TitleText {
            objectName: "empty_title"
            width: parent.width
            text: "Пока ничего не принято"
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        BodyText {
            objectName: "empty_text"
            width: parent.width
            text: "Файлы, которые вам пришлют во время сеанса, появятся здесь."
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.font_default
            color: Theme.text_secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
