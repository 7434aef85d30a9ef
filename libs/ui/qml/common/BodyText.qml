import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// Running text: 13 px in the body colour. A block that differs sets only
// what differs.
T.Label {
    textFormat: Text.PlainText
    font.family: Theme.family_sans
    font.pixelSize: Theme.font_body
    color: Theme.text_body
}
