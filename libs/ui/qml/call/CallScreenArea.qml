pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The rounded surface of the call stage: the peer's screen (fitted or one to
// one, zoomable with Ctrl and the wheel) or the preview of one's own shared
// screen, with its overlays and the peer card. While the local user controls
// the peer's computer, pointer and wheel input over the picture goes out as
// fractions of the picture through UiState.
Rectangle {
    id: root

    property bool preview_mode: false
    property real area_width: width
    property real area_height: height

    // A QImage has no QML type for the linter; the helper takes it as is.
    readonly property size preview_size: CallViewMath.image_size(UiState.share_preview) // qmllint disable type
    readonly property int frame_width: preview_mode ? (UiState.preview_ready ? preview_size.width : 16) : UiState.peer_frame_width
    readonly property int frame_height: preview_mode ? (UiState.preview_ready ? preview_size.height : 10) : UiState.peer_frame_height
    readonly property var fit: CallViewMath.fit_picture(area_width, area_height, frame_width, frame_height, !preview_mode && UiState.video_fit_mode === UiStates.VideoFit.Actual)
    readonly property real scale_factor: fit.scale
    readonly property real image_x: fit.x
    readonly property real image_y: fit.y
    readonly property real image_width: fit.width
    readonly property real image_height: fit.height
    readonly property bool control_active: !preview_mode && UiState.controlling_peer && !UiState.control_flag
    readonly property var zoomed: CallViewMath.zoomed_picture(image_width, image_height, UiState.stage_zoom, UiState.stage_pan_x, UiState.stage_pan_y)
    // The screen's well, its outline, the cover over it and the paused note.
    readonly property color screen_fill: Theme.call_screen_area_screen_fill
    readonly property color screen_border: Theme.call_screen_area_screen_border
    readonly property color cover_fill: Theme.call_screen_area_cover_fill
    readonly property color paused_fill: Qt.alpha(Theme.warning_surface, 0xF0 / 255)

    // Sets the zoom anchor to the pointer; returns whether there is a picture.
    function set_anchor(px, py) {
        if (image_width <= 0 || image_height <= 0)
            return false;
        UiState.stage_pan_x = CallViewMath.pointer_fraction(px, image_width);
        UiState.stage_pan_y = CallViewMath.pointer_fraction(py, image_height);
        return true;
    }
    // One pointer event: focus on a press, the anchor, then (while
    // controlling) the position before the button.
    function pointer_event(px, py, kind, button) {
        if (kind === "down")
            focus_scope.forceActiveFocus();
        const has_picture = set_anchor(px, py);
        if (!control_active)
            return;
        if (has_picture)
            UiState.stage_pointer_moved(UiState.stage_pan_x, UiState.stage_pan_y);
        if (kind === "cancel")
            UiState.stage_pointer_button(0, false);
        else if ((kind === "down" || kind === "up") && button > 0)
            UiState.stage_pointer_button(button, kind === "down");
    }
    function button_number(b) {
        return b === Qt.LeftButton ? 1 : b === Qt.RightButton ? 2 : b === Qt.MiddleButton ? 3 : 0;
    }
    // A wheel event: Ctrl or Meta zooms, else it scrolls the peer while
    // controlling; returns whether it was taken.
    function wheel_event(px, py, dx, dy, modifiers) {
        if (modifiers & (Qt.ControlModifier | Qt.MetaModifier)) {
            set_anchor(px, py);
            UiState.stage_zoom = CallViewMath.zoom_step(UiState.stage_zoom, dy);
            return true;
        }
        if (control_active) {
            UiState.stage_pointer_scrolled(dx, dy);
            return true;
        }
        return false;
    }

    color: root.screen_fill
    radius: Theme.radius_200
    border.width: 1
    border.color: root.screen_border
    clip: true

    Rectangle {
        objectName: "picture_frame"
        x: root.image_x
        y: root.image_y
        width: root.image_width
        height: root.image_height
        radius: Theme.radius_125
        color: "transparent"
        border.width: root.preview_mode ? 2 : 1
        border.color: root.preview_mode ? Theme.accent : Theme.call_border_strong
        clip: true

        PartLoader {
            objectName: "preview_part"
            active: root.preview_mode
            visible: active
            anchors.fill: parent
            sourceComponent: Item {
                FrameItem {
                    objectName: "preview"
                    x: 2
                    y: 2
                    width: Math.max(0, root.image_width - 4)
                    height: Math.max(0, root.image_height - 4)
                    fill_mode: FrameItem.Fit
                    image: UiState.share_preview // qmllint disable type
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Предпросмотр: так ваш экран видит собеседник"
                }
                Rectangle {
                    objectName: "preview_caption"
                    x: 12
                    y: 12
                    width: caption.implicitWidth + 20
                    height: 26
                    radius: Theme.radius_100
                    color: root.cover_fill
                    CaptionText {
                        id: caption
                        x: Theme.space_125
                        height: 26
                        verticalAlignment: Text.AlignVCenter
                        text: UiState.preview_ready ? "Предпросмотр · так видит собеседник" : "Предпросмотр готовится…"
                        font.weight: Font.DemiBold
                        color: Theme.accent
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
        PartLoader {
            objectName: "peer_picture_part"
            active: !root.preview_mode
            visible: active
            anchors.fill: parent
            sourceComponent: Item {
                FrameItem {
                    objectName: "peer_picture"
                    x: root.zoomed.x
                    y: root.zoomed.y
                    width: root.zoomed.width
                    height: root.zoomed.height
                    fill_mode: FrameItem.Stretch
                    image: UiState.peer_frame // qmllint disable type
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Экран собеседника"
                }
            }
        }
    }

    PartLoader {
        objectName: "pointer_part"
        active: !root.preview_mode
        visible: active
        x: root.image_x
        y: root.image_y
        width: root.image_width
        height: root.image_height
        sourceComponent: MouseArea {
            objectName: "pointer_surface"
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            cursorShape: UiState.controlling_peer && !root.control_active ? Qt.ForbiddenCursor : Qt.ArrowCursor
            onPressed: mouse => root.pointer_event(mouse.x, mouse.y, "down", root.button_number(mouse.button))
            onReleased: mouse => root.pointer_event(mouse.x, mouse.y, "up", root.button_number(mouse.button))
            onPositionChanged: mouse => root.pointer_event(mouse.x, mouse.y, "move", 0)
            onCanceled: root.pointer_event(mouseX, mouseY, "cancel", 0)
            onWheel: wheel => {
                wheel.accepted = root.wheel_event(wheel.x, wheel.y, wheel.angleDelta.x, wheel.angleDelta.y, wheel.modifiers);
            }
        }
    }

    PartLoader {
        objectName: "zoom_chip_part"
        active: !root.preview_mode && root.frame_width >= 1 && UiState.stage_zoom > 1
        visible: active
        sourceComponent: CallZoomResetButton {
            objectName: "zoom_chip"
            x: root.image_x + root.image_width - width - 12
            y: root.image_y + 12
            zoom: UiState.stage_zoom
            onReset: UiState.stage_zoom = 1.0
        }
    }

    FocusScope {
        id: focus_scope

        objectName: "focus_scope"
        x: root.area_width / 2
        y: root.area_height / 2
        onActiveFocusChanged: UiState.stage_flag = activeFocus
    }

    PartLoader {
        objectName: "waiting_part"
        active: !root.preview_mode && root.frame_width === 0
        visible: active
        sourceComponent: BodyText {
            objectName: "waiting"
            x: (root.area_width - width) / 2
            y: (root.area_height - height) / 2
            text: "Ждём изображение…"
            font.pixelSize: Theme.font_default
            color: Theme.call_text_secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    PartLoader {
        objectName: "paused_part"
        active: !root.preview_mode && UiState.controlling_peer && UiState.control_flag
        visible: active
        sourceComponent: Rectangle {
            objectName: "paused"
            x: (root.area_width - width) / 2
            y: root.image_y + 14
            width: paused_text.implicitWidth + 28
            height: 34
            radius: height / 2
            color: root.paused_fill
            border.width: 1
            border.color: Theme.accent_border
            BodyText {
                id: paused_text
                x: Theme.space_175
                height: 34
                verticalAlignment: Text.AlignVCenter
                text: "Хозяин компьютера взял мышь — ваше управление на паузе"
                color: Theme.accent_text_pale
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    CallPeerCard {
        objectName: "peer_card"
        x: root.area_width - 264
        y: root.area_height - 92
    }
}
