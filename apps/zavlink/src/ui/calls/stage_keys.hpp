// The main window's keyboard while its call stage has it: with the peer's
// screen on the stage and this side in control, keys go to the peer as
// remote input instead of to the window. The window's own shortcuts (Escape
// out of full screen, F11) are taken before any key reaches it and stay
// local; a focused text field (the call's chat) takes the stage's focus and
// with it the keys.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <set>

#include "model/call.hpp"

namespace zavc::ui {
class MainWindow;
}  // namespace zavc::ui

namespace zavc::ui::calls_ui {

class CallController;

class StageKeys final : public QObject {
 public:
  // On the main window's QQuickWindow (its child from here on); the keys go
  // to the call view's stage input while `view` lives.
  static StageKeys* install(MainWindow& window, std::weak_ptr<CallController> view);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  StageKeys(MainWindow& window, std::weak_ptr<CallController> view);
  // The call view shows the peer's screen with the stage focused, and this
  // side controls the peer.
  bool takes_keys() const;
  void send(const model::StageInput& input);
  // The keys sent down go up on the peer: the stage lost the keyboard.
  void let_go();

  QPointer<MainWindow> window_;
  std::weak_ptr<CallController> view_;
  std::set<std::uint32_t> held_;  // native codes pressed on the peer, not released yet
};

}  // namespace zavc::ui::calls_ui
