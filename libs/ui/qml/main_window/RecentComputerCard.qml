pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// One computer connected to before: avatar with its initial and online dot,
// its name, one status line and an arrow. A click puts its target into the
// connect field.
Rectangle {
    id: root

    required property int index
    // A row of recent_connections; the all-empty item when it is missing.
    property var item: ({})
    readonly property string name_text: item.name !== undefined ? item.name : ""
    readonly property string initial: item.initial !== undefined ? item.initial : ""
    readonly property string presence_text: item.presence_text !== undefined ? item.presence_text : ""
    readonly property string target_label: item.target_label !== undefined ? item.target_label : ""
    readonly property string last_connection_text: item.last_connection_text !== undefined ? item.last_connection_text : ""
    readonly property bool online: item.online === true
    readonly property string accessible_label: "Подставить " + name_text

    signal activated

    implicitWidth: 240
    implicitHeight: 64
    color: Theme.surface_card
    border.width: 1
    border.color: area.containsMouse ? Theme.border_hover : Theme.border_subtle
    radius: Theme.radius_175

    Accessible.role: Accessible.Button
    Accessible.name: root.accessible_label
    Accessible.onPressAction: root.activated()

    ClickArea {
        id: area

        objectName: "card_area"
        onClicked: root.activated()
    }

    Rectangle {
        objectName: "avatar"
        x: Theme.space_150
        y: Theme.space_150
        width: 40
        height: 40
        radius: height / 2
        color: Theme.avatar_neutral

        TitleText {
            anchors.centerIn: parent
            text: root.initial
            font.pixelSize: Theme.font_emphasis
        }

        PartLoader {
            objectName: "online_dot"
            active: root.online
            sourceComponent: SuggestionOnlineDot {
            }
        }
    }

    ColumnLayout {
        x: 64
        width: Math.max(0, root.width - 64 - 12 - 16 - 16)
        height: 64
        spacing: 0

        Item {
            Layout.fillHeight: true
        }

        TitleText {
            objectName: "card_name"
            text: root.name_text
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        PartLoader {
            objectName: "presence_line"
            active: root.presence_text !== ""
            visible: active
            Layout.fillWidth: true
            sourceComponent: RecentComputerPresenceLine {
                peer_id: root.target_label
                status_text: root.presence_text
                online: root.online
            }
        }

        PartLoader {
            objectName: "detail_line"
            active: root.presence_text === ""
            visible: active
            Layout.fillWidth: true
            sourceComponent: RecentComputerDetailLine {
                peer_id: root.target_label
                detail_text: root.last_connection_text
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    PathIcon {
        x: root.width - 16 - 16
        y: Theme.space_300
        width: 16
        height: 16
        commands: Icons.arrow_right
        stroke_width: 2
        color: Theme.text_muted
    }
}
