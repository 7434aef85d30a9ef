// The call overlay's controller: every 200 ms it sends each call leg the
// list of who speaks here, then brings the overlay window up to date: made
// when first wanted on screen, placed by the settings, hidden and let go
// when switched off. UI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui/call_overlay/logic.hpp"
#include "zavc/core/error.hpp"
#include "zavc/platform/displays.hpp"

namespace zavc::ui {
class CallOverlayFacade;
class UiWindow;
}  // namespace zavc::ui

namespace zavc::ui::call_overlay {

struct OverlayPorts {
  // Everyone in the call but this computer, in the hub's order.
  std::function<std::vector<Participant>()> participants;
  // The address book's name for an ID text; empty when the book has none.
  std::function<std::string(const std::string& id)> book_name;
  // This computer's microphone is on.
  std::function<bool()> mic_on;
  // Sends the call legs their speaker lists.
  std::function<void(Clock::time_point)> send_speakers;
  // The settings' switches and place.
  std::function<Placement()> placement;
  // One of the program's windows is in front of the user.
  std::function<bool()> app_in_view;
  std::function<Result<std::vector<macos::MonitorChoice>>()> monitors;  // default area::screen_monitors
  std::function<std::int64_t()> unix_ms;                                // default the wall clock
};

class OverlayController {
 public:
  explicit OverlayController(OverlayPorts ports);
  ~OverlayController();
  OverlayController(const OverlayController&) = delete;
  OverlayController& operator=(const OverlayController&) = delete;

  void tick(Clock::time_point now);
  // The settings' monitor chooser opened: sample people for 8 s, and the
  // monitors are read again.
  void start_preview(Clock::time_point now);
  // The place changed: the next tick moves the window.
  void placement_changed();
  // A call changed: its people reach the hubs a little later (the sound
  // devices open on the pool), so the ticks go on for a while first.
  void call_changed(Clock::time_point now) { call_changed_at_ = now; }

  CallOverlayFacade* facade() const;
  UiWindow* window() const;
  bool shown() const;
  // Nothing to show or keep at `now`: no window, no preview, nobody who just
  // left, no call that just changed; its ticks may stop until a call or a
  // preview starts.
  bool resting(Clock::time_point now) const;

 private:
  struct Window;
  void update(const std::vector<Row>& rows, bool preview);
  void place(Clock::time_point now);

  OverlayPorts ports_;
  std::shared_ptr<Window> window_;
  SpeakingHold hold_;
  std::optional<Clock::time_point> last_present_;
  std::optional<Clock::time_point> call_changed_at_;
  std::optional<Clock::time_point> preview_until_;
  std::optional<Clock::time_point> monitors_loaded_at_;
  std::vector<macos::MonitorChoice> monitors_;
  std::optional<std::pair<std::int64_t, std::int64_t>> applied_position_;
};

}  // namespace zavc::ui::call_overlay
