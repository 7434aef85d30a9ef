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
        spacing: 10

        Item {
            Layout.preferredWidth: 18
            Layout.fillHeight: true

            PathIcon {
                objectName: "icon"
                y: Math.max(parent.height - 18, 0) / 2
                width: 18
                height: 18
                commands: root.is_folder ? "M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"
                                         : "M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z M14 3v6h6"
                color: root.is_folder ? "#F2B53A" : "#A0A6AE"
            }
        }

        T.Label {
            id: name_label

            objectName: "name"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: root.name
            textFormat: Text.PlainText
            color: "#EDEEF0"
            elide: Text.ElideRight

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        T.Label {
            id: detail_label

            objectName: "detail"
            Layout.alignment: Qt.AlignVCenter
            text: root.detail
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#7C838C"

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
