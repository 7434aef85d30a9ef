// The host's session panel in the windowed run: one window while others see
// or control this computer, made on the first wanted session list, written
// on every list, dropped when none is wanted; its signals become host
// operations. The controller owns the window's life, what it shows of the
// sessions and what it does to them, and composes the panel's parts, each
// over the state they share (PanelCore, panel_core.hpp):
//   PanelPlacement (placement.cpp): the size and place, the drag, the screens.
//   PanelCall (panel_call.cpp): the call items and the add-to-call form.
//   PanelChat (panel_chat.cpp): the chat chip and the received-file link.
// Every signal handler finds the controller weakly, so a late one after the
// controller went does nothing. UI thread only.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "host/session.hpp"
#include "ui/panel/logic.hpp"
#include "ui/panel/panel_call.hpp"
#include "ui/panel/panel_chat.hpp"
#include "ui/panel/panel_core.hpp"
#include "ui/panel/panel_ports.hpp"
#include "ui/panel/placement.hpp"
#include "zavc/core/error.hpp"

namespace zavc::ui::panel {

class PanelController : public std::enable_shared_from_this<PanelController> {
 public:
  static std::shared_ptr<PanelController> create(PanelDeps deps);
  ~PanelController();
  PanelController(const PanelController&) = delete;
  PanelController& operator=(const PanelController&) = delete;

  // Every session list after a change.
  void update(const std::vector<host::HostSessionInfo>& sessions);
  // Received files and chat, by the host events.
  void note_received(const ReceivedNote& note) { chat_.note_received(note); }
  // A transfer that arrived only in part, as a desktop notice.
  void note_stopped(const std::string& text) { core_.notify("Zavlink", text); }
  void note_unread_chat(int count) { chat_.note_unread_chat(count); }
  // A peer's chat line: counted here unless its own window counts it.
  void chat_received() { chat_.chat_received(); }
  // The tray's "show the panel".
  void unhide();
  void close();

  // The open window and its facade; null when there is none.
  SessionPanelFacade* facade() const { return core_.facade(); }
  UiWindow* window() const { return core_.window.get(); }
  bool hidden() const { return core_.hidden; }
  const PanelPrefs& prefs() const { return core_.deps.prefs; }

  // Sizes the window by its layout and puts it in its place.
  void fit_and_place() { placement_.fit_and_place(); }

 private:
  explicit PanelController(PanelDeps deps);
  Result<void> open();
  void connect_signals();
  void write(const std::vector<host::HostSessionInfo>& sessions);
  // "Спрятать": only while nobody controls the computer and the tray's menu
  // can bring the panel back.
  void hide();
  void hidden_changed();
  void set_showing(bool show);
  void set_protection(bool protect);
  // One viewer's "Отключить": that session ends, the others go on.
  void disconnect_viewer(const QString& key);

  PanelCore core_;
  PanelPlacement placement_{core_};
  PanelCall call_{core_};
  PanelChat chat_{core_};
};

}  // namespace zavc::ui::panel
