import QtQuick
import Zavlink.Ui

// The update dialog: offers a new version and follows its download and
// installation. It covers the window and takes every pointer event.
// Until the dialog is built it shows its backdrop only.
Item {
    id: root

    property MainWindowFacade main

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim

        MouseArea {
            anchors.fill: parent
        }
    }
}
