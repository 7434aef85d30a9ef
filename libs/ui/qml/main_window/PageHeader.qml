pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The heading block at the top of a page: a large title and, when the page
// gives one, a grey subtitle 6 px under it.
Column {
    id: root

    property string title: ""
    property string subtitle: ""
    // Widest line of the subtitle; 0 leaves only the block's width.
    property real subtitle_max_width: 0

    spacing: Theme.space_075

    TitleText {
        objectName: "page_title"
        width: root.width
        text: root.title
        wrapMode: Text.Wrap
        font.pixelSize: Theme.font_title
        font.weight: Font.Bold
        font.letterSpacing: -0.6

        Accessible.role: Accessible.StaticText
        Accessible.name: root.title
    }

    PartLoader {
        objectName: "page_subtitle"
        active: root.subtitle !== ""
        visible: active
        width: root.width
        sourceComponent: WrappedText {
            width: root.width
            text: root.subtitle
            max_width: root.subtitle_max_width
        }
    }
}
