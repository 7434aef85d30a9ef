import QtQuick
import QtQuick.Templates as T

// The second text of a contact row; its row places it.
T.Label {
    textFormat: Text.PlainText
    font.pixelSize: 13
    color: "#C9CDD2"

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
