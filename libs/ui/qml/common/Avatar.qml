pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The round picture of a person, device or group: the photo when there is
// one, else a group icon, else initials on a disc coloured by `color_seed`;
// optionally an online dot (lower right) and a check badge.
Item {
    id: root

    property real size: 40
    property var photo
    property bool has_photo: false
    property string initials: "?"
    property bool is_group: false
    property int color_seed: 0
    property bool show_online: false
    property color backdrop_color: Theme.surface_window
    property bool verified: false

    // |seed| mod 5, taken as |seed mod 5|: the script engine's integer
    // Math.abs overflows on the most negative seed, the remainder cannot.
    readonly property color disc_color: {
        if (has_photo)
            return Theme.surface_menu;
        if (is_group)
            return Theme.avatar_group;
        const r = color_seed % 5;
        return Theme.avatar_discs[r < 0 ? -r : r];
    }
    readonly property real dot_size: Math.max(0.3 * size, 10)
    readonly property real badge_size: Math.max(0.36 * size, 14)

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        objectName: "disc"
        width: root.size
        height: root.size
        radius: root.size / 2
        color: root.disc_color

        PartLoader {
            objectName: "photo_part"
            active: root.has_photo
            sourceComponent: FrameItem {
                id: photo_frame

                width: root.size
                height: root.size
                fill_mode: FrameItem.Cover
                corner_radius: root.size / 2

                // `photo` stays undefined until the embedding gives a picture.
                // Named by string: a QImage has no QML type for the linter.
                Binding {
                    target: photo_frame
                    property: "image"
                    when: root.photo !== undefined && root.photo !== null
                    value: root.photo
                }

                Accessible.role: Accessible.Graphic
                Accessible.name: ""
            }
        }

        PartLoader {
            objectName: "group_part"
            active: !root.has_photo && root.is_group
            x: root.size / 4
            y: root.size / 4
            sourceComponent: PathIcon {
                width: root.size / 2
                height: root.size / 2
                color: Theme.text_body
                commands: Icons.group
            }
        }

        PartLoader {
            objectName: "initials_part"
            active: !root.has_photo && !root.is_group
            sourceComponent: TitleText {
                objectName: "initials"
                text: root.initials
                font.pixelSize: Math.max(1, Math.round(0.42 * root.size))
                x: (root.size - width) / 2
                y: (root.size - height) / 2

                Accessible.role: Accessible.StaticText
                Accessible.name: root.initials
            }
        }
    }

    PartLoader {
        objectName: "online_part"
        active: root.show_online
        x: root.size - root.dot_size + 1
        y: root.size - root.dot_size + 1
        sourceComponent: Rectangle {
            objectName: "online_dot"
            width: root.dot_size
            height: root.dot_size
            radius: root.dot_size / 2
            color: Theme.success
            border.width: Math.max(0.06 * root.size, 2)
            border.color: root.backdrop_color
        }
    }

    PartLoader {
        objectName: "badge_part"
        active: root.verified
        x: root.size - root.badge_size + 2
        y: root.show_online ? -2 : root.size - root.badge_size + 2
        sourceComponent: Rectangle {
            objectName: "badge"
            width: root.badge_size
            height: root.badge_size
            radius: root.badge_size / 2
            color: Theme.accent
            border.width: 2
            border.color: Theme.surface_window

            PathIcon {
                objectName: "check"
                x: 0.2 * root.badge_size
                y: 0.2 * root.badge_size
                width: 0.6 * root.badge_size
                height: 0.6 * root.badge_size
                commands: Icons.check
                color: Theme.on_accent
                stroke_width: 3
            }
        }
    }
}
