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

        x: Theme.space_050
        y: 7
        width: root.width - 8
        spacing: Theme.space_150

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.space_025

            T.Label {
                objectName: "title"
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                color: Theme.text

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            CaptionText {
                objectName: "note"
                Layout.fillWidth: true
                text: root.note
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
                radius: height / 2
                color: root.enabled ? (root.checked ? Theme.accent : Theme.surface_pressed) : Theme.surface_raised

                Behavior on color  {
                    ColorAnimation {
                        duration: Theme.duration_question_switch
                        easing.type: Easing.Linear
                    }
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
                    radius: height / 2
                    color: root.enabled ? (root.checked ? Theme.on_accent : Theme.text_body) : Theme.text_disabled

                    Behavior on x  {
                        NumberAnimation {
                            duration: Theme.duration_question_switch
                            easing.type: Easing.Bezier
                            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
                        }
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
        color: Theme.border_subtle
    }
}
