pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zavlink.Ui

// The panel's smallest layout (420 × 52): grip, mark, a one-word state and
// the time, the chips that apply now, "Больше кнопок" and the red chip.
Item {
    id: root

    required property SessionPanelFacade panel

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 6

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

            T.Label {
                objectName: "strip_state"
                Layout.fillWidth: true
                text: root.panel.strip_state
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.font_small
                font.weight: Font.DemiBold
                color: root.panel.controlled_now ? Theme.accent_text : Theme.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            T.Label {
                objectName: "strip_time"
                Layout.fillWidth: true
                text: root.panel.clock_text
                textFormat: Text.PlainText
                font.family: Theme.family_mono
                font.pixelSize: Theme.font_badge
                color: Theme.text_secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        PartLoader {
            objectName: "strip_protect_mark"
            active: root.panel.protection_on
            visible: active
            Layout.minimumWidth: implicitWidth
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: PathIcon {
                width: 16
                height: 16
                commands: Icons.trusted
                color: Theme.accent
            }
        }
        PartLoader {
            objectName: "strip_take_back_button"
            active: root.panel.strip_take_back_shown
            visible: active
            Layout.minimumWidth: implicitWidth
            sourceComponent: SessionPanelButton {
                icon: Icons.pointer
                highlighted: true
                accessible_label: "Забрать управление"
                onClicked: root.panel.take_control_back()
            }
        }
        PartLoader {
            objectName: "strip_mic_button"
            active: root.panel.call_chips_shown
            visible: active
            Layout.minimumWidth: implicitWidth
            sourceComponent: PanelMicButton {
                panel: root.panel
            }
        }
        PartLoader {
            objectName: "strip_hide_button"
            active: root.panel.not_controlled
            visible: active
            Layout.minimumWidth: implicitWidth
            sourceComponent: PanelHideButton {
                panel: root.panel
            }
        }

        SessionPanelButton {
            objectName: "more_buttons"
            icon: "M4 9h16 M4 15h16 M9 7l3-3 3 3 M9 17l3 3 3-3"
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
