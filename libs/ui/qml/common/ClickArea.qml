import QtQuick

// The pointer's area of something that can be clicked: fills its parent,
// follows the pointer for the hover look, shows the hand.
MouseArea {
    anchors.fill: parent
    hoverEnabled: true
    cursorShape: Qt.PointingHandCursor
}
