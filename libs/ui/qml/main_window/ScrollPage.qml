pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The frame of a scrolling page: a scroll area over the whole page holding
// the page column (40 above, 48 below, `side_padding` left and right, at most
// `max_column_width` wide, kept to the left), and the page's scroll bar while
// the content is taller than the page by more than a pixel.
Item {
    id: root

    property real max_column_width: 1040
    property real side_padding: 48
    property real spacing: 24
    readonly property real column_width: Math.max(0, Math.min(max_column_width, width - 2 * side_padding))
    readonly property alias flickable: area
    readonly property bool scrollable: area.contentHeight > area.height + 1
    default property alias content: column.data

    clip: true

    // What the Tab key reaches is scrolled into sight, 16 px clear of the edges.
    function reveal(item) {
        if (!root.visible || !item || !root.scrollable)
            return;
        let inside = false;
        for (let at = item.parent; at; at = at.parent) {
            if (at === column) {
                inside = true;
                break;
            }
        }
        if (!inside)
            return;
        const top = item.mapToItem(area.contentItem, 0, 0).y - 16;
        const bottom = top + item.height + 32;
        const limit = area.contentHeight - area.height;
        if (top < area.contentY)
            area.contentY = Math.max(0, top);
        else if (bottom > area.contentY + area.height)
            area.contentY = Math.min(limit, bottom - area.height);
    }

    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            root.reveal(root.Window.activeFocusItem);
        }
    }

    Flickable {
        id: area

        objectName: "scroll_area"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 40 + 48)
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick

        Column {
            id: column

            objectName: "page_column"
            x: root.side_padding
            y: 40
            width: root.column_width
            spacing: root.spacing
        }
    }

    PartLoader {
        objectName: "scroll_bar_part"
        active: root.scrollable
        anchors.fill: parent
        sourceComponent: PageScrollBar {
            area: root.flickable
        }
    }
}
