import QtQuick
import Zavlink.Ui

// The program's main window: navigation column, page stack and overlays. It
// opens at 1200 × 780 and cannot be made smaller than 980 × 700; everything
// it shows comes from its facade `main`.
UiWindowRoot {
    id: root

    readonly property color repaint_color: Theme.main_window_repaint_color

    required property MainWindowFacade main

    title: "Zavlink"
    width: 1200
    height: 780
    minimumWidth: 980
    minimumHeight: 700
    // One step of blue tells the platform to draw the whole window again.
    color: root.main.redraw_toggle ? root.repaint_color : Theme.surface_window
    font.pixelSize: Theme.font_large

    MainWindowContent {
        objectName: "main_window_content"
        anchors.fill: parent
        main: root.main
    }
}
