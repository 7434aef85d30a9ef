pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zavlink.Ui

// The session chat window: the brand mark, "Чат сеанса" and the peer's
// name over the session chat panel. Files dragged over it show whether they
// can go to the peer; a drop hands over every path it carried at once.
UiWindowRoot {
    id: root

    required property ChatWindowFacade chat

    title: "Zavlink — чат"
    width: 380
    height: 520
    minimumWidth: 380
    maximumWidth: 380
    minimumHeight: 520
    maximumHeight: 520
    color: Theme.surface_panel
    font.pixelSize: Theme.font_default

    function panel_part(name: string): var {
        for (let i = 0; i < panel.children.length; ++i) {
            const c = panel.children[i];
            if (c.objectName === name)
                return c;
            for (let j = 0; j < c.children.length; ++j) {
                if (c.children[j].objectName === name)
                    return c.children[j];
            }
        }
        return null;
    }

    Connections {
        target: root.chat

        function onScroll_to_end() {
            const list = root.panel_part("message_list");
            if (list)
                list.contentY = Math.max(0, list.contentHeight - list.height);
        }

        function onFocus_message_field() {
            const frame = root.panel_part("field_frame");
            if (!frame)
                return;
            for (let i = 0; i < frame.children.length; ++i) {
                if (frame.children[i].objectName === "message_field")
                    frame.children[i].forceActiveFocus();
            }
        }
    }

    ColumnLayout {
        x: Theme.space_200
        y: Theme.space_200
        width: 348
        height: 520 - 32
        spacing: Theme.space_175

        RowLayout {
            objectName: "header"
            Layout.fillWidth: true
            spacing: Theme.space_150

            BrandMark {
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                Layout.alignment: Qt.AlignVCenter
                size: 30
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: Theme.space_025

                T.Label {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: "Чат сеанса"
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: Theme.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                CaptionText {
                    objectName: "detail"
                    Layout.fillWidth: true
                    text: root.chat.detail_text
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.text_secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Rectangle {
            objectName: "divider"
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }

        SessionChatPanel {
            id: panel

            objectName: "chat_panel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            messages: root.chat.messages
            empty_text: "Здесь появятся сообщения от того, кто подключился."
            can_attach_files: root.chat.files_allowed
            can_attach_folder: root.chat.folders_allowed
            onSend: text => root.chat.send_message(text)
            onAttach_files: root.chat.send_files()
            onAttach_folder: root.chat.send_folders()
        }
    }

    DropArea {
        objectName: "drop_area"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: root.chat.drop_hover = true
        onExited: root.chat.drop_hover = false
        onDropped: drop => {
            root.chat.drop_hover = false;
            if (drop.hasUrls) {
                drop.acceptProposedAction();
                root.chat.files_dropped(drop.urls);
            }
        }
    }

    PartLoader {
        objectName: "drop_hint"
        active: root.chat.drop_hover
        anchors.fill: parent
        sourceComponent: ChatDropHint {
            files_allowed: root.chat.files_allowed
        }
    }
}
