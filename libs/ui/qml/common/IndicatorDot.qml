import QtQuick
import Zavlink.Ui

// One 7-px dot of an indicator row: amber for the current index, grey otherwise.
Rectangle {
    property int index: 0
    property int current: 0

    width: 7
    height: 7
    implicitWidth: 7
    implicitHeight: 7
    radius: height / 2
    color: index === current ? Theme.accent : Theme.text_disabled
}
