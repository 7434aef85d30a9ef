import QtQuick
import Zavlink.Ui

// The picture before the label of the profile's photo button: a 17-wide
// cell of the 40-high button, the same light colour in every state.
Item {
    objectName: "photo_button_icon"
    implicitWidth: 17
    implicitHeight: 40

    PathIcon {
        objectName: "icon"
        y: 11.5
        width: 17
        height: 17
        color: Theme.text
        commands: Icons.photo
    }
}
