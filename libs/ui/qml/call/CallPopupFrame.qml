pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The frame of the call view's pop-ups: a dark card with a spaced-out
// caption and one block under it. Each opening builds a new one, which goes
// when it closes; a click outside or Escape closes it.
T.Popup {
    id: root

    property string caption: ""
    default property alias content: body.data
    // The popup's shadow.
    readonly property color shadow_color: Theme.call_popup_frame_shadow_color

    padding: 0
    modal: false
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    implicitHeight: column.implicitHeight
    onClosed: root.destroy()

    background: Rectangle {
        objectName: "card"
        color: Theme.call_surface
        border.color: Theme.call_border_strong
        border.width: 1
        radius: Theme.radius_175

        // The drop shadow: a dark, softer copy under the card.
        Rectangle {
            z: -1
            x: -4
            y: 6
            width: parent.width + 8
            height: parent.height + 4
            radius: Theme.radius_225
            color: root.shadow_color
            opacity: 0.5
        }
    }

    // qmllint disable deferred-property-id
    contentItem: Column {
        id: column

        topPadding: Theme.space_175
        spacing: Theme.space_100

        CaptionText {
            x: Theme.space_175
            text: root.caption
            font.pixelSize: Theme.font_caption
            font.weight: Font.Bold
            font.letterSpacing: 1
            color: Theme.call_text_secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item {
            id: body

            width: root.width
            implicitHeight: childrenRect.height
            height: implicitHeight
        }
    }
    // qmllint enable deferred-property-id
}
