pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// One received file: a document icon, its name, and its size and age at the
// right; every row but the last ends in a hairline.
Item {
    id: root

    required property string name
    required property string detail
    property bool is_last: true

    implicitHeight: 56
    height: 56

    PartLoader {
        objectName: "divider"
        active: !root.is_last
        y: 55
        width: root.width
        height: 1
        sourceComponent: Rectangle {
            color: Theme.divider_row
        }
    }

    PathIcon {
        x: Theme.space_250
        y: 19
        width: 18
        height: 18
        color: Theme.text_secondary
        commands: Icons.file
    }

    BodyText {
        objectName: "file_name"
        x: 50
        width: Math.max(0, detail_label.x - x - 12)
        height: 56
        verticalAlignment: Text.AlignVCenter
        text: root.name
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Theme.font_large
        color: Theme.text

        Accessible.role: Accessible.StaticText
        Accessible.name: root.name
    }

    BodyText {
        id: detail_label

        objectName: "file_detail"
        x: root.width - width - 20
        height: 56
        verticalAlignment: Text.AlignVCenter
        text: root.detail
        maximumLineCount: 1
        color: Theme.text_muted

        Accessible.role: Accessible.StaticText
        Accessible.name: root.detail
    }
}
