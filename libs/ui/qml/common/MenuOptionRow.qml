pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// One line of a choice menu: the choice's name, an optional grey detail under
// it and a check mark on the chosen line. Names may come from the other
// computer: plain text only. The menus that use it set its measures.
Item {
    id: root

    property string label: ""
    property string detail: ""
    property bool selected: false

    // The menu's measures.
    property real line_height: 34
    property real detail_line_height: 44
    property real corner_radius: Theme.radius_100
    property real inset: Theme.space_125
    property real text_spacing: 0
    property int label_size: Theme.font_body
    property int detail_size: Theme.font_caption
    property bool detail_elided: true
    // A detail too long for its line is set smaller, down to the badge size,
    // rather than cut: it stays whole on its one line.
    property bool detail_fits: false
    property color selected_fill: "transparent"
    property real check_size: 15
    // Whether the mark keeps its place on lines that are not chosen.
    property bool check_keeps_place: false

    signal clicked

    implicitHeight: detail === "" ? line_height : detail_line_height
    height: implicitHeight

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: root.corner_radius
        color: root.selected ? root.selected_fill : area.containsMouse ? Theme.surface_hover : "transparent"

        Accessible.role: Accessible.Button
        Accessible.name: root.label
        Accessible.onPressAction: root.clicked()
    }

    ClickArea {
        id: area

        objectName: "area"
        onClicked: root.clicked()
    }

    RowLayout {
        x: root.inset
        width: Math.max(0, root.width - 2 * root.inset)
        height: root.height
        spacing: Theme.space_125

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: root.text_spacing

            BodyText {
                objectName: "label"
                Layout.fillWidth: true
                text: root.label
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: root.label_size
                color: root.selected ? Theme.accent_text : Theme.text

                Accessible.role: Accessible.StaticText
                Accessible.name: root.label
            }

            PartLoader {
                objectName: "detail_part"
                active: root.detail !== ""
                visible: active
                Layout.fillWidth: true
                sourceComponent: CaptionText {
                    text: root.detail
                    elide: root.detail_elided ? Text.ElideRight : Text.ElideNone
                    maximumLineCount: 1
                    font.pixelSize: root.detail_size
                    fontSizeMode: root.detail_fits ? Text.HorizontalFit : Text.FixedSize
                    minimumPixelSize: Theme.font_badge

                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.detail
                }
            }
        }

        PartLoader {
            objectName: "check_part"
            active: root.selected || root.check_keeps_place
            visible: active
            opacity: root.selected ? 1 : 0
            Layout.preferredWidth: root.check_size
            Layout.preferredHeight: root.check_size
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: PathIcon {
                width: root.check_size
                height: root.check_size
                commands: Icons.check
                color: Theme.accent
            }
        }
    }
}
