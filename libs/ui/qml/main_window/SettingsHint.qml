import QtQuick
import Zavlink.Ui

// A wrapping explanation line of the settings page.
BodyText {
    wrapMode: Text.Wrap
    color: Theme.text_muted

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
