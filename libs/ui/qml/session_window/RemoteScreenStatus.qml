import QtQuick
import Zavlink.Ui

// Why the picture is not shown: hidden here, paused or not shown there.
Item {
    id: root

    required property SessionWindowFacade win
    readonly property string title: !win.watch_their_screen ? "Вы скрыли их экран"
                                  : win.remote_screen_state === ShareStatus.Paused ? "Демонстрация на том компьютере на паузе"
                                  : "Экран не показывается"
    readonly property string detail: !win.watch_their_screen
                                     ? "Сеанс продолжается: чат и файлы работают. Включите картинку, когда понадобится."
                                     : win.remote_screen_detail !== "" ? win.remote_screen_detail
                                     : "Картинка вернётся, когда там продолжат показ."

    width: win.fit_width
    height: win.fit_height

    Column {
        width: parent.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        Text {
            objectName: "title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: "#EDEEF0"
        }
        Text {
            objectName: "detail"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.detail
            textFormat: Text.PlainText
            color: "#A0A6AE"
        }
        Loader {
            objectName: "watch_button"
            active: !root.win.watch_their_screen
            width: parent.width
            height: active ? 52 : 0
            sourceComponent: Item {
                height: 52
                AmberButton {
                    x: Math.max(root.win.fit_width - 220, 0) / 2
                    face_width: 220
                    face_height: 52
                    label: "Смотреть их экран"
                    onClicked: {
                        root.win.watch_their_screen = true;
                        root.win.watch_their_screen_toggled(true);
                    }
                }
            }
        }
    }
}
