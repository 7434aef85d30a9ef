// Handlers for the main window's callbacks whose pages and windows this
// build does not have yet: each logs what is missing and does nothing else.
#pragma once

namespace zavc::ui {
class MainWindow;
}

namespace zavc::gui {

// Leaves every handler that is already installed alone.
void install_standin_callbacks(ui::MainWindow& window);

}  // namespace zavc::gui
