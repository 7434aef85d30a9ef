// The session window's chat: the peer's lines into the window's rows (and
// into the main window's call view for a call shown there), and the lines
// typed here to the host.
#include <QTimer>

#include "model/call_registry.hpp"
#include "ui/session_window/window_controller.hpp"

namespace zavc::ui::session_window {

namespace {

// A chatty host cannot grow the window without end.
constexpr int k_chat_rows_kept = 2000;
// The list lays the new row out first.
constexpr std::chrono::milliseconds k_scroll_delay{30};

}  // namespace

void SessionWindowController::add_chat_line(const std::string& text) {
  mirror_chat(false, text);
  append_chat_row({QString(), qtext(text), false});
}

void SessionWindowController::send_chat_line(const QString& text) {
  if (closed_ || text.isEmpty()) return;
  ports_.link.send(wire::vm::Chat{text.toStdString()});
  mirror_chat(true, text.toStdString());
  append_chat_row({QString(), text, true});
}

void SessionWindowController::mirror_chat(bool mine, const std::string& text) {
  if (request_.mirrored && request_.call && shared_->calls) shared_->calls->publish_chat(key_, mine, qtext(text));
}

void SessionWindowController::append_chat_row(ui::ChatMessage row) {
  auto& rows = handle_->chat_rows();
  rows.append(std::move(row));
  if (rows.size() > k_chat_rows_kept) rows.remove(0, rows.size() - k_chat_rows_kept);
  // A window closed meanwhile is left alone.
  QTimer::singleShot(k_scroll_delay, &facade(), [weak = weak_from_this()] {
    auto self = weak.lock();
    if (self && !self->closed_) Q_EMIT self->facade().scroll_chat_to_end();
  });
}

}  // namespace zavc::ui::session_window
