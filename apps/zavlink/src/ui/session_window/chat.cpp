// The session window's chat: the peer's lines into the window's rows (and
// into the main window's call view for a call shown there), and the lines
// typed here to the host.
#include "ui/session_window/window_controller.hpp"

namespace zavc::ui::session_window {

namespace {

// A chatty host cannot grow the window without end.
constexpr int k_chat_rows_kept = 2000;

}  // namespace

void SessionWindowController::add_chat_line(const std::string& text) {
  if (request_.mirrored && request_.call && shared_->hooks.call_view_chat) shared_->hooks.call_view_chat(key_, text);
  auto& rows = handle_->chat_rows();
  rows.append({QString(), qtext(text), false});
  if (rows.size() > k_chat_rows_kept) rows.remove(0, rows.size() - k_chat_rows_kept);
}

void SessionWindowController::send_chat_line(const QString& text) {
  if (closed_ || text.isEmpty()) return;
  ports_.link.send(wire::vm::Chat{text.toStdString()});
  auto& rows = handle_->chat_rows();
  rows.append({QString(), text, true});
  if (rows.size() > k_chat_rows_kept) rows.remove(0, rows.size() - k_chat_rows_kept);
}

}  // namespace zavc::ui::session_window
