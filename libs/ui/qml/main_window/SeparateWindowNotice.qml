import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// While connected: the session runs in its own window.
Rectangle {
    id: root

    property string peer_label: ""

    color: Theme.success_surface
    border.color: Theme.success_border
    border.width: 1
    radius: Theme.radius_150
    implicitHeight: column.implicitHeight + 28

    ColumnLayout {
        id: column

        x: Theme.space_175
        y: Theme.space_175
        width: root.width - 28
        spacing: Theme.space_050

        TitleText {
            objectName: "session_title"
            text: "Идёт сеанс · " + root.peer_label
            wrapMode: Text.Wrap
            color: Theme.success_text
            Layout.fillWidth: true
        }

        BodyText {
            text: "Экран открыт в отдельном окне. Закройте его или нажмите «Отключиться»."
            wrapMode: Text.Wrap
            color: Theme.text_secondary
            Layout.fillWidth: true
        }
    }
}
