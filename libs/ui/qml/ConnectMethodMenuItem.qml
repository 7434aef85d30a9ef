import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// One row of the connection-method menu.
Rectangle {
    id: root

    property string title: ""
    property string hint: ""
    property string description: ""
    property bool chosen: false

    signal clicked

    implicitHeight: Math.max(56, content.implicitHeight + 18)
    radius: 10
    color: chosen ? "#1AF2B53A" : area.containsMouse ? "#22262C" : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: root.title
    Accessible.checkable: true
    Accessible.checked: root.chosen
    Accessible.onPressAction: root.clicked()

    MouseArea {
        id: area

        objectName: "item_area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    ColumnLayout {
        id: content

        x: 12
        y: 9
        width: root.width - 24
        spacing: 2

        T.Label {
            text: root.title + " — " + root.hint
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            color: root.chosen ? "#FFE7B8" : "#EDEEF0"
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        T.Label {
            text: root.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#A0A6AE"
            Layout.fillWidth: true
        }
    }
}
