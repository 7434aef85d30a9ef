import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// One trusted device: its name, ID, last activity and rights, and the
// two-step removal of its trust. The confirmation belongs to the card, and
// closes when the card is given another device.
Rectangle {
    id: root

    required property string device_id
    required property string key_hex
    required property string activity_text
    required property string name
    required property bool allow_control
    required property bool allow_clipboard
    required property bool allow_files
    property bool confirming: false

    signal remove_trust(string key_hex)

    onKey_hexChanged: root.close_question()

    function close_question() {
        const keyed = question.has_keys();
        root.confirming = false;
        if (keyed)
            remove_block.take_keys();
    }

    implicitHeight: content.implicitHeight + 36
    radius: Theme.radius_200
    color: Theme.surface_card
    border.width: 1
    border.color: Theme.divider
    clip: true

    ColumnLayout {
        id: content

        x: Theme.space_250
        y: Theme.space_225
        width: root.width - 40
        spacing: Theme.space_150

        RowLayout {
            id: main_line

            Layout.fillWidth: true
            spacing: Theme.space_200

            Rectangle {
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                Layout.alignment: Qt.AlignVCenter
                radius: Theme.radius_150
                color: Theme.success_tile

                PathIcon {
                    x: Theme.space_150
                    y: Theme.space_150
                    width: 20
                    height: 20
                    color: Theme.success_text_pale
                    commands: Icons.trusted
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: Theme.space_075

                // The name keeps its whole width while the line has room (the
                // ID stays beside it); the activity takes what is left.
                Row {
                    id: first_line

                    readonly property real id_room: id_label.visible ? id_label.implicitWidth + spacing : 0
                    readonly property real name_room: name_label.visible ? name_label.width + spacing : 0

                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    spacing: Theme.space_125

                    TitleText {
                        id: name_label

                        objectName: "device_name"
                        visible: root.name !== ""
                        width: Math.min(implicitWidth, Math.max(0, first_line.width - first_line.id_room))
                        text: root.name
                        elide: Text.ElideRight
                        font.pixelSize: Theme.font_emphasis
                        Accessible.role: Accessible.StaticText
                        Accessible.name: root.name
                    }

                    MonoText {
                        id: id_label

                        objectName: "device_id"
                        visible: root.device_id !== ""
                        anchors.baseline: name_label.baseline
                        text: root.device_id
                        font.pixelSize: Theme.font_body
                    }

                    BodyText {
                        objectName: "device_activity"
                        visible: root.activity_text !== ""
                        anchors.baseline: name_label.baseline
                        width: Math.max(0, first_line.width - first_line.name_room - first_line.id_room)
                        // The separator only after a name or an ID.
                        text: (name_label.visible || id_label.visible ? "· " : "") + root.activity_text
                        elide: Text.ElideRight
                        color: Theme.text_muted
                    }
                }

                Row {
                    objectName: "rights"
                    spacing: Theme.space_075

                    TextChip {
                        text: "экран"
                    }

                    TextChip {
                        visible: root.allow_control
                        text: "управление"
                    }

                    TextChip {
                        visible: root.allow_clipboard
                        text: "буфер"
                    }

                    TextChip {
                        visible: root.allow_files
                        text: "файлы"
                    }
                }
            }

            RemoveTrustBlock {
                id: remove_block

                objectName: "remove_trust_block"
                visible: !root.confirming
                Layout.fillHeight: true
                onClicked: {
                    const keyed = remove_block.has_keys;
                    root.confirming = true;
                    if (keyed)
                        question.take_keys();
                }
            }
        }

        // The keyboard goes from the button into its question and back, so
        // a keyboard user keeps the place on the page.
        RemoveTrustConfirm {
            id: question

            objectName: "remove_trust_confirm"
            visible: root.confirming
            Layout.fillWidth: true
            onCancel: root.close_question()
            onConfirm: {
                const key = root.key_hex;
                root.close_question();
                root.remove_trust(key);
            }
        }
    }
}
