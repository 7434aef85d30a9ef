import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// A rounded note beside the sign-in form: a lock (info) or a warning sign,
// an optional title and a text.
Rectangle {
    id: root

    property string text: ""
    property string title: ""
    property bool warning: false

    implicitHeight: column.implicitHeight + 32
    radius: Theme.radius_150
    color: root.warning ? Theme.warning_surface : Theme.surface
    border.width: 1
    border.color: root.warning ? Theme.accent_border : Theme.border_subtle

    RowLayout {
        id: column

        x: Theme.space_200
        y: Theme.space_200
        width: root.width - 32
        spacing: Theme.space_125

        PathIcon {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Layout.alignment: Qt.AlignTop
            color: root.warning ? Theme.accent : Theme.text_secondary
            commands: root.warning ? Icons.warning : Icons.lock
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.space_050

            BodyText {
                visible: root.title !== ""
                Layout.fillWidth: true
                text: root.title
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.font_default
                font.weight: Font.DemiBold
                color: root.warning ? Theme.accent_text_pale : Theme.text
            }

            BodyText {
                Layout.fillWidth: true
                text: root.text
                wrapMode: Text.WordWrap
                color: Theme.text_secondary
            }
        }
    }
}
