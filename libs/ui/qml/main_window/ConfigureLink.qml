import QtQuick
import Zavlink.Ui

// The "Настроить" link of a connect-method row; its row decides the colour
// and what a click does.
BodyLabel {
    text: "Настроить"
    verticalAlignment: Text.AlignVCenter
}
