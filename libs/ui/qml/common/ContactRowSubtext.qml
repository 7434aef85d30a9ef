import QtQuick
import Zavlink.Ui

// The second text of a contact row; its row places it.
BodyText {
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
