import QtQuick
import Zavlink.Ui
import QtQuick.Layouts

// The prompt for an incoming call (prompt_kind other than 1) or for a request
// to control the mouse and keyboard (prompt_kind 1), with a 45-second
// countdown that declines by itself.
QuestionWindow {
    id: root

    required property CallPromptFacade facade
    readonly property bool control: facade.prompt_kind === UiStates.PromptKind.Control

    question: facade
    title: control ? "Zavlink — запрос управления" : "Zavlink — звонок"
    height: 280
    minimumHeight: 280
    maximumHeight: 280

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.space_250
        spacing: Theme.space_175

        QuestionHeader {
            objectName: "header"
            Layout.fillWidth: true
            icon: root.control ? Icons.pointer : Icons.phone
            caption: root.control ? "ПРОСИТ УПРАВЛЕНИЕ МЫШЬЮ И КЛАВИАТУРОЙ" : "ЗВОНИТ ВАМ"
            line: root.facade.peer_name
            line_wraps: false
        }

        BodyText {
            objectName: "explanation"
            Layout.fillWidth: true
            text: {
                if (root.control)
                    return "Разрешите, и он сможет управлять этим компьютером, пока идёт показ экрана. Забрать управление можно в любой момент на панели сеанса; показ при этом продолжится.";
                return "Ответьте, чтобы говорить. Откроется окно звонка: микрофон, громкость, «Начать демонстрацию» и «Завершить звонок».";
            }
            wrapMode: Text.WordWrap

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            Layout.fillHeight: true
        }

        QuestionAnswerRow {
            facade: root.facade
            decline_text: root.control ? "Отказать" : "Отклонить"
            accept_text: root.control ? "Разрешить управление" : "Ответить"
        }
    }
}
