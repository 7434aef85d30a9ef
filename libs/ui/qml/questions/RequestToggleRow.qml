import QtQuick
import Zavlink.Ui
import QtQuick.Layouts
import QtQuick.Templates as T

// A right with a switch: title, grey note, switch and a divider under it.
// A click on an enabled switch reports the new state with `toggled`; the
// owner of `checked` stores it. With a `facade`, a click remote input may
// have made is ignored.
Item {
    id: root

    property string title: ""
    property string note: ""
    property bool checked: false
    property QuestionFacade facade: null

    signal toggled(bool on)

    implicitWidth: 420
    implicitHeight: content.implicitHeight + 14 + 1

    RowLayout {
        id: content

        x: 4
        y: 7
        width: root.width - 8
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            T.Label {
                objectName: "title"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                color: "#EDEEF0"

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            T.Label {
                objectName: "note"
                Layout.fillWidth: true
                text: root.note
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#7C838C"
                wrapMode: Text.WordWrap

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Item {
            Layout.preferredWidth: 40
            Layout.minimumHeight: 22
            Layout.preferredHeight: 22
            Layout.fillHeight: true

            Rectangle {
                id: track

                objectName: "track"
                y: Math.max(0, parent.height - 22) / 2
                width: 40
                height: 22
                radius: 11
                color: root.enabled ? (root.checked ? "#F2B53A" : "#2A2E35") : "#1E2126"

                Behavior on color {
                    ColorAnimation { duration: 120; easing.type: Easing.Linear }
                }

                Accessible.role: Accessible.CheckBox
                Accessible.checkable: true
                Accessible.checked: root.checked

                Rectangle {
                    objectName: "knob"
                    x: root.checked ? 21 : 3
                    y: 3
                    width: 16
                    height: 16
                    radius: 8
                    color: root.enabled ? (root.checked ? "#1A1405" : "#C9CDD2") : "#4A5058"

                    Behavior on x {
                        NumberAnimation { duration: 120; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
                    }
                }

                MouseArea {
                    objectName: "area"
                    anchors.fill: parent
                    enabled: root.enabled
                    cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: {
                        if (root.facade && !root.facade.click_allowed())
                            return;
                        root.toggled(!root.checked);
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: "#22262C"
    }
}
