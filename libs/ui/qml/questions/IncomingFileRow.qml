import QtQuick
import Zavlink.Ui
import QtQuick.Layouts
import QtQuick.Templates as T

// One offered file or folder: its icon, its name (elided) and at the right
// its size, or for a folder its file count and size.
Item {
    id: root

    property string name: ""
    property string detail: ""
    property bool is_folder: false

    implicitWidth: 392
    implicitHeight: Math.max(18, name_label.implicitHeight, detail_label.implicitHeight) + 10

    RowLayout {
        x: 0
        y: 5
        width: root.width
        height: root.height - 10
        spacing: Theme.space_125

        Item {
            Layout.preferredWidth: 18
            Layout.fillHeight: true

            PathIcon {
                objectName: "icon"
                y: Math.max(parent.height - 18, 0) / 2
                width: 18
                height: 18
                commands: root.is_folder ? Icons.folder : Icons.file
                color: root.is_folder ? Theme.accent : Theme.text_secondary
            }
        }

        T.Label {
            id: name_label

            objectName: "name"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: root.name
            textFormat: Text.PlainText
            color: Theme.text
            elide: Text.ElideRight

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        CaptionText {
            id: detail_label

            objectName: "detail"
            Layout.alignment: Qt.AlignVCenter
            text: root.detail

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
