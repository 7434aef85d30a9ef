// The call-state global: defaults live in the header; here the clamped
// setters and the per-window singleton lookup.
#include "zavc/ui/ui_state.hpp"

#include <QQmlEngine>
#include <algorithm>

#include "zavc/ui/globals.hpp"

namespace zavc::ui {

UiState::UiState(QObject* parent) : QObject(parent) {}
UiState::~UiState() = default;

UiState* UiState::create(QQmlEngine* engine, QJSEngine*) {
  if (UiGlobals* globals = UiGlobals::of(engine)) {
    UiState* state = &globals->ui_state();
    // The window's record owns it; the engine must not delete it.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
  }
  return new UiState(nullptr);  // an engine of other making owns its own
}

void UiState::set_peer_frame_width(int value) {
  value = std::max(value, 0);
  if (value == peer_frame_width_) return;
  peer_frame_width_ = value;
  Q_EMIT peer_frame_width_changed();
}

void UiState::set_peer_frame_height(int value) {
  value = std::max(value, 0);
  if (value == peer_frame_height_) return;
  peer_frame_height_ = value;
  Q_EMIT peer_frame_height_changed();
}

void UiState::move_stage_pointer(float x, float y) {
  Q_EMIT stage_pointer_moved(std::clamp(x, 0.0f, 1.0f), std::clamp(y, 0.0f, 1.0f));
}

}  // namespace zavc::ui
