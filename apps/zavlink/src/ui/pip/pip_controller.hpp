// Picture-in-picture of the viewer's session windows: the peer's screen
// moves out of a session window into a small window above the others and
// back. While it is out, the session window is hidden and the small window
// follows the call's picture, state and microphone. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/platform/displays.hpp"

namespace zavc::ui {
class PipWindowFacade;
class UiWindow;
}  // namespace zavc::ui

namespace zavc::model {
class CallRegistry;
class SessionRegistry;
}  // namespace zavc::model

namespace zavc::ui::pip {

// The window's top-left corner in physical pixels: 24 points from the right
// and 72 from the bottom of the main display; none without one.
std::optional<std::pair<std::int64_t, std::int64_t>> pip_position(const std::vector<macos::MonitorChoice>& monitors,
                                                                  int height, double scale);

struct PipPorts {
  std::function<Result<std::vector<macos::MonitorChoice>>()> monitors;  // default area::screen_monitors
  // The run's calls: the session's call and its picture, shown here; the
  // microphone and end-call buttons act on that call.
  std::shared_ptr<model::CallRegistry> calls;
  // The run's session windows: the one whose picture is out hides.
  std::shared_ptr<model::SessionRegistry> sessions;
};

class PipController : public std::enable_shared_from_this<PipController> {
 public:
  static std::shared_ptr<PipController> create(PipPorts ports);
  ~PipController();
  PipController(const PipController&) = delete;
  PipController& operator=(const PipController&) = delete;

  // Out of the session window when it is in, back when it is out.
  void toggle(std::uint64_t key);
  // The session window closed: its small window goes with it.
  void forget(std::uint64_t key);

  bool active(std::uint64_t key) const { return open_.count(key) != 0; }
  PipWindowFacade* facade(std::uint64_t key) const;
  UiWindow* window(std::uint64_t key) const;

 private:
  struct Window;
  explicit PipController(PipPorts ports);
  void open(std::uint64_t key);
  void back(std::uint64_t key);

  PipPorts ports_;
  std::map<std::uint64_t, std::shared_ptr<Window>> open_;
};

}  // namespace zavc::ui::pip
