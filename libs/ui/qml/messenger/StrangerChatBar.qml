import QtQuick
import Zavlink.Ui

// The amber strip over a message request: the person is no contact, staff
// never write first; accept, block or report.
Rectangle {
    id: root

    property bool group: false

    signal accept_clicked
    signal block_clicked
    signal report_clicked

    implicitHeight: 16 + Math.max(20, texts.implicitHeight) + 10 + 36 + 16
    color: Theme.warning_surface

    Rectangle {
        y: root.height - 1
        width: root.width
        height: 1
        color: Theme.accent_border
    }

    PathIcon {
        x: 24
        y: 16
        width: 20
        height: 20
        stroke_width: 1.9
        color: Theme.accent
        commands: Icons.warning
    }

    Column {
        id: texts

        x: 56
        y: Theme.space_200
        width: Math.max(0, root.width - 48 - 32)
        spacing: Theme.space_050

        BodyText {
            objectName: "stranger_title"
            width: parent.width
            wrapMode: Text.WordWrap
            text: root.group ? "Вас добавили в группу, а этого человека нет в ваших контактах." : "Этого человека нет в ваших контактах."
            font.pixelSize: Theme.font_default
            font.weight: Font.DemiBold
            color: Theme.accent_text_light

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        BodyText {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Сотрудники Zavlink никогда не пишут первыми и не просят коды проверки, пароли, данные карт или подключение к вашему компьютеру. Не называйте их никому."
            font.pixelSize: Theme.font_default
            color: Theme.accent_text_pale

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Row {
        x: 56
        y: 16 + Math.max(20, texts.implicitHeight) + 10
        height: 36
        spacing: Theme.space_100

        StrangerBarButton {
            objectName: "accept_button"
            label: "Принять"
            icon: Icons.check
            primary: true
            onClicked: root.accept_clicked()
        }

        StrangerBarButton {
            objectName: "block_button"
            label: "Заблокировать"
            icon: Icons.chat_block
            onClicked: root.block_clicked()
        }

        StrangerBarButton {
            objectName: "report_button"
            label: "Пожаловаться"
            icon: Icons.chat_report
            onClicked: root.report_clicked()
        }
    }
}
