pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui
import QtQuick.Layouts
import QtQuick.Templates as T

// A check box with its label; a click anywhere on the row reports the new
// state with `toggled` (the owner of `checked` stores it). With a `facade`,
// a click remote input may have made is ignored.
Item {
    id: root

    property string text: ""
    property bool checked: false
    property QuestionFacade facade: null
    // The tick inside the checked box.
    readonly property color tick_color: Theme.check_row_tick_color

    signal toggled(bool on)

    implicitWidth: 420
    implicitHeight: Math.max(20, label.implicitHeight)

    Accessible.role: Accessible.CheckBox
    Accessible.name: root.text
    Accessible.checkable: true
    Accessible.checked: root.checked

    RowLayout {
        anchors.fill: parent
        spacing: Theme.space_125

        Item {
            Layout.preferredWidth: 20
            Layout.minimumHeight: 20
            Layout.fillHeight: true

            Rectangle {
                objectName: "box"
                y: Math.max(parent.height - 20, 0) / 2
                width: 20
                height: 20
                radius: 5
                color: root.checked ? Theme.accent : "transparent"
                border.width: root.checked ? 0 : 1.5
                border.color: area.containsMouse ? Theme.accent : Theme.border

                PartLoader {
                    objectName: "tick"
                    active: root.checked
                    x: 3
                    y: 3
                    sourceComponent: PathIcon {
                        width: 14
                        height: 14
                        commands: Icons.check
                        color: root.tick_color
                    }
                }
            }
        }

        T.Label {
            id: label

            objectName: "label"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: root.text
            textFormat: Text.PlainText
            color: Theme.text_body
            wrapMode: Text.WordWrap

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    ClickArea {
        id: area

        objectName: "area"
        onClicked: {
            if (root.facade && !root.facade.click_allowed())
                return;
            root.toggled(!root.checked);
        }
    }
}
