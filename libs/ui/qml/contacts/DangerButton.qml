import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The red button of a destructive step ("Удалить", "Убрать"): as wide as
// its label plus 16 on each side. One that is not `active` stays red at
// 0.45 and ignores the pointer. A button the keyboard reaches holds a
// TabStop (its children go into the button).
Rectangle {
    id: root

    property string label: ""
    property real button_height: 44
    property real font_size: Theme.font_large
    property bool active: true
    property color pressed_color: Theme.error_pressed

    signal clicked

    implicitWidth: caption.implicitWidth + 2 * Theme.space_200
    implicitHeight: button_height
    width: implicitWidth
    height: button_height
    // A layout places the button by these, as the rows that drew it inline
    // did; by the implicit size alone its label lands a fraction of a pixel off.
    Layout.preferredWidth: implicitWidth
    Layout.preferredHeight: button_height
    radius: Theme.radius_125
    opacity: active ? 1 : 0.45
    color: {
        if (area.pressed)
            return root.pressed_color;
        return area.containsMouse && root.active ? Theme.error_hover : Theme.error;
    }

    Accessible.role: Accessible.Button
    Accessible.name: root.label

    TitleText {
        id: caption

        objectName: "caption"
        anchors.centerIn: parent
        text: root.label
        font.pixelSize: root.font_size
        color: Theme.on_error
    }

    ClickArea {
        id: area

        objectName: "area"
        enabled: root.active
        cursorShape: root.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.clicked()
    }
}
