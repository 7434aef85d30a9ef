import QtQuick
import Zavlink.Ui
import QtQuick.Layouts

// The head of a question window: the amber icon tile, the caption and the
// big line (wrapped, or one elided line).
RowLayout {
    id: root

    property string icon: ""
    property string caption: ""
    property string line: ""
    property int line_size: Theme.font_heading
    property bool line_wraps: true

    spacing: Theme.space_200

    Rectangle {
        Layout.preferredWidth: 56
        Layout.preferredHeight: 56
        Layout.alignment: Qt.AlignTop
        radius: Theme.radius_200
        color: Theme.accent_wash

        PathIcon {
            objectName: "icon"
            x: 15
            y: 15
            width: 26
            height: 26
            color: Theme.accent
            commands: root.icon
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        spacing: Theme.space_050

        PromptCaption {
            objectName: "caption"
            Layout.fillWidth: true
            text: root.caption
        }

        BodyText {
            objectName: "line"
            Layout.fillWidth: true
            text: root.line
            font.pixelSize: root.line_size
            font.weight: Font.DemiBold
            color: Theme.text
            wrapMode: root.line_wraps ? Text.WordWrap : Text.NoWrap
            elide: root.line_wraps ? Text.ElideNone : Text.ElideRight
            maximumLineCount: root.line_wraps ? 1000 : 1

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
