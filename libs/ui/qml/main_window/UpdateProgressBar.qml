import QtQuick
import Zavlink.Ui

// The update's progress: an amber fill over a dark track, the fraction
// clamped so the fill never leaves the track.
Rectangle {
    id: root

    property real progress: 0

    height: 4
    radius: height / 2
    color: Theme.surface_sunken

    Rectangle {
        objectName: "progress_fill"
        width: Math.min(Math.max(root.progress, 0), 1) * root.width
        height: 4
        radius: height / 2
        color: Theme.accent
    }
}
