import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// A wrapping explanation line of the settings page.
T.Label {
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: Theme.font_body
    color: Theme.text_muted

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
