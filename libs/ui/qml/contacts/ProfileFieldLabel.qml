import QtQuick
import Zavlink.Ui

// A field's label on the profile page.
BodyText {
    font.weight: Font.Medium
    color: Theme.text_secondary
}
