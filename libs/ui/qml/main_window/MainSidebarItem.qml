pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// One entry of the main window's navigation: a 44-high rounded button with a
// page's icon and, unless `collapsed`, its name. It marks the open page, shows
// a badge and a pulsing mark while a call is placed (1) or runs (2), and
// raises `clicked`; its owner turns that into a page change.
Item {
    id: root

    // The collapsed badge's fill and text when it is not on the accent.
    readonly property color badge_idle: Theme.main_sidebar_item_badge_idle
    readonly property color badge_text: Theme.main_sidebar_item_badge_text

    property string icon: ""
    property string label: ""
    property bool selected: false
    property bool collapsed: false
    property string badge: ""
    property bool badge_accent: false
    property int call_state: UiStates.CallMarker.None
    property string call_status: ""
    readonly property string accessible_label: label + UiNav.call_marker_suffix(call_state)
    readonly property bool hovered: area.containsMouse
    readonly property color icon_color: selected ? Theme.accent : hovered ? Theme.text : Theme.text_secondary
    readonly property color call_color: call_state === UiStates.CallMarker.InCall ? Theme.in_call : Theme.accent

    signal clicked

    implicitHeight: 44
    height: 44

    Rectangle {
        objectName: "frame"
        anchors.fill: parent
        color: root.selected ? Theme.surface_raised : root.hovered ? Theme.surface_hover_subtle : "transparent"
        border.width: root.selected ? 1 : 0
        border.color: Theme.border
        radius: root.collapsed ? Theme.radius_150 : Theme.radius_125

        Accessible.role: Accessible.Button
        Accessible.name: root.accessible_label
        Accessible.selectable: true
        Accessible.selected: root.selected
        Accessible.onPressAction: root.clicked()
    }

    MouseArea {
        id: area

        objectName: "area"
        width: root.width
        height: 44
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    PartLoader {
        objectName: "expanded_part"
        active: !root.collapsed
        width: root.width
        height: 44
        sourceComponent: Item {
            RowLayout {
                x: Theme.space_150
                width: parent.width - 22
                height: 44
                spacing: root.call_state > UiStates.CallMarker.None ? 9 : 12

                Item {
                    Layout.preferredWidth: 18
                    Layout.fillHeight: true

                    PathIcon {
                        objectName: "icon"
                        y: 13
                        width: 18
                        height: 18
                        commands: root.icon
                        color: root.icon_color
                    }
                }

                BodyText {
                    objectName: "label"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    text: root.label
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: root.call_state > UiStates.CallMarker.None ? Theme.font_default : Theme.font_large
                    font.weight: root.selected ? Font.DemiBold : Font.Normal
                    color: root.selected || root.hovered ? Theme.text : Theme.text_secondary

                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.label
                }

                PartLoader {
                    objectName: "call_part"
                    active: root.call_state > UiStates.CallMarker.None
                    visible: active
                    Layout.fillHeight: true
                    Layout.preferredWidth: item ? item.implicitWidth : 0
                    sourceComponent: Row {
                        spacing: Theme.space_075

                        MonoText {
                            objectName: "call_status"
                            height: 44
                            text: root.call_status
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: Theme.font_caption
                            color: root.call_color

                            Accessible.role: Accessible.StaticText
                            Accessible.name: root.call_status
                        }

                        PulsingDot {
                            objectName: "call_dot"
                            y: Theme.space_225
                            color: root.call_color
                        }
                    }
                }

                PartLoader {
                    objectName: "badge_part"
                    active: root.badge !== ""
                    visible: active
                    Layout.preferredWidth: item ? item.implicitWidth : 0
                    Layout.fillHeight: true
                    sourceComponent: Item {
                        implicitWidth: chip.implicitWidth

                        CountPill {
                            id: chip

                            objectName: "badge"
                            y: 12.5
                            width: implicitWidth
                            text: root.badge
                            text_color: root.badge_accent ? Theme.on_accent : Theme.text_secondary
                            background: root.badge_accent ? Theme.accent : Theme.surface_pressed
                        }
                    }
                }
            }
        }
    }

    PartLoader {
        objectName: "collapsed_icon_part"
        active: root.collapsed
        x: (root.width - 19) / 2
        y: 12.5
        sourceComponent: PathIcon {
            objectName: "icon"
            width: 19
            height: 19
            commands: root.icon
            color: root.icon_color
        }
    }

    PartLoader {
        objectName: "call_mark_part"
        active: root.collapsed && root.call_state > UiStates.CallMarker.None
        x: root.width - 15
        y: 3
        sourceComponent: Rectangle {
            objectName: "call_mark"
            width: 12
            height: 12
            radius: height / 2
            color: root.selected ? Theme.surface_raised : Theme.surface_panel

            PulsingDot {
                objectName: "call_dot"
                x: 2
                y: 2
                color: root.call_color
            }
        }
    }

    PartLoader {
        objectName: "collapsed_badge_part"
        active: root.collapsed && root.badge !== "" && root.call_state === UiStates.CallMarker.None
        x: root.width - (item ? item.width : 16) + 2
        y: 2
        sourceComponent: Rectangle {
            objectName: "collapsed_badge"
            width: Math.max(badge_text.implicitWidth + 8, 16)
            height: 16
            radius: height / 2
            color: root.badge_accent ? Theme.accent : root.badge_idle

            CaptionText {
                id: badge_text

                objectName: "collapsed_badge_text"
                x: (parent.width - width) / 2
                y: (16 - height) / 2
                text: root.badge
                font.pixelSize: Theme.font_badge
                font.weight: Font.Bold
                color: root.badge_accent ? Theme.on_accent : root.badge_text

                Accessible.role: Accessible.StaticText
                Accessible.name: root.badge
            }
        }
    }
}
