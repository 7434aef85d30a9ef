pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// "ФАЙЛЫ": the session's transfers, sent and received, with their progress,
// and the link to the folder of received files.
SessionSideSection {
    id: root

    required property SessionWindowFacade win

    // Detail and bar colours by state: running, done, failed, waiting.
    function detail_colour(state) {
        if (state === UiStates.FileItemState.Done)
            return Theme.success_text;
        if (state === UiStates.FileItemState.Failed)
            return Theme.error_text;
        if (state === UiStates.FileItemState.Waiting)
            return Theme.accent_text;
        return Theme.text_muted;
    }
    function fill_colour(state) {
        if (state === UiStates.FileItemState.Done)
            return Theme.success;
        if (state === UiStates.FileItemState.Failed)
            return Theme.error;
        return Theme.accent;
    }

    objectName: "received_files"
    caption: "ФАЙЛЫ"
    link_text: "Папка"
    link_label: "Открыть папку с принятыми файлами"
    model: root.win.file_transfers
    onLink_clicked: root.win.open_received_folder()
    delegate: Column {
        id: row

        required property string name
        required property string detail
        required property real progress
        required property int state
        required property int key
        required property bool cancellable

        objectName: "transfer"
        width: 240
        spacing: 3

        Item {
            width: 240
            height: name_text.implicitHeight

            BodyText {
                id: name_text
                objectName: "name"
                width: row.cancellable ? 240 - cancel.width - 8 : 240
                text: row.name
                elide: Text.ElideRight

                Accessible.role: Accessible.StaticText
                Accessible.name: row.name
            }
            // Stops the transfer under way; the row then says so.
            CaptionText {
                id: cancel
                objectName: "cancel"
                x: 240 - width
                height: parent.height
                visible: row.cancellable
                text: "Отменить"
                color: cancel_area.containsMouse ? Theme.accent_hover : Theme.accent
                verticalAlignment: Text.AlignVCenter

                Accessible.role: Accessible.Button
                Accessible.name: "Отменить передачу"
                Accessible.onPressAction: root.win.cancel_transfer(row.key)

                ClickArea {
                    id: cancel_area
                    objectName: "cancel_area"
                    enabled: row.cancellable
                    onClicked: root.win.cancel_transfer(row.key)
                }
            }
        }
        // Whole, on as many lines as it takes: a refusal's reason is read.
        CaptionText {
            objectName: "detail"
            width: 240
            text: row.detail
            color: root.detail_colour(row.state)
            wrapMode: Text.Wrap

            Accessible.role: Accessible.StaticText
            Accessible.name: row.detail
        }
        Rectangle {
            objectName: "track"
            width: 240
            height: 4
            radius: height / 2
            color: Theme.surface_hover

            Rectangle {
                objectName: "fill"
                width: Math.max(0, Math.min(1, row.progress)) * 240
                height: 4
                radius: height / 2
                color: root.fill_colour(row.state)
            }
        }
    }
}
