import QtQuick
import Zavlink.Ui

// The product's mark: an amber rounded square with the initial "Z" in dark
// bold type; everything scales with `size`.
Rectangle {
    id: root

    property real size: 30

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    radius: 0.2 * size
    color: Theme.accent

    TitleText {
        objectName: "letter"
        x: (root.size - width) / 2
        y: (root.size - height) / 2
        text: "Z"
        font.pixelSize: 0.63 * root.size
        font.weight: Font.Bold
        color: Theme.on_accent

        Accessible.role: Accessible.StaticText
        Accessible.name: "Z"
    }
}
