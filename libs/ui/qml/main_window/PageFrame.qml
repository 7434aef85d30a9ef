import QtQuick
import Zavlink.Ui

// The frame of one scrolling page of the main window: fills the page area,
// shows while its page is the current one (a hidden page keeps its state) and
// takes the window's side padding. The page goes inside.
ScrollPage {
    id: root

    property MainWindowFacade main
    property int page: UiStates.Page.Home

    visible: main !== null && main.current_page === page
    anchors.fill: parent
    side_padding: main ? main.page_side_padding : 48
}
