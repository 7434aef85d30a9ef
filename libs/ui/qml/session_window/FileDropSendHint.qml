import QtQuick
import Zavlink.Ui

// While files are dragged over the window and a drop sends them (or cannot):
// a dark cover over the area saying what a drop does.
Rectangle {
    id: root

    readonly property color cover_fill: Qt.alpha(Theme.surface_backdrop, 0xD9 / 255)

    required property SessionWindowFacade win

    readonly property bool allowed: root.win.file_transfer_allowed

    width: root.win.fit_width
    height: root.win.fit_height
    color: root.cover_fill
    border.width: 2
    border.color: allowed ? Theme.accent : Theme.error
    radius: Theme.radius_175

    Column {
        anchors.verticalCenter: parent.verticalCenter
        width: root.width
        spacing: Theme.space_100

        TitleText {
            objectName: "title"
            width: root.width
            text: root.allowed ? "Отпустите, чтобы отправить на тот компьютер" : "Передача файлов не разрешена"
            font.pixelSize: Theme.font_heading
            color: root.allowed ? Theme.accent_text : Theme.error_text
            horizontalAlignment: Text.AlignHCenter

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        BodyText {
            objectName: "subtitle"
            width: root.width
            text: {
                if (!root.allowed)
                    return "Попросите разрешить файлы при следующем подключении";
                return root.win.folders_supported ? "Файлы и папки появятся там в «Загрузки/Zavlink» после подтверждения" : "Файлы появятся там в папке «Загрузки/Zavlink»";
            }
            font.pixelSize: Theme.font_default
            color: Theme.text_secondary
            horizontalAlignment: Text.AlignHCenter

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
