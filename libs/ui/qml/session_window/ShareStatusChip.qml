import QtQuick
import Zavlink.Ui

// How showing this computer's screen to the peer is going, at the top centre.
Rectangle {
    id: root

    required property SessionWindowFacade win

    width: Math.min(14 + 16 + 10 + text.implicitWidth + 14 + 8, win.fit_width - 40)
    height: 44
    x: (win.fit_width - width) / 2
    y: 16
    color: Qt.rgba(0x14 / 255, 0x16 / 255, 0x1A / 255, 0.95)
    border.width: 1
    border.color: "#F2B53A"
    radius: 12

    PathIcon {
        x: 14
        y: 14
        width: 16
        height: 16
        color: "#F2B53A"
        commands: "M4 4h16a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z M8 21h8 M12 17v4 M12 13.5V8 M9 10.5L12 7.5l3 3"
    }
    Text {
        id: text
        x: 14 + 16 + 10
        width: Math.max(0, root.width - x - 14)
        height: 44
        text: root.win.my_share_status_text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: "#EDEEF0"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
