// The session window's files: the received folder opens here; sending files
// and folders comes with the file controller (until then the stand-in
// logger takes the pickers).
#include <filesystem>
#include <system_error>

#include "ui/session_window/window_controller.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::ui::session_window {

bool ensure_received_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    ZLOG_WARN("zavlink_poc::session_win", "папку для принятых файлов не создать", log::kv("path", folder.string()),
              log::kv("error", ec.message()));
    return false;
  }
  return true;
}

void SessionWindowController::show_transfers() {
  std::vector<ui::FileTransferItem> rows;
  for (const TransferRow& r : transfers_.rows()) {
    rows.push_back({qtext(r.detail), qtext(r.name), r.progress, static_cast<int>(r.state)});
  }
  facade().file_transfers().set_rows(std::move(rows));
}

void SessionWindowController::connect_files() {
  SessionWindowFacade* w = &facade();
  using W = SessionWindowFacade;
  QObject::connect(w, &W::open_received_folder, w, [] {
    // Nothing may have arrived yet: the file manager is never shown a
    // folder that does not exist.
    const std::filesystem::path folder = macos::downloads_dir();
    if (ensure_received_folder(folder)) macos::open_path(folder);
  });
}

}  // namespace zavc::ui::session_window
