// What the parts of one session window share: the platform window with its
// facade and chat rows, the request it opened for, its session's ports, the
// run's shared records, and whether it is closed or in the background.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "model/requests.hpp"
#include "ui/session_window/window_ports.hpp"
#include "zavc/core/error.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/session_window.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui::session_window {

// What the caller knows of the session it opens a window for.
using SessionWindowRequest = model::SessionRequest;

// Called once when the window closes: the reason (none: closed here) and
// how long the window was open.
using OnClosed = model::SessionClosed;

// The platform window of a session window, holding its facade and chat rows.
class SessionWindowHandle : public ui::UiWindow {
 public:
  static Result<std::shared_ptr<SessionWindowHandle>> create();
  SessionWindowFacade& facade() { return *facade_; }
  ui::ChatMessageModel& chat_rows() { return *chat_; }

 private:
  SessionWindowHandle() = default;
  SessionWindowFacade* facade_ = nullptr;
  ui::ChatMessageModel* chat_ = nullptr;
};

// UTF-8 as the facade's text.
inline QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

struct WindowCore {
  std::uint64_t key = 0;
  // The host's later grant of control is kept here (control_right).
  SessionWindowRequest request;
  SessionPorts ports;
  std::shared_ptr<WindowsShared> shared;
  std::shared_ptr<SessionWindowHandle> handle;
  std::chrono::steady_clock::time_point opened_at = std::chrono::steady_clock::now();
  bool closed = false;
  bool hidden_in_background = false;

  SessionWindowFacade& facade() const { return handle->facade(); }
  // Blocking work (a folder walk, the disk, sound devices) off the UI
  // thread; without the run's services nothing runs (logged).
  void background(std::function<void()> job) const;
};

}  // namespace zavc::ui::session_window
