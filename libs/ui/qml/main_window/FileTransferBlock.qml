pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// One card of the file-transfer guide: an icon tile, a title and numbered steps.
Rectangle {
    id: root

    property string title: ""
    property string icon: ""
    property color icon_color: Theme.text
    property color tile_color: Theme.surface_raised
    property var steps: []

    implicitHeight: content.implicitHeight + 40
    radius: Theme.radius_200
    color: Theme.surface_card
    border.width: 1
    border.color: Theme.divider
    clip: true

    ColumnLayout {
        id: content

        x: Theme.space_250
        y: Theme.space_250
        width: root.width - 40
        spacing: Theme.space_175

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space_150

            Rectangle {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                radius: Theme.radius_125
                color: root.tile_color

                PathIcon {
                    x: 9
                    y: 9
                    width: 18
                    height: 18
                    stroke_width: 2
                    color: root.icon_color
                    commands: root.icon
                }
            }

            TitleText {
                Layout.fillWidth: true
                text: root.title
                font.pixelSize: Theme.font_section
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.space_100

            Repeater {
                model: root.steps

                RowLayout {
                    id: step

                    required property string modelData
                    required property int index

                    Layout.fillWidth: true
                    spacing: Theme.space_075

                    BodyText {
                        Layout.preferredWidth: 14
                        Layout.alignment: Qt.AlignTop
                        horizontalAlignment: Text.AlignRight
                        text: (step.index + 1) + "."
                        font.pixelSize: Theme.font_default
                    }

                    BodyText {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        text: step.modelData
                        wrapMode: Text.WordWrap
                        font.pixelSize: Theme.font_default
                    }
                }
            }
        }
    }
}
