pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// One status line of the this-computer card: lamp, label, detail and, while
// the feature is off, the "Настроить" link.
Item {
    id: root

    property string label: ""
    property bool lamp_on: false
    property bool show_link: false
    property bool compact: false
    property string detail: ""

    signal link_clicked

    implicitHeight: 36
    implicitWidth: row.implicitWidth

    RowLayout {
        id: row

        anchors.fill: parent
        spacing: Theme.space_125

        Item {
            Layout.preferredWidth: 8
            Layout.fillHeight: true

            Rectangle {
                objectName: "lamp"
                y: Math.max(0, (parent.height - 8) / 2)
                width: 8
                height: 8
                radius: height / 2
                color: root.lamp_on ? Theme.success : Theme.text_disabled
            }
        }

        BodyText {
            text: root.label
            font.pixelSize: Theme.font_default
            color: Theme.text
            Layout.alignment: Qt.AlignVCenter
        }

        PartLoader {
            objectName: "detail_part"
            active: !(root.compact && root.show_link)
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: TextLink {
                objectName: "detail"
                label: root.detail
                separator: root.show_link
                highlight: root.lamp_on
            }
        }

        PartLoader {
            objectName: "link_part"
            active: root.show_link
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: ConfigureLink {
                onClicked: root.link_clicked()
            }
        }

        Item {
            Layout.fillWidth: true
        }
    }
}
