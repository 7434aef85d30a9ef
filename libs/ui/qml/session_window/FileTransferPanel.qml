import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The card in place of the picture when the other computer's screen is not
// sent: how files get there, and the buttons to choose files, a folder
// (where the other side takes folders) and to open the received ones.
Item {
    id: root

    required property SessionWindowFacade win

    readonly property real card_width: 520
    // As high as its content; in a lower area as high as the area, the
    // paragraph giving way, but never below the heading and the buttons.
    readonly property real card_min_height: 56 + 48 + 14 + 14 + 44
    readonly property real card_height: Math.max(Math.min(content.implicitHeight + 56, root.win.fit_height), root.card_min_height)
    readonly property string description: {
        if (!root.win.file_transfer_allowed)
            return "На том компьютере передачу файлов не разрешили. Можно переписываться в чате справа.";
        if (root.win.folders_supported)
            return "Перетащите файлы и папки в это окно или выберите их кнопками — после подтверждения на том компьютере они появятся в папке «Загрузки/Zavlink». Вам файлы присылают скрепкой в чате — они придут в вашу папку загрузок, ход виден справа.";
        return "Перетащите файлы в это окно или нажмите «Выбрать файлы» — они появятся на том компьютере в папке «Загрузки/Zavlink». Вам файлы присылают скрепкой в чате — они придут в вашу папку загрузок, ход виден справа.";
    }

    width: root.win.fit_width
    height: root.win.fit_height

    Rectangle {
        objectName: "card"
        x: Math.max((root.win.fit_width - root.card_width) * 0.5, 0)
        y: Math.max((root.win.fit_height - root.card_height) * 0.5, 0)
        width: root.card_width
        height: root.card_height
        color: Theme.surface
        border.width: 1
        border.color: Theme.border_subtle
        radius: Theme.radius_225

        ColumnLayout {
            id: content

            x: 28
            y: 28
            width: root.card_width - 56
            height: root.card_height - 56
            spacing: Theme.space_175

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space_175

                Rectangle {
                    Layout.preferredWidth: 48
                    Layout.preferredHeight: 48
                    Layout.minimumHeight: 48
                    color: Theme.accent_wash
                    radius: Theme.radius_150

                    PathIcon {
                        x: 14
                        y: 14
                        width: 20
                        height: 20
                        color: Theme.accent
                        commands: Icons.folder
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: Theme.space_025

                    TitleText {
                        objectName: "title"
                        Layout.fillWidth: true
                        text: "Передача файлов"
                        font.pixelSize: Theme.font_dialog_title

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    BodyText {
                        objectName: "subtitle"
                        Layout.fillWidth: true
                        text: "Экран того компьютера не передаётся"
                        font.pixelSize: Theme.font_default
                        color: Theme.text_secondary

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            BodyText {
                objectName: "description"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 0
                Layout.preferredHeight: implicitHeight
                clip: true
                elide: Text.ElideRight
                text: root.description
                font.pixelSize: Theme.font_default
                wrapMode: Text.Wrap

                Accessible.role: Accessible.StaticText
                Accessible.name: root.description
            }

            RowLayout {
                objectName: "buttons"
                Layout.fillWidth: true
                spacing: Theme.space_125

                Rectangle {
                    objectName: "pick_files_button"
                    Layout.fillWidth: true
                    Layout.preferredWidth: pick_label.implicitWidth + 40
                    Layout.preferredHeight: 44
                    Layout.minimumHeight: 44
                    radius: Theme.radius_150
                    color: {
                        if (!root.win.file_transfer_allowed)
                            return Theme.accent_disabled;
                        if (pick_area.pressed)
                            return Theme.accent_pressed;
                        return pick_area.containsMouse ? Theme.accent_hover : Theme.accent;
                    }

                    Accessible.role: Accessible.Button
                    Accessible.name: "Выбрать файлы"
                    Accessible.onPressAction: {
                        if (root.win.file_transfer_allowed)
                            root.win.pick_files();
                    }

                    Behavior on color  {
                        ColorAnimation {
                            duration: Theme.duration_press
                        }
                    }

                    MouseArea {
                        id: pick_area

                        objectName: "area"
                        anchors.fill: parent
                        enabled: root.win.file_transfer_allowed
                        hoverEnabled: true
                        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: root.win.pick_files()
                    }
                    TitleText {
                        id: pick_label

                        objectName: "caption"
                        anchors.centerIn: parent
                        text: "Выбрать файлы"
                        color: root.win.file_transfer_allowed ? Theme.on_accent : Theme.accent_disabled_text
                    }
                }
                DialogButton {
                    objectName: "pick_folder_button"
                    visible: root.win.folders_supported
                    Layout.fillWidth: true
                    Layout.preferredWidth: implicitWidth + 40
                    Layout.preferredHeight: 44
                    Layout.minimumHeight: 44
                    text: "Выбрать папку"
                    enabled: root.win.file_transfer_allowed
                    onClicked: root.win.pick_folder()
                }
                DialogButton {
                    objectName: "received_folder_button"
                    Layout.fillWidth: true
                    Layout.preferredWidth: implicitWidth + 40
                    Layout.preferredHeight: 44
                    Layout.minimumHeight: 44
                    text: "Папка с принятыми"
                    onClicked: root.win.open_received_folder()
                }
            }
        }
    }
}
