import QtQuick

// The green online dot on a suggestion's picture, at (29, 29).
Rectangle {
    x: 29
    y: 29
    width: 12
    height: 12
    radius: 6
    color: "#3FCF8E"
    border.width: 2
    border.color: "#131518"
}
