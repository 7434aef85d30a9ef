// What the parts of the host's session panel share: the run's records and
// the lasting choices, the open window (none while no session wants it) and
// whether the person hid it. The controller makes and drops the window; its
// parts read and write through this. UI thread only.
#pragma once

#include <QTimer>
#include <memory>
#include <string>

#include "ui/panel/panel_ports.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/session_panel.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui::panel {

inline QString q(const std::string& s) { return QString::fromStdString(s); }

// The open panel window: its facade, the lists it shows and its timers.
class PanelWindow final : public UiWindow {
 public:
  // Built with the layout and the call's sound as last chosen.
  static Result<std::shared_ptr<PanelWindow>> create(const PanelPrefs& prefs);

  SessionPanelFacade* facade = nullptr;
  PanelParticipantModel participants;
  CallInviteModel contacts;
  PanelViewerModel viewers;
  QTimer meter;    // runs while the sound drop-down is open
  QTimer screens;  // looks for changed screens while the window is there

 private:
  PanelWindow() = default;
};

class PanelCore {
 public:
  explicit PanelCore(PanelDeps deps);

  PanelDeps deps;  // deps.prefs: the choices as they are now
  std::shared_ptr<PanelWindow> window;
  bool hidden = false;   // the person hid the window
  bool closing = false;  // the controller goes: nobody is told any more

  SessionPanelFacade* facade() const { return window ? window->facade : nullptr; }
  std::shared_ptr<host::HostSessions> registry() const { return deps.sessions.lock(); }
  // A press now may be remote input's.
  bool remote_input_recent() const;
  void notify(const std::string& title, const std::string& text) const;
  // The choices as they are now go to the run's settings.
  void save();

 private:
  PanelPrefs saved_;  // as last handed to the settings
};

}  // namespace zavc::ui::panel
