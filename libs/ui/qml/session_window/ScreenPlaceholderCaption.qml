import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The caption in the middle of the empty screen area before the first picture.
Item {
    id: root

    required property SessionWindowFacade win

    width: win.fit_width
    height: win.fit_height

    T.Label {
        objectName: "text"
        width: parent.width
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: root.win.screen_placeholder_text
        textFormat: Text.PlainText
        color: Theme.text_secondary
    }
}
