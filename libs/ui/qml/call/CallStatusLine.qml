pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// One centred line under the status panel's avatar, made while `active`;
// the text inside is named `line_name`.
PartLoader {
    id: root

    property string line_name: ""
    property string line_text: ""
    property color line_color: Theme.call_text_body
    property bool wraps: false

    visible: active

    sourceComponent: BodyText {
        objectName: root.line_name
        width: root.width
        text: root.line_text
        color: root.line_color
        horizontalAlignment: Text.AlignHCenter
        wrapMode: root.wraps ? Text.WordWrap : Text.NoWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
