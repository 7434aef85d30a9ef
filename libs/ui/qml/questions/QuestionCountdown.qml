import QtQuick
import Zavlink.Ui

// The countdown of a question window: `facade.seconds_left` falls by one per
// tick while above 0; the tick that brings it to 0 or below says nobody
// answered, once.
Timer {
    required property QuestionFacade facade

    interval: facade.tick_ms
    repeat: true
    running: facade.seconds_left > 0
    onTriggered: {
        const left = facade.seconds_left > -2147483648 ? facade.seconds_left - 1 : facade.seconds_left;
        facade.seconds_left = left;
        if (left <= 0)
            facade.timed_out();
    }
}
