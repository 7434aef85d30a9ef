import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The session panel's chip: 32 high, an optional 15 × 15 line icon and an
// optional caption; amber while highlighted, a wash while its drop-down is
// open, half-transparent and inert while unavailable. Its width follows the
// caption: 34 for an icon alone, caption + 42 with an icon, + 24 without.
Item {
    id: root

    property string icon: ""
    property string text: ""
    property string accessible_label: text
    property bool highlighted: false
    property bool highlight_fill: false
    property bool unavailable: false
    // The red end and disconnect chips.
    property bool danger: false
    readonly property bool icon_shown: icon !== ""
    readonly property real caption_width: caption.implicitWidth
    readonly property bool hovered: touch.containsMouse && !unavailable

    signal clicked

    implicitWidth: text === "" ? (icon_shown ? 34 : 24) : Math.ceil(caption_width) + (icon_shown ? 42 : 24)
    implicitHeight: 32
    Layout.preferredWidth: implicitWidth
    Layout.minimumWidth: implicitWidth
    Layout.maximumWidth: implicitWidth
    Layout.preferredHeight: 32
    Layout.alignment: Qt.AlignVCenter
    opacity: unavailable ? 0.5 : 1.0

    Rectangle {
        id: chip
        objectName: "chip"
        anchors.fill: parent
        radius: Theme.radius_100
        border.width: 1
        border.color: root.danger ? Theme.error : root.highlighted ? Theme.accent : Theme.border
        color: {
            if (root.danger)
                return root.hovered ? Theme.error_hover : Theme.error;
            if (root.highlight_fill)
                return Theme.accent_wash;
            return root.hovered ? Theme.surface_raised : "transparent";
        }
        Accessible.role: Accessible.Button
        Accessible.name: root.accessible_label

        MouseArea {
            id: touch
            objectName: "touch"
            anchors.fill: parent
            enabled: !root.unavailable
            hoverEnabled: true
            cursorShape: root.unavailable ? Qt.ArrowCursor : Qt.PointingHandCursor
            onClicked: root.clicked()
        }

        Row {
            anchors.centerIn: parent
            spacing: root.text === "" ? 0 : 6

            PathIcon {
                objectName: "icon"
                visible: root.icon_shown
                y: 8.5
                width: root.icon_shown ? 15 : 0
                height: 15
                commands: root.icon
                color: root.danger ? Theme.text : root.highlighted ? Theme.accent : Theme.text_body
            }

            BodyText {
                id: caption
                objectName: "caption"
                // A chip its row narrowed cuts its caption.
                width: Math.min(implicitWidth, root.width - (root.icon_shown ? 42 : 24))
                elide: Text.ElideRight
                height: 32
                text: root.text
                verticalAlignment: Text.AlignVCenter
                font.weight: root.danger ? Font.DemiBold : Font.Normal
                color: root.danger ? Theme.text : root.highlighted ? Theme.accent_text : Theme.text_body
                Accessible.role: Accessible.StaticText
                Accessible.name: root.text
            }
        }
    }

    // An icon alone is named in a tip while the pointer is on it.
    Loader {
        objectName: "tip_part"
        active: root.hovered && root.text === "" && root.accessible_label !== ""
        sourceComponent: tip_component
        onLoaded: {
            item.text = Qt.binding(() => root.accessible_label);
            item.anchor = root;
        }
    }
    Component {
        id: tip_component

        PanelChipTip {
        }
    }
}
