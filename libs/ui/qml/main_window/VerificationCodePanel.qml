import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The check code of the pending connection, to compare with the one the
// other computer shows.
Rectangle {
    id: root

    property string code: ""
    property string status_text: ""

    color: Theme.accent_wash
    border.color: Theme.accent_border
    border.width: 1
    radius: Theme.radius_150
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column

        x: Theme.space_200
        y: Theme.space_200
        width: root.width - 32
        spacing: Theme.space_050

        RowLayout {
            spacing: Theme.space_125
            Layout.fillWidth: true

            BodyText {
                text: "Код проверки"
                font.weight: Font.DemiBold
                color: Theme.accent_text
                Layout.fillWidth: true
            }

            ConnectWaitDots {
                objectName: "code_dots"
                Layout.preferredWidth: 31
                Layout.preferredHeight: 8
                Layout.alignment: Qt.AlignVCenter
            }
        }

        MonoText {
            objectName: "verification_code"
            text: root.code
            font.pixelSize: Theme.font_title
            font.weight: Font.DemiBold
            font.letterSpacing: 3
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: "Код проверки " + root.code
        }

        BodyText {
            objectName: "code_status"
            text: root.status_text
            wrapMode: Text.Wrap
            font.pixelSize: Theme.font_default
            Layout.fillWidth: true
        }

        BodyText {
            text: "Собеседник видит такой же код в окне запроса. Если коды разные — пусть нажмёт «Отклонить»."
            wrapMode: Text.Wrap
            color: Theme.text_secondary
            Layout.fillWidth: true
        }
    }
}
