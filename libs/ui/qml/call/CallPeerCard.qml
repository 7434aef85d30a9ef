pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The small card in the screen area's bottom-right corner: the peer's
// avatar, name, whether they speak and the call's time.
Item {
    id: root

    readonly property bool speaking: UiState.peer_speaking
    // The card's fill over the picture; the avatar's ring while silent.
    readonly property color card_fill: Theme.call_peer_card_card_fill
    readonly property color silent_ring: Theme.call_peer_card_silent_ring

    width: 236
    height: 64

    // The shadow: a soft dark plate under the card, offset down.
    Rectangle {
        y: 8
        width: 236
        height: 64
        radius: Theme.radius_175
        color: Theme.shadow
        opacity: 0.5
    }
    Rectangle {
        objectName: "card"
        width: 236
        height: 64
        radius: Theme.radius_175
        color: root.card_fill
        border.width: 1
        border.color: Theme.call_border_strong

        CallViewBlock {
            objectName: "avatar"
            x: Theme.space_150
            y: Theme.space_150
            size: 40
            fill_color: Theme.call_accent_wash_subtle
            text_color: Theme.accent
            initials: UiState.peer_initials
            ring: true
            ring_color: root.speaking ? Theme.in_call : root.silent_ring
        }
        Column {
            x: 64
            width: Math.max(0, time.x - 12 - x)
            y: (64 - height) / 2
            spacing: Theme.space_050

            BodyText {
                objectName: "name"
                width: parent.width
                text: UiState.peer_name
                font.weight: Font.Bold
                color: Theme.call_text
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Row {
                spacing: Theme.space_075
                height: word.implicitHeight
                CallLiveDot {
                    objectName: "live_dot"
                    height: word.implicitHeight
                    size: 12
                    color: root.speaking ? Theme.in_call : Theme.call_text_disabled
                    active: root.speaking
                }
                CaptionText {
                    id: word
                    objectName: "speaking"
                    text: root.speaking ? "говорит" : "молчит"
                    color: root.speaking ? Theme.in_call : Theme.call_text_muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
        MonoText {
            id: time
            objectName: "time"
            x: 236 - 12 - width
            y: (64 - height) / 2
            text: CallViewMath.card_time_text(UiState.call_seconds)
            color: Theme.call_text_secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
