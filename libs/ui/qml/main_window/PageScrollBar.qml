import QtQuick
import Zavlink.Ui

// The overlay scroll bar of a page: an 8-px track 3 px from the right edge and
// 4 px from the top and bottom, a 6-px thumb at least 36 long. A click on the
// track pages by 90 % of the visible height; the thumb drags the content.
Item {
    id: root

    // The track under the pointer, and the thumb under it and held.
    readonly property color track_hover: Theme.page_scroll_bar_track_hover
    readonly property color thumb_hover: Theme.page_scroll_bar_thumb_hover
    readonly property color thumb_pressed: Theme.page_scroll_bar_thumb_pressed

    required property Flickable area

    // The track or the thumb moved the content to position: 0 at the top,
    // negative below it, as content_offset.
    signal moved(real position)

    readonly property real track_length: Math.max(0, height - 8)
    readonly property real visible_height: area.height
    // Where the scrolled content starts and how long it is: a list's
    // origin moves as it measures the rows above the ones it made, and its
    // margins scroll too (a page's column starts at 0 without margins).
    readonly property real content_start: area.originY - area.topMargin
    readonly property real content_height: area.contentHeight + area.topMargin + area.bottomMargin
    // 0 at the top, negative when scrolled down.
    readonly property real content_offset: -(area.contentY - content_start)
    readonly property real thumb_length: UiScroll.thumb_length(track_length, visible_height, content_height)
    readonly property real scroll_range: content_height - visible_height
    readonly property real thumb_offset: UiScroll.thumb_offset(track_length, thumb_length, scroll_range, content_offset)

    function set_offset(offset) {
        root.area.contentY = root.content_start - offset;
        root.moved(offset);
    }

    Rectangle {
        id: track

        objectName: "track"
        x: root.width - 11
        y: Theme.space_050
        width: 8
        height: root.track_length
        radius: width / 2
        color: thumb_area.pressed || track_area.containsMouse || thumb_area.containsMouse ? root.track_hover : "transparent"

        ClickArea {
            id: track_area

            objectName: "track_area"
            onClicked: mouse => root.set_offset(UiScroll.page_click(mouse.y, root.thumb_offset, root.thumb_length, root.content_offset, root.visible_height, root.content_height))
        }

        Rectangle {
            objectName: "thumb"
            x: 1
            y: root.thumb_offset
            width: 6
            height: root.thumb_length
            radius: width / 2
            color: thumb_area.pressed ? root.thumb_pressed : thumb_area.containsMouse ? root.thumb_hover : Theme.scroll_thumb

            ClickArea {
                id: thumb_area

                property real press_y: 0

                objectName: "thumb_area"
                onPressed: mouse => press_y = mouse.y
                onPositionChanged: mouse => {
                    if (pressed && root.thumb_length < root.track_length)
                        root.set_offset(UiScroll.drag_offset(root.track_length, root.thumb_length, root.scroll_range, root.thumb_offset, mouse.y - press_y));
                }
            }
        }
    }
}
