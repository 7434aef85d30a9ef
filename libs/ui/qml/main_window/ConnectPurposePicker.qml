pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui
import QtQuick.Layouts

// "Что нужно": what the next connection is for. The choice lives in the
// main window's three flags, so it survives the picker.
ColumnLayout {
    id: root

    property MainWindowFacade main
    readonly property int purpose: main ? main.connect_purpose : UiStates.ConnectPurpose.Control
    // One tile per UiStates.ConnectPurpose, in its order.
    readonly property var options: [{
            "label": "Управление",
            "commands": Icons.pointer,
            "description": "Видите экран и управляете мышью и клавиатурой."
        }, {
            "label": "Просмотр",
            "commands": Icons.eye,
            "description": "Только смотрите на экран, без управления."
        }, {
            "label": "Звонок",
            "commands": Icons.phone,
            "description": "Голосовой звонок без доступа к экрану."
        }, {
            "label": "Файлы",
            "commands": Icons.file,
            "description": "Только передача файлов."
        }]

    spacing: Theme.space_100

    // Writes all three flags, so exactly one purpose is chosen.
    function choose(p) {
        main.purpose_watch = p === UiStates.ConnectPurpose.Watch;
        main.purpose_call = p === UiStates.ConnectPurpose.Call;
        main.purpose_files = p === UiStates.ConnectPurpose.Files;
    }

    BodyText {
        text: "Что нужно"
        color: Theme.text_secondary
        Layout.fillWidth: true
    }

    RowLayout {
        spacing: Theme.space_100
        Layout.fillWidth: true

        Repeater {
            model: root.options

            ConnectPurposeOption {
                required property int index
                required property var modelData

                objectName: "purpose_" + index
                purpose: index
                chosen: root.purpose
                label: modelData.label
                commands: modelData.commands
                Layout.fillWidth: true
                Layout.minimumWidth: 60
                Layout.preferredWidth: 60
                Layout.preferredHeight: 68
                onClicked: root.choose(index)
            }
        }
    }

    BodyText {
        objectName: "purpose_description"
        text: root.options[root.purpose >= UiStates.ConnectPurpose.Control && root.purpose < UiStates.ConnectPurpose.Files ? root.purpose : UiStates.ConnectPurpose.Files].description
        wrapMode: Text.Wrap
        color: Theme.text_muted
        Layout.fillWidth: true
    }
}
