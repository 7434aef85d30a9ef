import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// The check code of the pending connection, to compare with the one the
// other computer shows.
Rectangle {
    id: root

    property string code: ""
    property string status_text: ""

    color: "#1AF2B53A"
    border.color: "#5A4316"
    border.width: 1
    radius: 12
    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column

        x: 16
        y: 16
        width: root.width - 32
        spacing: 4

        RowLayout {
            spacing: 10
            Layout.fillWidth: true

            T.Label {
                text: "Код проверки"
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: "#FFD27A"
                Layout.fillWidth: true
            }

            ConnectWaitDots {
                objectName: "code_dots"
                Layout.preferredWidth: 31
                Layout.preferredHeight: 8
                Layout.alignment: Qt.AlignVCenter
            }
        }

        T.Label {
            objectName: "verification_code"
            text: root.code
            textFormat: Text.PlainText
            font.family: "JetBrains Mono"
            font.pixelSize: 32
            font.weight: Font.DemiBold
            font.letterSpacing: 3
            color: "#EDEEF0"
            Accessible.role: Accessible.StaticText
            Accessible.name: "Код проверки " + root.code
        }

        T.Label {
            objectName: "code_status"
            text: root.status_text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: "#C9CDD2"
            Layout.fillWidth: true
        }

        T.Label {
            text: "Собеседник видит такой же код в окне запроса. Если коды разные — пусть нажмёт «Отклонить»."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: "#A0A6AE"
            Layout.fillWidth: true
        }
    }
}
