// The per-window record of UI globals: the window's QML engine, its call-state
// global (UiState) and colour-scheme palette (SchemePalette), and the window
// once it exists. Each window has its own, so QML singletons are per window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <memory>

class QQmlEngine;

namespace zavc::ui {

class UiState;
class AnimationClock;
class SchemePalette;
class ColorSchemeSource;

class UiGlobals : public QObject {
  Q_OBJECT

 public:
  // Creates the engine and the globals with their initial values and
  // bindings; on the UI thread only.
  UiGlobals();
  ~UiGlobals() override;

  QQmlEngine& engine() { return *engine_; }
  UiState& ui_state() { return *ui_state_; }
  SchemePalette& scheme_palette() { return *scheme_palette_; }
  AnimationClock& animation_clock() { return *animation_clock_; }

  // The window once the root is built; never creates one.
  QQuickWindow* maybe_window_adapter() const { return window_; }

  // The record that owns an engine, or nullptr for an engine of other making.
  static UiGlobals* of(const QQmlEngine* engine);

  // Records the window; its root's `color_scheme` (when it has one) then
  // takes part in the palette's scheme.
  void attach_window(QQuickWindow* window);

 private Q_SLOTS:
  void update_window_scheme();

 private:
  std::unique_ptr<UiState> ui_state_;
  std::unique_ptr<SchemePalette> scheme_palette_;
  std::unique_ptr<AnimationClock> animation_clock_;
  std::unique_ptr<QQmlEngine> engine_;
  std::shared_ptr<ColorSchemeSource> system_scheme_;
  QPointer<QQuickWindow> window_;
};

}  // namespace zavc::ui
