import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zavlink.Ui

// One line of the session panel's choice menus: the choice's name, an
// optional grey detail under it and a check mark on the chosen line (34 high,
// 44 with a detail). Names come from the host's own lists but are shown as
// plain text all the same.
Item {
    id: root

    property string label: ""
    property string detail: ""
    property bool selected: false

    signal clicked()

    implicitHeight: detail === "" ? 34 : 44
    height: implicitHeight

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: 8
        color: root.selected ? "#1AF2B53A" : area.containsMouse ? "#22262C" : "transparent"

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
        x: 10
        width: Math.max(0, root.width - 20)
        height: root.height
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 0

            T.Label {
                objectName: "label"
                Layout.fillWidth: true
                text: root.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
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
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 11
                    color: "#7C838C"

                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.detail
                }
            }
        }

        Loader {
            objectName: "check_part"
            active: root.selected
            visible: active
            Layout.preferredWidth: 15
            Layout.preferredHeight: 15
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: PathIcon {
                width: 15
                height: 15
                commands: "M5 12l5 5 9-10"
                color: "#F2B53A"
            }
        }
    }
}
