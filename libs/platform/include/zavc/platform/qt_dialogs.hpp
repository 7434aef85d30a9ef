// The Qt file pickers and error box behind macos::Dialogs.
#pragma once

namespace zavc::macos {

// Installs the Qt dialogs for pick_files, pick_folders and show_error.
void install_qt_dialogs();

}  // namespace zavc::macos
