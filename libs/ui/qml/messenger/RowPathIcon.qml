import QtQuick
import Zavlink.Ui

// A line icon in a row of the message list. The software renderer draws a
// path past the list's clip (a row scrolled out would draw its mark over the
// header and the pages beside), so there the icon is shown as a picture of
// its path, which the list clips. The picture is taken again whenever the
// path, its colour or its size changes, also when the renderer did not see
// the change: a layer over the path kept an older picture (a message read
// since went on showing ✓).
Item {
    id: root

    property string commands: ""
    property color color: Theme.text
    property real stroke_width: 1.8
    readonly property bool pictured: GraphicsInfo.api === GraphicsInfo.Software

    function retake() {
        if (root.pictured)
            picture.scheduleUpdate();
    }

    implicitWidth: 18
    implicitHeight: 18
    onCommandsChanged: root.retake()
    onColorChanged: root.retake()
    onStroke_widthChanged: root.retake()
    onWidthChanged: root.retake()
    onHeightChanged: root.retake()

    // The picture is of this item as a whole: the icon's own placement
    // within it is a transform, which a picture of the icon alone leaves out.
    Item {
        id: drawn

        anchors.fill: parent

        PathIcon {
            objectName: "path_icon"
            anchors.fill: parent
            commands: root.commands
            color: root.color
            stroke_width: root.stroke_width
        }
    }

    ShaderEffectSource {
        id: picture

        objectName: "picture"
        anchors.fill: parent
        visible: root.pictured
        sourceItem: root.pictured ? drawn : null
        hideSource: root.pictured
        smooth: false
    }
}
