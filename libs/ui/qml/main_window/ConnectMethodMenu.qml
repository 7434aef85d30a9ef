pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui
import QtQuick.Templates as T

// The pop-up list of the four connection methods; a click chooses one and
// closes the menu. A click outside or Escape closes it too.
T.Popup {
    id: root

    property MainWindowFacade main

    padding: Theme.space_075
    modal: false
    // Escape reaches a popup only while it has the keyboard.
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
    implicitHeight: contentItem ? contentItem.implicitHeight + 12 : 12

    background: Rectangle {
        color: Theme.surface_menu
        border.color: Theme.border
        border.width: 1
        radius: Theme.radius_150

        // The drop shadow: a dark, softer copy 12 px lower.
        Rectangle {
            z: -1
            x: 0
            y: Theme.space_150
            width: parent.width
            height: parent.height
            radius: Theme.radius_150
            color: Theme.shadow_soft
        }
    }

    contentItem: Column {
        spacing: Theme.space_025

        Repeater {
            model: root.main ? root.main.connect_methods : []

            ConnectMethodMenuItem {
                required property int index
                required property var modelData

                objectName: "method_item_" + index
                width: root.width - 12
                title: modelData.title + " — " + modelData.hint
                subtitle: modelData.description
                accessible_label: modelData.title
                selected: root.main.connect_method_index === index
                onClicked: {
                    root.main.connect_method_index = index;
                    root.close();
                }
            }
        }
    }
}
