import QtQuick
import Zavlink.Ui

// The picture is in its own window: say so and offer to bring it back.
Item {
    id: root

    required property SessionWindowFacade win

    width: win.fit_width
    height: win.fit_height

    Column {
        width: parent.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.space_150

        TitleText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Экран — в отдельном окне"
            font.pixelSize: Theme.font_heading
        }
        Item {
            width: parent.width
            height: 52
            AmberButton {
                x: Math.max(root.win.fit_width - 220, 0) / 2
                face_width: 220
                face_height: 52
                label: "Вернуть сюда"
                onClicked: root.win.toggle_screen_window()
            }
        }
    }
}
