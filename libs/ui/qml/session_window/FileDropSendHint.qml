import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// While files are dragged over the window and a drop sends them (or cannot):
// a dark cover over the area saying what a drop does.
Rectangle {
    id: root

    required property SessionWindowFacade win

    readonly property bool allowed: root.win.file_transfer_allowed

    width: root.win.fit_width
    height: root.win.fit_height
    color: Theme.drop_cover
    border.width: 2
    border.color: allowed ? Theme.accent : Theme.danger
    radius: Theme.radius_panel

    Column {
        anchors.verticalCenter: parent.verticalCenter
        width: root.width
        spacing: 8

        T.Label {
            objectName: "title"
            width: root.width
            text: root.allowed ? "Отпустите, чтобы отправить на тот компьютер" : "Передача файлов не разрешена"
            textFormat: Text.PlainText
            font.pixelSize: Theme.font_heading
            font.weight: Font.DemiBold
            color: root.allowed ? Theme.accent_text : Theme.error_text
            horizontalAlignment: Text.AlignHCenter

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        T.Label {
            objectName: "subtitle"
            width: root.width
            text: {
                if (!root.allowed)
                    return "Попросите разрешить файлы при следующем подключении";
                return root.win.folders_supported ? "Файлы и папки появятся там в «Загрузки/Zavlink» после подтверждения" : "Файлы появятся там в папке «Загрузки/Zavlink»";
            }
            textFormat: Text.PlainText
            font.pixelSize: Theme.font_default
            color: Theme.text_secondary
            horizontalAlignment: Text.AlignHCenter

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
