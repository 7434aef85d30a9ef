import QtQuick
import Zavlink.Ui

// The call screen that takes the home page's place while a call is placed or
// running. Until the call screen is built it shows an empty stage.
Rectangle {
    id: root

    property MainWindowFacade main

    color: Theme.screen_background
}
