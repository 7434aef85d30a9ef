import QtQuick
import Zavlink.Ui

// The amber button whose width follows its label (and its optional icon,
// before or after the label): "Новый контакт", "Подключиться", a dialog's
// confirm. A button that is not `active` stays amber at 0.45 and ignores
// the pointer.
Rectangle {
    id: root

    property string label: ""
    property string icon: ""
    property bool icon_after: false
    property real icon_size: 18
    property real icon_stroke: 2.2
    property real padding: 18
    property bool active: true
    readonly property real content_width: caption.implicitWidth + (icon !== "" ? icon_size + 8 : 0)

    signal clicked

    implicitWidth: content_width + 2 * padding
    implicitHeight: 44
    width: implicitWidth
    height: 44
    radius: Theme.radius_125
    opacity: active ? 1 : 0.45
    color: {
        if (!root.active)
            return Theme.accent;
        if (area.pressed)
            return Theme.accent_pressed;
        return area.containsMouse ? Theme.accent_hover : Theme.accent;
    }

    Accessible.role: Accessible.Button
    Accessible.name: root.label
    Accessible.onPressAction: if (root.active)
        root.clicked()

    PathIcon {
        objectName: "icon"
        visible: root.icon !== ""
        x: root.icon_after ? root.padding + caption.implicitWidth + 8 : root.padding
        y: (44 - root.icon_size) / 2
        width: root.icon_size
        height: root.icon_size
        commands: root.icon
        stroke_width: root.icon_stroke
        color: Theme.on_accent
    }

    TitleText {
        id: caption

        objectName: "caption"
        x: root.icon !== "" && !root.icon_after ? root.padding + root.icon_size + 8 : root.padding
        height: 44
        text: root.label
        color: Theme.on_accent
        verticalAlignment: Text.AlignVCenter
    }

    MouseArea {
        id: area

        objectName: "area"
        anchors.fill: parent
        enabled: root.active
        hoverEnabled: true
        cursorShape: root.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.clicked()
    }

    TabStop {
        active: root.active && root.enabled
        onActivated: root.clicked()
    }
}
