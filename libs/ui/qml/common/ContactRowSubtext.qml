import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The second text of a contact row; its row places it.
T.Label {
    textFormat: Text.PlainText
    font.pixelSize: Theme.font_body
    color: Theme.text_body

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
