import QtQuick
import Zavlink.Ui
import QtQuick.Layouts
import QtQuick.Templates as T

// The prompt for an incoming call (prompt_kind other than 1) or for a request
// to control the mouse and keyboard (prompt_kind 1), with a 45-second
// countdown that declines by itself.
UiWindowRoot {
    id: root

    required property CallPromptFacade facade
    readonly property bool control: facade.prompt_kind === UiStates.PromptKind.Control

    title: control ? "Zavlink — запрос управления" : "Zavlink — звонок"
    width: 460
    height: 280
    minimumWidth: 460
    maximumWidth: 460
    minimumHeight: 280
    maximumHeight: 280
    flags: Qt.Window | Qt.WindowStaysOnTopHint
    color: "#16181C"
    font.pixelSize: 14

    onClosing: (close) => {
        close.accepted = false;
        facade.close_requested();
    }

    QuestionCountdown {
        facade: root.facade
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        QuestionHeader {
            objectName: "header"
            Layout.fillWidth: true
            icon: root.control ? "M5 3l14 7-6 2-2 6z"
                               : "M22 16.9v3a2 2 0 0 1-2.2 2a19.8 19.8 0 0 1-8.6-3.1a19.5 19.5 0 0 1-6-6a19.8 19.8 0 0 1-3.1-8.7A2 2 0 0 1 4.1 2h3a2 2 0 0 1 2 1.7a12.8 12.8 0 0 0 .7 2.8a2 2 0 0 1-.5 2.1L8.1 9.9a16 16 0 0 0 6 6l1.3-1.3a2 2 0 0 1 2.1-.5a12.8 12.8 0 0 0 2.8.7A2 2 0 0 1 22 16.9z"
            caption: root.control ? "ПРОСИТ УПРАВЛЕНИЕ МЫШЬЮ И КЛАВИАТУРОЙ" : "ЗВОНИТ ВАМ"
            line: root.facade.peer_name
            line_wraps: false
        }

        T.Label {
            objectName: "explanation"
            Layout.fillWidth: true
            text: root.control
                  ? "Разрешите, и он сможет управлять этим компьютером, пока идёт показ экрана. Забрать управление можно в любой момент — кнопкой «Забрать управление»; показ при этом продолжится."
                  : "Ответьте, чтобы говорить. Откроется окно звонка: микрофон, громкость, «Начать демонстрацию» и «Завершить звонок»."
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: "#C9CDD2"
            wrapMode: Text.WordWrap

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            Layout.fillHeight: true
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            spacing: 10

            DialogButton {
                objectName: "decline"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 48
                Layout.alignment: Qt.AlignTop
                text: (root.control ? "Отказать · " : "Отклонить · ") + root.facade.seconds_left + " с"
                onClicked: if (root.facade.click_allowed()) root.facade.decline()
            }

            AcceptButton {
                objectName: "accept"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 52
                Layout.alignment: Qt.AlignTop
                text: root.control ? "Разрешить управление" : "Ответить"
                onClicked: if (root.facade.click_allowed()) root.facade.accept()
            }
        }
    }
}
