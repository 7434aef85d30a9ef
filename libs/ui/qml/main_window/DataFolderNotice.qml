import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// A band across the top of the page area while the data folder refuses
// writes: what is not kept, and `text`, which names the folder and why.
Rectangle {
    id: root

    property string text: ""

    color: Theme.warning_surface
    implicitHeight: column.implicitHeight + 2 * Theme.space_150

    Rectangle {
        objectName: "data_folder_notice_edge"
        y: root.height - 1
        width: root.width
        height: 1
        color: Theme.warning_border
    }

    ColumnLayout {
        id: column

        x: Theme.space_300
        y: Theme.space_150
        width: root.width - 2 * Theme.space_300
        spacing: Theme.space_050

        TitleText {
            objectName: "data_folder_notice_title"
            text: "Изменения и сообщения не сохраняются"
            color: Theme.warning
            wrapMode: Text.Wrap
            Layout.fillWidth: true

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        BodyText {
            objectName: "data_folder_notice_text"
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.text_secondary
            Layout.fillWidth: true

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
