pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The trusted devices page (page 6): the switch that lets trusted devices in
// without a question, one card per trusted device, a warning against
// fraud, and how a device becomes trusted.
Column {
    id: root

    property MainWindowFacade main
    readonly property TrustedDevicesPageFacade trusted: root.main ? root.main.trusted : null
    readonly property int device_count: list.count
    readonly property bool wide_steps: root.width >= 700

    spacing: Theme.space_300

    PageHeader {
        width: root.width
        title: "Доверенные устройства"
        subtitle: "Ваши устройства, которые заходят на этот компьютер без подтверждения — например, ноутбук, с которого вы подключаетесь, когда вас нет рядом."
        subtitle_max_width: 680
    }

    SettingsCard {
        width: root.width

        SettingsSwitchRow {
            id: allow_switch

            objectName: "allow_trusted_switch"
            width: parent.width
            title: "Пускать без подтверждения"
            hint: checked ? "Включено. Экран всё равно обводится рамкой, сверху — панель сеанса, а если возьмёте мышь — управление встанет на паузу." : "Выключено. Каждое подключение, даже с доверенного устройства, нужно подтвердить на этом компьютере."
            onToggled: value => {
                root.trusted.allow_trusted = value;
                root.trusted.trusted_setting_toggled(value);
            }

            // A flip writes `checked` itself; the Binding still follows the
            // facade's value afterwards (a plain binding would be broken).
            Binding {
                target: allow_switch
                property: "checked"
                value: root.trusted ? root.trusted.allow_trusted : true
            }
        }
    }

    // Administrator mode exists on Windows hosts only: this part stays
    // absent while the controller says it is unavailable.
    PartLoader {
        objectName: "admin_mode_part"
        active: root.trusted !== null && root.trusted.admin_mode_available
        width: root.width
        sourceComponent: AdminModeBlock {
            admin_setup_pending: root.trusted.admin_mode_waiting
            admin_always: root.trusted.admin_always_devices
            onSet_admin_mode: enabled => root.trusted.admin_mode_toggled(enabled)
            onRevoke_admin_always: key => root.trusted.revoke_admin_always(key)
        }
    }

    Column {
        width: root.width
        spacing: Theme.space_150

        CountedSectionLabel {
            text: "УСТРОЙСТВА"
            count: root.device_count
            count_name: "trusted_count"
        }

        Column {
            objectName: "trusted_list"
            width: root.width
            spacing: Theme.space_150

            Repeater {
                id: list

                model: root.trusted ? root.trusted.trusted_devices : null

                TrustedDeviceRow {
                    width: root.width
                    onRemove_trust: key => root.trusted.remove_trust(key)
                }
            }
        }

        // Out of the column while inactive: a loader keeps the size of the
        // note it dropped, which stood as an empty band under the cards.
        PartLoader {
            objectName: "trusted_empty"
            active: root.device_count === 0
            visible: active
            width: root.width
            sourceComponent: DashedNote {
                text: "Доверенных устройств нет. Каждое подключение нужно будет подтверждать."
            }
        }
    }

    Rectangle {
        objectName: "fraud_warning"
        width: root.width
        height: warning_row.implicitHeight + 32
        radius: Theme.radius_175
        color: Theme.warning_surface
        border.width: 1
        border.color: Theme.accent_border

        RowLayout {
            id: warning_row

            x: Theme.space_250
            y: Theme.space_200
            width: parent.width - 40
            spacing: Theme.space_175

            PathIcon {
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                color: Theme.accent
                commands: Icons.warning
            }

            // Plain texts only: the bold first sentence is its own line.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.space_025

                BodyText {
                    Layout.fillWidth: true
                    text: "Только для своих устройств."
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.font_default
                    font.weight: Font.Bold
                    color: Theme.accent_text_light
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                BodyText {
                    Layout.fillWidth: true
                    text: "Доверенное устройство может зайти на этот компьютер в любой момент. Если кто-то просит добавить его в доверенные — «банк», «служба безопасности», «техподдержка» — это мошенники."
                    wrapMode: Text.WordWrap
                    font.pixelSize: Theme.font_default
                    color: Theme.accent_text_pale
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }

    Rectangle {
        objectName: "how_to_card"
        width: root.width
        height: how_to.implicitHeight + 40
        radius: Theme.radius_200
        color: Theme.surface_card
        border.width: 1
        border.color: Theme.divider
        clip: true

        Column {
            id: how_to

            x: Theme.space_250
            y: Theme.space_250
            width: parent.width - 40
            spacing: Theme.space_200

            TitleText {
                width: parent.width
                text: "Как добавить устройство"
                font.pixelSize: Theme.font_section
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            TrustedStepsGuide {
                objectName: "steps_guide"
                width: parent.width
                wide: root.wide_steps
            }

            Column {
                width: parent.width
                spacing: Theme.space_175

                Divider {
                    width: parent.width
                    height: 1
                }

                BodyText {
                    width: parent.width
                    text: "Добавить доверие можно только здесь, за этим компьютером. С другого компьютера — нельзя."
                    wrapMode: Text.WordWrap
                    color: Theme.text_muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
