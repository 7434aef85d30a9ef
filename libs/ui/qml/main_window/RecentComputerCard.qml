import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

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
    color: "#131518"
    border.width: 1
    border.color: area.containsMouse ? "#3A3F48" : "#22262C"
    radius: 14

    Accessible.role: Accessible.Button
    Accessible.name: root.accessible_label
    Accessible.onPressAction: root.activated()

    MouseArea {
        id: area

        objectName: "card_area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.activated()
    }

    Rectangle {
        objectName: "avatar"
        x: 12
        y: 12
        width: 40
        height: 40
        radius: 20
        color: "#3A3F4A"

        T.Label {
            anchors.centerIn: parent
            text: root.initial
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: "#EDEEF0"
        }

        Loader {
            objectName: "online_dot"
            active: root.online
            x: 29
            y: 29
            sourceComponent: Rectangle {
                width: 12
                height: 12
                radius: 6
                color: "#3FCF8E"
                border.width: 2
                border.color: "#131518"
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

        T.Label {
            objectName: "card_name"
            text: root.name_text
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: "#EDEEF0"
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        Loader {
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

        Loader {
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
        y: 24
        width: 16
        height: 16
        commands: "M5 12h14 M13 6l6 6-6 6"
        stroke_width: 2
        color: "#7C838C"
    }
}
