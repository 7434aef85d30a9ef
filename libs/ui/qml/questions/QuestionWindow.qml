import QtQuick
import Zavlink.Ui

// The frame of a question window: 460 wide, above other windows, on the
// surface colour. Its close button asks the facade (a closed question is
// refused) and its countdown runs. `question` is the window's own facade.
UiWindowRoot {
    id: root

    required property QuestionFacade question

    width: 460
    minimumWidth: 460
    maximumWidth: 460
    flags: Qt.Window | Qt.WindowStaysOnTopHint
    color: Theme.surface
    font.pixelSize: Theme.font_default

    onClosing: close => {
        close.accepted = false;
        root.question.close_requested();
    }

    QuestionCountdown {
        facade: root.question
    }
}
