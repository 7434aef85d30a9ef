import QtQuick
import Zavlink.Ui

// A one-word amber link inside running text; lighter while the pointer is
// over it. It is always clickable while it exists.
BodyText {
    id: root

    property int font_weight: 500
    property string accessible_label: text

    signal clicked

    font.pixelSize: Theme.font_default
    font.weight: font_weight
    color: area.containsMouse ? Theme.accent_text : Theme.accent

    Accessible.name: root.accessible_label

    // The link's button: the toolkit reports every text as static text,
    // whatever role it is given.
    ClickArea {
        id: area

        objectName: "area"
        onClicked: root.clicked()

        Accessible.role: Accessible.Button
        Accessible.name: root.accessible_label
        Accessible.onPressAction: root.clicked()
    }
}
