import QtQuick
import Zavlink.Ui

// The amber count on a call button or the chat tab: 18 high, round while the
// count is short, wider with it.
Rectangle {
    id: root

    property int count: 0

    objectName: "badge"
    width: Math.max(badge_text.implicitWidth + 10, 18)
    height: 18
    radius: height / 2
    color: Theme.accent

    CaptionText {
        id: badge_text

        objectName: "badge_text"
        anchors.centerIn: parent
        text: CallViewMath.badge_text(root.count)
        font.pixelSize: Theme.font_caption
        font.weight: Font.ExtraBold
        color: Theme.call_on_accent
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
