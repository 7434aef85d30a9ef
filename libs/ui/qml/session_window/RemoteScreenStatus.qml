pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// Why the picture is not shown: hidden here, paused or not shown there.
Item {
    id: root

    required property SessionWindowFacade win
    readonly property string title: {
        if (!win.watch_their_screen)
            return "Вы скрыли их экран";
        if (win.remote_screen_state === ShareStatus.Paused)
            return "Демонстрация на том компьютере на паузе";
        return "Экран не показывается";
    }
    readonly property string detail: {
        if (!win.watch_their_screen)
            return "Сеанс продолжается: чат и файлы работают. Включите картинку, когда понадобится.";
        if (win.remote_screen_detail !== "")
            return win.remote_screen_detail;
        return "Картинка вернётся, когда там продолжат показ.";
    }

    width: win.fit_width
    height: win.fit_height

    Column {
        width: parent.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.space_175

        TitleText {
            objectName: "title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            font.pixelSize: Theme.font_heading
        }
        T.Label {
            objectName: "detail"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.detail
            textFormat: Text.PlainText
            color: Theme.text_secondary
        }
        PartLoader {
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
