// The tray icon's menu in the windowed run: what runs now, one action per
// line, rebuilt whenever what it shows changed; and the icon's "open" and
// "quit". The session windows, the calls and the host's windows come from
// the run's registries, whose changes it follows; the lines act on them.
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
class PromptWindows;
struct HostSessionInfo;
}  // namespace zavc::host
namespace zavc::model {
class CallRegistry;
class DataFolder;
class HostWindows;
class SessionRegistry;
}  // namespace zavc::model

namespace zavc::ui::tray {

// The main window as "Открыть Zavlink" brings it up: a real window behind.
class FrontWindow {
 public:
  virtual ~FrontWindow() = default;
  // Shown, not minimized.
  virtual void show() = 0;
  // In front with the focus, when it is shown.
  virtual void raise() = 0;
};

// "Выйти из Zavlink": the question asked first during a call, and the end
// of the run.
class QuitRequest {
 public:
  virtual ~QuitRequest() = default;
  // Whether to quit although a call runs; answered once (a closed question: no).
  virtual void ask(std::function<void(bool quit)> answer) = 0;
  virtual void quit() = 0;
};

// What the menu lists and where its lines land: the run's records, the
// other areas' requests (the panel, the picker, the call view) and the main
// window. Any record may be null: its lines are not listed and do nothing.
struct TrayModel {
  std::shared_ptr<model::SessionRegistry> sessions;
  std::shared_ptr<model::CallRegistry> calls;
  std::weak_ptr<host::HostSessions> hosts;
  std::shared_ptr<model::HostWindows> host_windows;
  std::shared_ptr<model::DataFolder> folder;
  area::Requests requests;
  std::shared_ptr<FrontWindow> front;
  std::shared_ptr<QuitRequest> quitting;  // null: "Выйти" does nothing
};

// A host session as the menu lists it.
HostRow host_row(const host::HostSessionInfo& info);

// The menu's inputs now, with the host sessions as their last snapshot gave them.
TrayInputs gather(const TrayModel& model, const std::vector<HostRow>& hosts);

// Carries out one line's action. A line that ends or closes calls or
// sessions tells the call registry first that the end is this side's; the
// bulk lines reach the session windows, then the call legs, then the host
// sessions.
void carry_out(const TrayAction& action, const TrayModel& model);

// "Открыть Zavlink": during a call straight to the call view, then the
// window shown and raised, and raised again a moment later.
void open_main_window(const TrayModel& model);

// "Выйти из Zavlink": at once, or during a call once the person said so,
// as closing the window never ends a call either. Quitting ends every call
// this program is in, so each asks: the main window's, a session window's
// (ringing or running), a host session's, a leg's.
void quit_from_tray(const TrayModel& model);

// The menu's state on the UI thread: the last inputs, the live numbers.
class TrayMenuState {
 public:
  explicit TrayMenuState(TrayModel model) : model_(std::move(model)) {}
  // Gathers, builds and publishes the menu (the native one on the next turn).
  void rebuild();
  // Rebuilds only when the inputs differ from the last build's.
  void refresh();
  // The host sessions' newest snapshot; the next refresh shows it.
  void set_hosts(std::vector<HostRow> hosts) { hosts_ = std::move(hosts); }
  // The last build listed a call, a window, a leg or a host session.
  bool lists_something() const;
  // A chosen line: false for a number the current menu does not hold.
  bool on_tray_action(std::uint32_t number);
  const std::vector<mac_tray::TrayMenuEntry>& entries() const { return entries_; }
  const TrayModel& model() const { return model_; }

 private:
  TrayModel model_;
  std::vector<HostRow> hosts_;
  TrayInputs last_;
  bool built_ = false;
  std::uint32_t next_number_ = 1;
  std::map<std::uint32_t, TrayAction> actions_;
  std::vector<mac_tray::TrayMenuEntry> entries_;
};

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
  std::unique_ptr<QTimer> poll_;
};

// The question as a message box of its own, which remote input cannot
// answer (it is one of `prompts`' windows while it shows).
std::shared_ptr<QuitRequest> desktop_quit(std::shared_ptr<host::PromptWindows> prompts);

}  // namespace zavc::ui::tray
