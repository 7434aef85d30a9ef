pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zavlink.Ui

// The panel's one-row layout (840 × 64): grip, mark, title and time, the
// chips that apply now, then "Ещё меньше", "Развернуть панель" and the red
// end chip.
Item {
    id: root

    required property SessionPanelFacade panel
    readonly property string mic: "M12 2a3 3 0 0 0-3 3v7a3 3 0 0 0 6 0V5a3 3 0 0 0-3-3z M19 10v2a7 7 0 0 1-14 0v-2 M12 19v3 M8 22h8"
    readonly property string mic_off: "M2 2l20 20 M9 9v3a3 3 0 0 0 5.1 2.1 M15 9.3V5a3 3 0 0 0-5.9-.6 M17 17a7 7 0 0 1-12-5v-2 M19 10v2a7 7 0 0 1-.1 1.2 M12 19v3 M8 22h8"
    readonly property string screen_off: "M5 4h14a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z M8 20h8 M12 16v4 M3 3l18 18"

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 10
        spacing: 8

        PanelGrip {
            Layout.alignment: Qt.AlignVCenter
        }
        BrandMark {
            size: 26
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 76
            Layout.alignment: Qt.AlignVCenter
            spacing: 0

            T.Label {
                objectName: "compact_title"
                Layout.fillWidth: true
                text: root.panel.compact_title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.font_body
                font.weight: Font.DemiBold
                color: Theme.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            T.Label {
                objectName: "compact_time"
                Layout.fillWidth: true
                text: root.panel.clock_text
                textFormat: Text.PlainText
                clip: true
                font.family: Theme.family_mono
                font.pixelSize: Theme.font_caption
                color: Theme.text_secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        PartLoader {
            objectName: "compact_share_button"
            active: root.panel.compact_share_shown
            visible: active
            // With every chip present the captions give way, not the status.
            Layout.minimumWidth: Math.min(implicitWidth, 92)
            Layout.preferredWidth: implicitWidth
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            sourceComponent: SessionPanelButton {
                icon: root.panel.share_state === ShareStatus.Showing ? root.screen_off : Icons.share_screen
                text: {
                    if (root.panel.share_state === ShareStatus.Showing)
                        return "Прекратить демонстрацию";
                    if (root.panel.share_state === ShareStatus.PictureOff)
                        return "Собеседник не смотрит";
                    return "Продолжить демонстрацию";
                }
                unavailable: root.panel.share_state === ShareStatus.PictureOff
                onClicked: root.panel.set_showing(root.panel.share_state !== ShareStatus.Showing)
            }
        }
        PartLoader {
            objectName: "compact_control_button"
            active: root.panel.compact_control_shown
            visible: active
            // With every chip present the captions give way, not the status.
            Layout.minimumWidth: Math.min(implicitWidth, 92)
            Layout.preferredWidth: implicitWidth
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            sourceComponent: SessionPanelButton {
                icon: Icons.pointer
                text: root.panel.control_enabled ? "Забрать управление" : "Вернуть управление"
                highlighted: root.panel.control_enabled
                onClicked: {
                    if (root.panel.control_enabled) {
                        root.panel.take_control_back();
                        return;
                    }
                    root.panel.control_enabled = true;
                    root.panel.set_control_enabled_requested(true);
                }
            }
        }
        PartLoader {
            objectName: "compact_mic_button"
            active: root.panel.call_chips_shown
            visible: active
            Layout.minimumWidth: implicitWidth
            sourceComponent: SessionPanelButton {
                icon: root.panel.mic_muted ? root.mic : root.mic_off
                highlighted: root.panel.mic_muted
                onClicked: {
                    root.panel.mic_muted = !root.panel.mic_muted;
                    root.panel.set_mic_muted_requested(root.panel.mic_muted);
                }
            }
        }
        PartLoader {
            objectName: "compact_end_call_button"
            active: root.panel.end_call_shown
            visible: active
            Layout.minimumWidth: implicitWidth
            sourceComponent: SessionPanelButton {
                icon: Icons.phone
                text: "Завершить звонок"
                danger: true
                onClicked: root.panel.end_call()
            }
        }
        PartLoader {
            objectName: "compact_protect_button"
            active: root.panel.protection_on
            visible: active
            Layout.minimumWidth: implicitWidth
            sourceComponent: SessionPanelButton {
                icon: Icons.trusted
                highlighted: true
                accessible_label: "Защищённый показ включён"
                onClicked: root.panel.set_protection(false)
            }
        }
        PartLoader {
            objectName: "compact_hide_button"
            active: root.panel.not_controlled
            visible: active
            Layout.minimumWidth: implicitWidth
            sourceComponent: SessionPanelButton {
                icon: "M2 12s3.5-7 10-7c1.6 0 3 .4 4.2 1 M22 12s-3.5 7-10 7c-1.6 0-3-.4-4.2-1 M9.9 9.9a3 3 0 0 0 4.2 4.2 M3 3l18 18"
                accessible_label: "Спрятать панель (вернуть — в меню значка Zavlink)"
                onClicked: root.panel.hide_panel()
            }
        }

        SessionPanelButton {
            objectName: "smaller_button"
            icon: "M4 9h16 M4 15h16 M9 4l3 3 3-3 M9 20l3-3 3 3"
            accessible_label: "Ещё меньше"
            onClicked: {
                root.panel.mini = true;
                root.panel.set_mini_requested(true);
            }
        }
        SessionPanelButton {
            objectName: "expand_button"
            icon: "M4 9h16 M4 15h16 M9 7l3-3 3 3 M9 17l3 3 3-3"
            accessible_label: "Развернуть панель"
            onClicked: {
                root.panel.compact = false;
                root.panel.set_compact_requested(false);
            }
        }
        SessionPanelButton {
            objectName: "compact_disconnect_button"
            danger: true
            icon: root.panel.call_ends_session ? Icons.phone : ""
            text: root.panel.call_ends_session ? "Завершить звонок" : "Отключить"
            onClicked: root.panel.disconnect_all()
        }
    }
}
