import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The answer side by side: the outlined refusal with the seconds left, then
// the amber consent. A click answers only while the facade allows it (remote
// input may have made it).
RowLayout {
    id: root

    required property QuestionFacade facade
    property string decline_text: "Отклонить"
    property string accept_text: ""

    Layout.fillWidth: true
    Layout.preferredHeight: 52
    spacing: Theme.space_125

    DialogButton {
        objectName: "decline"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.preferredHeight: 48
        Layout.alignment: Qt.AlignTop
        text: root.decline_text + " · " + root.facade.seconds_left + " с"
        onClicked: {
            if (root.facade.click_allowed())
                root.facade.decline();
        }
    }

    AcceptButton {
        objectName: "accept"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.preferredHeight: 52
        Layout.alignment: Qt.AlignTop
        text: root.accept_text
        onClicked: {
            if (root.facade.click_allowed())
                root.facade.accept();
        }
    }
}
