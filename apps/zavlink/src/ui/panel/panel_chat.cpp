#include "ui/panel/panel_chat.hpp"

#include "area/main_window_moves.hpp"
#include "area/services.hpp"
#include "model/call_registry.hpp"
#include "model/host_windows.hpp"
#include "model/requests.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::panel {

bool PanelChat::host_call() const {
  return core_.deps.calls && core_.deps.calls->call_view_shows() == model::CallSide::Host;
}

// Outside a host's call a peer's line goes to the session's chat window,
// which keeps the count (0 while it is open) and hands it to the panel.
bool PanelChat::chat_counted_elsewhere() const {
  return core_.deps.host_windows && core_.deps.host_windows->chat_window() && !host_call();
}

void PanelChat::note_received(const ReceivedNote& note) {
  if (note.sets_folder) received_folder_ = note.folder;
  SessionPanelFacade* f = core_.facade();
  if (!f) return;
  f->set_file_status(q(note.status));
  if (!note.name.empty()) f->set_received_file(q(note.name));
}

void PanelChat::note_unread_chat(int count) {
  if (auto* f = core_.facade()) f->set_unread_chat(count);
}

void PanelChat::chat_received() {
  SessionPanelFacade* f = core_.facade();
  if (!f || chat_counted_elsewhere()) return;
  f->set_unread_chat(f->unread_chat() + 1);
}

// The host's call shows in the main window's call view; a session without
// one has its own chat window.
void PanelChat::open_chat() {
  SessionPanelFacade* f = core_.facade();
  if (!f) return;
  if (!host_call()) {
    const auto& chat = core_.deps.requests.host_chat;
    if (!core_.deps.host_windows || !core_.deps.host_windows->chat_window() || !chat) return;
    chat->show();
  } else {
    auto w = core_.deps.main_window.lock();
    if (!w) return;
    area::show_call_view(*w);
  }
  f->set_unread_chat(0);
}

void PanelChat::open_downloads() {
  const auto& services = core_.deps.services;
  if (services) services->open_folder(received_folder_ ? received_folder_->string() : services->downloads_dir());
}

}  // namespace zavc::ui::panel
