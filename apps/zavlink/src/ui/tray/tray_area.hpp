// The tray icon's menu in the windowed run: what runs now, one action per
// line, rebuilt whenever what it shows changed; and the icon's "open" and
// "quit". The session windows and the calls come from the run's registries,
// whose changes it follows.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "area/controller.hpp"
#include "model/requests.hpp"
#include "ui/tray/menu.hpp"

namespace zavc::host {
class HostSessions;
}
namespace zavc::model {
class CallRegistry;
class SessionRegistry;
}  // namespace zavc::model

namespace zavc::ui::tray {

// What the menu reads and does; each function may be empty.
struct TrayPorts {
  std::function<std::vector<ViewerRow>()> viewer_rows;
  std::function<std::vector<HostRow>()> host_rows;
  std::function<bool()> call_running;
  std::function<bool()> panel_hidden;
  // Carries out one line's action.
  std::function<void(const TrayAction&)> run;
  std::function<std::vector<LegRow>()> leg_rows;
  // The data folder's notice heading while it cannot be written.
  std::function<std::string()> write_problem;
};

// The session windows' part.
struct ViewerWindowsPort {
  std::function<std::vector<ViewerRow>()> rows;
  std::function<void(std::uint64_t)> reopen;
  std::function<void(std::uint64_t)> end_call;
  std::function<void(std::uint64_t)> close;
  std::function<void()> close_all;
};

// The host's own windows behind the menu: the session panel and the
// screen-or-window picker, reached through the host windows' model.
struct HostWindowsPort {
  std::function<bool()> panel_hidden;
  std::function<void()> show_panel;
  // To start showing (to one session, or every call when none is given),
  // or to change what is shown.
  std::function<void(std::optional<std::uint64_t> session, bool change)> open_picker;
};

// The call participants this computer added to its calls: each has a line
// that ends its call.
struct CallLegsPort {
  std::function<std::vector<LegRow>()> rows;
  std::function<void(std::uint64_t)> end;
  std::function<void()> end_all;
};

// The host sessions' operations behind the menu.
struct HostSessionsPort {
  std::function<void(std::uint64_t)> end_call;
  std::function<void(std::uint64_t key, bool on)> share;
  std::function<void(std::uint64_t)> close;
  std::function<void()> end_all_calls;
  std::function<void()> close_all;
};

// Where the menu's lines land; each function may be empty.
struct ActionTargets {
  ViewerWindowsPort viewers;
  CallLegsPort legs;
  HostWindowsPort host_windows;
  HostSessionsPort hosts;
  std::function<void()> open_calls;
  // Told before a line ends or closes calls or sessions: the end is this
  // side's, not the peer's leaving.
  std::function<void()> ending_here;
};

// Carries out one line's action. The bulk lines reach the session windows,
// then the call legs, then the host sessions.
void carry_out(const TrayAction& action, const ActionTargets& to);

// The session windows as the menu lists and acts on them: the run's session
// list, their calls ended through the call registry.
// The host sessions' operations; their calls end through the call registry.
HostSessionsPort host_sessions_port(std::weak_ptr<host::HostSessions> sessions,
                                    std::weak_ptr<model::CallRegistry> calls);
// The added participants as the call registry holds them (side Leg).
CallLegsPort call_legs_port(std::weak_ptr<model::CallRegistry> calls);
ViewerWindowsPort viewer_windows(std::weak_ptr<model::SessionRegistry> sessions,
                                 std::weak_ptr<model::CallRegistry> calls);

// The menu's state on the UI thread: the last inputs, the live numbers.
class TrayMenuState {
 public:
  explicit TrayMenuState(TrayPorts ports) : ports_(std::move(ports)) {}
  // Gathers, builds and publishes the menu (the native one on the next turn).
  void rebuild();
  // Rebuilds only when the inputs differ from the last build's.
  void refresh();
  // The last build listed a call, a window, a leg or a host session.
  bool lists_something() const;
  // A chosen line: false for a number the current menu does not hold.
  bool on_tray_action(std::uint32_t number);
  const std::vector<mac_tray::TrayMenuEntry>& entries() const { return entries_; }

 private:
  TrayInputs gather() const;

  TrayPorts ports_;
  TrayInputs last_;
  bool built_ = false;
  std::uint32_t next_number_ = 1;
  std::map<std::uint32_t, TrayAction> actions_;
  std::vector<mac_tray::TrayMenuEntry> entries_;
};

// "Открыть Zavlink": during a call straight to the call, then the window
// shown and raised, and raised again a moment later.
struct OpenSteps {
  std::function<bool()> in_call;
  std::function<void()> call_page;
  std::function<void()> show;
  std::function<void()> raise;
};
void open_main_window(const OpenSteps& steps);

class TrayArea final : public area::Controller {
 public:
  TrayArea();
  ~TrayArea() override;

  // The tray's answers: the way back for a hidden panel, and whether a
  // closed session window keeps running.
  void offer(area::Requests& requests) override;
  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  // A rebuild now, for whoever knows that something changed.
  void rebuild_menu();
  void show_main_window();
  // Closed windows keep running while the user wants that and the icon is
  // there to come back through.
  bool stays_in_tray() const;
  // The icon is there, with its menu to come back through.
  bool icon_shown() const;

 private:
  struct Answer final : model::TrayRequests {
    const TrayArea* area = nullptr;
    bool way_back() const override { return area && area->icon_shown(); }
    bool keep_in_background() const override { return area && area->stays_in_tray(); }
  };

  std::shared_ptr<Answer> answer_;
  std::vector<QMetaObject::Connection> follows_;
  std::shared_ptr<TrayMenuState> state_;
  std::weak_ptr<ui::MainWindow> window_;
  std::weak_ptr<model::CallViewRequests> call_view_;
  std::unique_ptr<QTimer> poll_;
};

}  // namespace zavc::ui::tray
