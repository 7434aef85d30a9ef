pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The host's session panel: a frameless window on top of everything while
// others see or control this computer. One of three layouts (strip,
// compact, full) fills its dark body; the body's empty parts drag it.
UiWindowRoot {
    id: root

    required property SessionPanelFacade panel

    title: "Zavlink — идёт сеанс"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: panel.panel_width
    height: panel.panel_height
    minimumWidth: panel.panel_width
    maximumWidth: panel.panel_width
    minimumHeight: panel.panel_height
    maximumHeight: panel.panel_height
    color: panel.frame_tick ? Theme.accent_flash : Theme.accent
    font.pixelSize: Theme.font_default

    // The window system's close leaves the panel on screen.
    onClosing: close => {
        close.accepted = false;
    }

    Timer {
        interval: 1000
        running: true
        repeat: true
        onTriggered: root.panel.tick_elapsed()
    }

    Rectangle {
        objectName: "body"
        x: 2
        y: 2
        width: root.panel.panel_width - 4
        height: root.panel.panel_height - 4
        color: Theme.surface_panel

        MouseArea {
            id: drag_surface
            objectName: "drag_surface"
            property point pressed_at
            anchors.fill: parent
            cursorShape: root.panel.dragging ? Qt.ClosedHandCursor : Qt.SizeAllCursor
            onPressed: mouse => {
                pressed_at = Qt.point(mouse.x, mouse.y);
                root.panel.begin_drag();
            }
            onPositionChanged: mouse => {
                if (root.panel.dragging)
                    root.panel.drag_moved(mouse.x - pressed_at.x, mouse.y - pressed_at.y);
            }
            onReleased: root.end_drag()
            onCanceled: root.end_drag()
            onDoubleClicked: root.panel.reset_position()
        }

        PartLoader {
            objectName: "strip"
            active: root.panel.strip_shown
            visible: active
            anchors.fill: parent
            sourceComponent: SessionPanelStrip {
                panel: root.panel
            }
        }
        PartLoader {
            objectName: "compact_layout"
            active: root.panel.compact_shown
            visible: active
            anchors.fill: parent
            sourceComponent: SessionPanelCompact {
                panel: root.panel
            }
        }
        PartLoader {
            objectName: "grip"
            active: root.panel.full_shown
            visible: active
            x: 7
            y: 25
            sourceComponent: PanelGrip {
            }
        }
        PartLoader {
            objectName: "full_layout"
            active: root.panel.full_shown
            visible: active
            anchors.fill: parent
            sourceComponent: SessionPanelFull {
                panel: root.panel
            }
        }
    }

    function end_drag() {
        if (!panel.dragging)
            return;
        panel.dragging = false;
        panel.drag_finished();
    }
}
