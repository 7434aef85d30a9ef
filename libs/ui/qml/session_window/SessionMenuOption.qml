import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zavlink.Ui

// One line of the session window's monitor, quality and frame-rate menus (40
// high, 54 with a detail). The check mark keeps its place and only shows on
// the chosen line. Monitor names come from the other computer: plain text only.
Item {
    id: root

    property string label: ""
    property string detail: ""
    property bool selected: false

    signal clicked()

    implicitHeight: detail === "" ? 40 : 54
    height: implicitHeight

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: 10
        color: area.containsMouse ? "#22262C" : "transparent"

        Accessible.role: Accessible.Button
        Accessible.name: root.label
        Accessible.onPressAction: root.clicked()
    }

    MouseArea {
        id: area

        objectName: "area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    RowLayout {
        x: 12
        width: Math.max(0, root.width - 24)
        height: root.height
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            T.Label {
                objectName: "label"
                Layout.fillWidth: true
                text: root.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: root.selected ? "#FFD27A" : "#EDEEF0"

                Accessible.role: Accessible.StaticText
                Accessible.name: root.label
            }

            Loader {
                objectName: "detail_part"
                active: root.detail !== ""
                visible: active
                Layout.fillWidth: true
                sourceComponent: T.Label {
                    text: root.detail
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    font.pixelSize: 12
                    color: "#7C838C"

                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.detail
                }
            }
        }

        PathIcon {
            objectName: "check"
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Layout.alignment: Qt.AlignVCenter
            commands: "M5 12l5 5 9-10"
            color: "#F2B53A"
            opacity: root.selected ? 1 : 0
        }
    }
}
