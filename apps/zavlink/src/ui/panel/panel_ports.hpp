// What the host's session panel reaches outside itself: the run's records
// and requests it reads and acts on, the call audio behind its call items,
// the screens it is placed on, and its lasting choices. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "area/controller.hpp"
#include "settings/settings.hpp"
#include "ui/panel/logic.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/core/error.hpp"
#include "zavc/platform/displays.hpp"

class QQuickWindow;

namespace zavc::model {
class AddressBook;
class CallRegistry;
class HostWindows;
class SettingsModel;
}  // namespace zavc::model
namespace zavc::host {
class HostSessions;
class OwnerActivity;
}  // namespace zavc::host
namespace zavc::ui {
class MainWindow;
}

namespace zavc::ui::panel {

// The panel's lasting choices.
struct PanelPrefs {
  bool compact = false;
  bool mini = false;
  std::optional<Point> position;        // the top-centre point, in pixels
  zavc::settings::VoiceSettings voice;  // the call's sound (all but the computer sound's volume)
  bool operator==(const PanelPrefs&) const = default;
};

// The host's call audio behind the panel's call items: the call hubs and
// their devices.
class HostCallAudio {
 public:
  virtual ~HostCallAudio() = default;
  // The host's microphone for its calls (on = not muted).
  virtual void set_mic(bool on) = 0;
  // Who is in the host's call, in the hub's order.
  virtual std::vector<zavc::calls::CallParticipant> participants() const = 0;
  // The call's sound settings reach the call audio.
  virtual void apply_voice(const zavc::settings::VoiceSettings& voice) = 0;
  // The host's microphone level (0..1).
  virtual float mic_level() const = 0;
  // Someone with this ID is in one of this computer's calls already.
  virtual bool in_call(const std::string& id) const = 0;
};

// The screens the panel is placed on: the monitors in pixels of the root
// window, and a count that grows whenever they may have changed.
class PanelScreens {
 public:
  virtual ~PanelScreens() = default;
  virtual Result<std::vector<macos::MonitorChoice>> monitors() const = 0;
  virtual std::uint64_t changes() const = 0;
};
// This desktop's (area::screen_monitors, the displays' change count).
std::shared_ptr<PanelScreens> desktop_screens();
// Monitors that never change, as a test lays them out.
std::shared_ptr<PanelScreens> fixed_screens(std::vector<macos::MonitorChoice> monitors);

// What the panel reads and acts on; each may be null, and what it serves is
// then not offered.
struct PanelDeps {
  std::weak_ptr<host::HostSessions> sessions;
  // The run's calls: "Завершить звонок" ends the host's calls through them,
  // and the host's chat is in the call view while it shows a host call.
  std::shared_ptr<model::CallRegistry> calls;
  // Where the panel says whether it is hidden (the tray's menu follows),
  // and whether the host's session chat window is there.
  std::shared_ptr<model::HostWindows> host_windows;
  // The peers' names, and the people the add-to-call form offers.
  std::shared_ptr<model::AddressBook> book;
  // Where a change of the choices goes; null: kept for this run only.
  std::shared_ptr<model::SettingsModel> settings;
  // The choices as read at start.
  PanelPrefs prefs;
  // Remote input may have made a press now (none without a record).
  std::shared_ptr<host::OwnerActivity> owner_activity;
  // The pool, the way back, notices and the folder opener.
  std::shared_ptr<area::Services> services;
  // The tray's way back to a hidden panel, the picker, the call to one
  // more participant (the add-to-call form) and the host's chat window.
  area::Requests requests;
  // The main window: its button, and the host call's chat in its call view.
  std::weak_ptr<ui::MainWindow> main_window;
  std::shared_ptr<HostCallAudio> audio;
  // The screens; default desktop_screens(). A change of them puts the panel
  // in its place again.
  std::shared_ptr<PanelScreens> screens;
  // What the panel should not cover when it opens, on the screen in pixels;
  // default the call view's header and control bar while the main window
  // shows a call.
  std::function<std::vector<Rect>()> keep_clear;
};

// The call view's header and control bar on the screen, in pixels, while
// the main window shows a call; nothing else.
std::vector<Rect> call_view_buttons(QQuickWindow& main_window);

// How often the sound drop-down's meter is read.
inline constexpr int k_meter_interval_ms = 100;
// How often the open panel looks whether the screens changed.
inline constexpr int k_screens_interval_ms = 500;

}  // namespace zavc::ui::panel
