pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The choice of how the peer's screen is scaled: fitted to the window or one
// to one. A choice writes UiState.video_fit_mode and closes the pop-up.
T.Popup {
    id: root

    property real room_width: 0

    objectName: "view_scale_popup"
    padding: 0
    modal: false
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    width: 220
    implicitHeight: column.implicitHeight
    x: CallViewMath.view_scale_popup_place(room_width, UiState.full_screen).x
    y: CallViewMath.view_scale_popup_place(room_width, UiState.full_screen).y
    onClosed: root.destroy()

    background: Rectangle {
        color: Theme.call_surface
        border.color: Theme.call_border_strong
        border.width: 1
        radius: Theme.radius_150
    }

    // qmllint disable deferred-property-id
    contentItem: Column {
        id: column

        topPadding: Theme.space_075
        bottomPadding: Theme.space_075

        Repeater {
            model: ["По размеру окна", "Один к одному"]
            delegate: Rectangle {
                id: choice

                required property string modelData
                required property int index
                readonly property bool current: UiState.video_fit_mode === index

                objectName: "choice" + index
                x: 6
                width: 208
                height: 36
                radius: Theme.radius_100
                color: choice_area.containsMouse ? Theme.call_surface_hover : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: modelData

                ClickArea {
                    id: choice_area
                    onClicked: {
                        UiState.video_fit_mode = choice.index;
                        root.close();
                    }
                }
                BodyText {
                    objectName: "choice_text"
                    x: Theme.space_125
                    width: 208 - 20 - (choice.current ? 22 : 0)
                    height: 36
                    verticalAlignment: Text.AlignVCenter
                    text: choice.modelData
                    color: choice.current ? Theme.accent : Theme.call_text_body
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                PartLoader {
                    objectName: "check_part"
                    active: choice.current
                    visible: active
                    x: 208 - 10 - 14
                    width: 14
                    height: 36
                    sourceComponent: Item {
                        PathIcon {
                            y: 11
                            width: 14
                            height: 14
                            stroke_width: 2.4
                            color: Theme.accent
                            commands: Icons.call_check
                        }
                    }
                }
            }
        }
    }
    // qmllint enable deferred-property-id
}
