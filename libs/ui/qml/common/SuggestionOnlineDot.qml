import QtQuick
import Zavlink.Ui

// The green online dot on a suggestion's picture, at (29, 29).
Rectangle {
    x: 29
    y: 29
    width: 12
    height: 12
    radius: height / 2
    color: Theme.success
    border.width: 2
    border.color: Theme.surface_card
}
