import QtQuick
import Zavlink.Ui

// The soft amber ring around a focused input: 3 px, 4 px outside the input on
// every side. Its holder places it at (-4, -4) and gives it the input's size + 8.
Rectangle {
    color: "transparent"
    border.width: 3
    border.color: Theme.focus_ring
    radius: Theme.radius_175
}
