pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The panel's smallest layout (420 × 52): grip, mark, a one-word state and
// the time, the chips that apply now, "Больше кнопок" and the red chip.
Item {
    id: root

    required property SessionPanelFacade panel

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.space_100
        anchors.rightMargin: Theme.space_100
        spacing: Theme.space_075

        PanelGrip {
            Layout.alignment: Qt.AlignVCenter
        }
        BrandMark {
            size: 22
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 0

            CaptionText {
                objectName: "strip_state"
                Layout.fillWidth: true
                text: root.panel.strip_state
                elide: Text.ElideRight
                font.weight: Font.DemiBold
                color: root.panel.controlled_now ? Theme.accent_text : Theme.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            MonoText {
                objectName: "strip_time"
                Layout.fillWidth: true
                text: root.panel.clock_text
                font.pixelSize: Theme.font_badge
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        PanelChipSlot {
            objectName: "strip_protect_mark"
            active: root.panel.protection_on
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: PathIcon {
                width: 16
                height: 16
                commands: Icons.trusted
                color: Theme.accent
            }
        }
        PanelChipSlot {
            objectName: "strip_take_back_button"
            active: root.panel.strip_take_back_shown
            sourceComponent: SessionPanelButton {
                icon: Icons.pointer
                highlighted: true
                accessible_label: "Забрать управление"
                onClicked: root.panel.take_control_back()
            }
        }
        PanelChipSlot {
            objectName: "strip_mic_button"
            active: root.panel.call_chips_shown
            sourceComponent: PanelMicButton {
                panel: root.panel
            }
        }
        PanelChipSlot {
            objectName: "strip_hide_button"
            active: root.panel.not_controlled
            sourceComponent: PanelHideButton {
                panel: root.panel
            }
        }

        SessionPanelButton {
            objectName: "more_buttons"
            icon: Icons.session_expand_vertical
            accessible_label: "Больше кнопок"
            onClicked: {
                root.panel.mini = false;
                root.panel.set_mini_requested(false);
            }
        }
        SessionPanelButton {
            objectName: "strip_disconnect_button"
            danger: true
            icon: root.panel.call_ends_session ? Icons.phone : ""
            text: root.panel.call_ends_session ? "Завершить" : "Отключить"
            onClicked: root.panel.disconnect_all()
        }
    }
}
