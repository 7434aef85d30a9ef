import QtQuick
import Zavlink.Ui

// The small status icon of a contact row; its status block gives path and colour.
Item {
    property alias commands: icon.commands
    property alias color: icon.color

    implicitWidth: 17
    implicitHeight: 44

    PathIcon {
        id: icon

        y: 13.5
        width: 17
        height: 17
    }
}
