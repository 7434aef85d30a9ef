// The session window's files: the received folder opens here; sending files
// and folders comes with the file controller (until then the stand-in
// logger takes the pickers).
#include "ui/session_window/window_controller.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::ui::session_window {

void SessionWindowController::connect_files() {
  SessionWindowFacade* w = &facade();
  using W = SessionWindowFacade;
  QObject::connect(w, &W::open_received_folder, w, [] { macos::open_path(macos::downloads_dir()); });
}

}  // namespace zavc::ui::session_window
