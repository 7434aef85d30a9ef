// The call overlay's controller: every 200 ms it sends each call leg the
// list of who speaks here, then brings the overlay window up to date: made
// when first wanted on screen, placed by the settings, hidden and let go
// when switched off. While the program's windows are out of view it says
// the call goes on, and a click on it brings the call view back. UI thread
// only.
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

namespace zavc::model {
class AddressBook;
}
namespace zavc::area {
class Services;
}

namespace zavc::ui::call_overlay {

// The call the overlay shows: the call hubs and their devices.
class OverlayCall {
 public:
  virtual ~OverlayCall() = default;
  // Everyone in the call but this computer, in the hub's order.
  virtual std::vector<Participant> participants() const = 0;
  // This computer's microphone is on.
  virtual bool mic_on() const = 0;
  // Sends the call legs their speaker lists.
  virtual void send_speakers(Clock::time_point now) = 0;
};

// The main window as the overlay reads it.
class OverlayWindow {
 public:
  virtual ~OverlayWindow() = default;
  // The settings' switches and place.
  virtual Placement placement() = 0;
  // One of the program's windows is in front of the user.
  virtual bool app_in_view() const = 0;
  // The tray's icon leads back to the call too; without it the overlay is
  // the way back.
  virtual bool other_way_back() const = 0;
  // The call view in front again: the overlay was clicked.
  virtual void bring_back() = 0;
};

struct OverlayPorts {
  std::shared_ptr<OverlayCall> call;      // null: nobody in a call
  std::shared_ptr<OverlayWindow> window;  // null: the overlay stays off
  // The names of IDs the book knows; may be null.
  std::shared_ptr<model::AddressBook> book;
  // The clock of the preview's sample people.
  std::shared_ptr<area::Services> services;
  std::function<Result<std::vector<macos::MonitorChoice>>()> monitors;  // default area::screen_monitors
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
  void update(const std::vector<Row>& rows, bool preview, bool out_of_view);
  std::vector<Participant> participants() const;
  Placement placement() const;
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
