#include "ui/calls/stage_keys.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QQuickWindow>

#include "ui/calls/call_ui.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::calls_ui {

StageKeys* StageKeys::install(MainWindow& window, std::weak_ptr<CallController> view) {
  if (!window.has_window()) return nullptr;
  auto* keys = new StageKeys(window, std::move(view));
  window.window().installEventFilter(keys);
  return keys;
}

StageKeys::StageKeys(MainWindow& window, std::weak_ptr<CallController> view)
    : QObject(&window.window()), window_(&window), view_(std::move(view)) {
  // Whatever takes the keyboard from the stage (a click in the chat, the
  // control ending, the peer's screen going) leaves no key down there.
  auto follow = [this] {
    if (!takes_keys()) let_go();
  };
  UiState& state = window.ui_state();
  connect(&state, &UiState::stage_flag_changed, this, follow);
  connect(&state, &UiState::controlling_peer_changed, this, follow);
  connect(&state, &UiState::call_phase_changed, this, follow);
}

bool StageKeys::takes_keys() const {
  if (!window_ || window_->current_page() != states::Page::Home) return false;
  const UiState& s = window_->ui_state();
  return s.call_phase() == states::CallPhase::PeerSharing && s.stage_flag() && s.controlling_peer();
}

void StageKeys::send(const model::StageInput& input) {
  if (auto view = view_.lock()) view->share().on_stage_input(input);
}

void StageKeys::let_go() {
  if (held_.empty()) return;
  held_.clear();
  send({.kind = model::StageInput::Kind::LetGo});
}

bool StageKeys::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      if (!takes_keys()) break;
      auto* key = static_cast<QKeyEvent*>(event);
      held_.insert(key->nativeScanCode());
      send({.kind = model::StageInput::Kind::Key,
            .down = true,
            .key = key->nativeScanCode(),
            .text = key->text().toStdString()});
      return true;
    }
    case QEvent::KeyRelease: {
      // Only a key the peer saw go down goes up there: a shortcut's press
      // (Escape out of full screen) stayed here.
      auto* key = static_cast<QKeyEvent*>(event);
      if (held_.erase(key->nativeScanCode()) == 0) break;
      send({.kind = model::StageInput::Kind::Key,
            .down = false,
            .key = key->nativeScanCode(),
            .text = key->text().toStdString()});
      return true;
    }
    case QEvent::FocusOut:
      let_go();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace zavc::ui::calls_ui
