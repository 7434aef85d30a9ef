// The session window's chat: the peer's lines into the window's rows (and
// into the main window's call view for a call shown there), and the lines
// typed here to the host.
#include <QTimer>

#include "model/call_registry.hpp"
#include "ui/session_window/picture.hpp"
#include "ui/session_window/window_controller.hpp"
#include "zavc/core/text.hpp"

namespace zavc::ui::session_window {

namespace {

// A chatty host cannot grow the window without end.
constexpr int k_chat_rows_kept = 2000;
// The list lays the new row out first.
constexpr std::chrono::milliseconds k_scroll_delay{30};

}  // namespace

void SessionChat::add_line(const std::string& text) {
  mirror(false, text);
  append_row({QString(), qtext(text), false});
}

void SessionChat::send_line(const QString& typed) {
  if (core_.closed) return;
  // The blanks at the ends go nowhere, and a line of blanks is no line.
  const std::string text(zavc::text::trim(typed.toStdString()));
  if (text.empty()) return;
  core_.ports.link.send(wire::vm::Chat{text});
  mirror(true, text);
  append_row({QString(), qtext(text), true});
}

void SessionChat::mirror(bool mine, const std::string& text) {
  const auto& calls = core_.shared->calls;
  if (core_.request.mirrored && core_.request.call && calls) calls->publish_chat(core_.key, mine, qtext(text));
}

void SessionChat::append_row(ui::ChatMessage row) {
  auto& rows = core_.handle->chat_rows();
  rows.append(std::move(row));
  if (rows.size() > k_chat_rows_kept) rows.remove(0, rows.size() - k_chat_rows_kept);
  // A window closed meanwhile is left alone.
  QTimer::singleShot(k_scroll_delay, &core_.facade(), [weak = window_.weak_from_this()] {
    auto window = weak.lock();
    if (window && !window->core().closed) Q_EMIT window->core().facade().scroll_chat_to_end();
  });
}

}  // namespace zavc::ui::session_window
