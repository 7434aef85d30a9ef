import QtQuick
import Zavlink.Ui

// The 210 × 40 amber request button of the control and view-only cards,
// placed 6 px down in its 52-px row.
Item {
    id: root

    property string label: ""

    signal clicked

    implicitWidth: 210
    implicitHeight: 52

    AmberButton {
        objectName: "button"
        y: 6
        label: root.label
        onClicked: root.clicked()
    }
}
