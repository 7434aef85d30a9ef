import QtQuick
import Zavlink.Ui

// A section's label with the count of its entries beside it.
Row {
    id: root

    property alias text: label.text
    property int count: 0
    // The count pill's objectName.
    property string count_name: ""

    spacing: Theme.space_100

    SectionLabel {
        id: label

        anchors.verticalCenter: parent.verticalCenter
    }

    CountPill {
        objectName: root.count_name
        anchors.verticalCenter: parent.verticalCenter
        text: String(root.count)
    }
}
