import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// "Ждём изображение…" centred in a picture window that has no picture yet.
T.Label {
    text: "Ждём изображение…"
    textFormat: Text.PlainText
    color: Theme.text_secondary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
