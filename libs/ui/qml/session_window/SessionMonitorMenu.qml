pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The host's monitors: one line each, a grey note where the host gave one,
// the check mark on the monitor shown. A choice asks the controller and
// closes the menu; the mark moves when the controller says so.
SessionPopupFrame {
    id: root

    required property SessionWindowFacade win

    objectName: "monitor_menu"
    caption: "МОНИТОР"
    width: 300

    Repeater {
        model: root.win.monitors

        SessionMenuOption {
            required property int index
            required property string modelData

            objectName: "monitor_" + index
            width: 288
            label: modelData
            detail: index < root.win.monitor_notes.length ? root.win.monitor_notes[index] : ""
            selected: index === root.win.selected_monitor
            onClicked: {
                root.win.choose_monitor(index);
                root.close();
            }
        }
    }
}
