// A window of the program: its globals, its QML root (a window element of
// the Zavlink.Ui module), its platform window and the thread-tagged weak handle
// through which other code finds it. Concrete windows derive from UiWindow and
// add typed accessors; the controller owns them as shared_ptr.
#pragma once

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/ui/globals.hpp"

class QQuickWindow;

namespace zavc::ui {

class UiState;

enum class WindowError { WrongThread, Component, Platform };

// The seam that makes the platform window; tests install one that fails.
class WindowPlatform {
 public:
  virtual ~WindowPlatform() = default;
  virtual Result<void> create_native(QQuickWindow& window) = 0;
};
std::shared_ptr<WindowPlatform> window_platform();
// nullptr restores the default (QWindow::create).
void set_window_platform(std::shared_ptr<WindowPlatform> platform);

struct WindowSpec {
  QString type;          // a component of Zavlink.Ui whose root is a window ("ChatWindow")
  QByteArray source;     // or QML text, used when type is empty (tests, tools)
  QVariantMap initial;   // initial and required properties of the root
  bool app_icon = true;  // every window but the call overlay carries the application icon
};

// A handle that gives the window back only on the thread that made it, and
// only while the window exists.
template <class W>
class WeakWindow {
 public:
  WeakWindow() = default;
  WeakWindow(std::weak_ptr<W> window, std::thread::id thread) : window_(std::move(window)), thread_(thread) {}

  std::shared_ptr<W> upgrade() const {
    if (std::this_thread::get_id() != thread_) return nullptr;
    return window_.lock();
  }

 private:
  std::weak_ptr<W> window_;
  std::thread::id thread_;
};

class UiWindow : public std::enable_shared_from_this<UiWindow> {
 public:
  virtual ~UiWindow();
  UiWindow(const UiWindow&) = delete;
  UiWindow& operator=(const UiWindow&) = delete;

  UiGlobals& globals() { return *globals_; }
  UiState& ui_state();
  // The window element (show, hide, move, resize, icon, properties).
  QQuickWindow& window() { return *root_; }
  // False before the window is built, or when building it failed.
  bool has_window() const { return root_ != nullptr; }

  // A weak handle tagged with the calling thread.
  template <class W>
  static WeakWindow<W> as_weak(W& window) {
    return WeakWindow<W>(std::static_pointer_cast<W>(window.weak_from_this().lock()), std::this_thread::get_id());
  }

 protected:
  UiWindow() = default;

  // Builds the window: globals, embedded fonts, the root component, the
  // platform window and the icon. On failure nothing of the window remains.
  Result<void> build(const WindowSpec& spec);

  // Drops the root, the engine and the owned objects at once: for a window
  // whose own deletion the event loop already deferred, so no handler of the
  // root is running.
  void destroy_now();

  // An object the root may bind to (a window's own state); it outlives the root.
  template <class T, class... A>
  T& own(A&&... args) {
    auto obj = std::make_unique<T>(std::forward<A>(args)...);
    T& ref = *obj;
    owned_.push_back(std::move(obj));
    return ref;
  }

 private:
  void destroy();

  std::vector<std::unique_ptr<QObject>> owned_;
  std::unique_ptr<UiGlobals> globals_;
  QQuickWindow* root_ = nullptr;
};

// A window whose root needs no C++ class of its own.
class QmlWindow : public UiWindow {
 public:
  static Result<std::shared_ptr<QmlWindow>> create(const WindowSpec& spec);

 private:
  QmlWindow() = default;
};

// Sees a window's close requests (the window system's close button) and
// lets the window go on with them as usual: Qt then hides it.
class CloseWatch final : public QObject {
 public:
  explicit CloseWatch(std::function<void()> closed) : closed_(std::move(closed)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) closed_();
    return false;
  }

 private:
  std::function<void()> closed_;
};

}  // namespace zavc::ui
