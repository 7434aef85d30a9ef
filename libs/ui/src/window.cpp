// Building and dropping a window: globals, fonts, QML root, platform window, icon.
#include "zavc/ui/window.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include "zavc/ui/fonts.hpp"
#include "zavc/ui/icon.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui {
namespace {

class QtWindowPlatform : public WindowPlatform {
 public:
  Result<void> create_native(QQuickWindow& window) override {
    window.create();
    if (window.handle() == nullptr) return fail(WindowError::Platform, "платформа не создала окно");
    return {};
  }
};

std::shared_ptr<WindowPlatform>& installed_platform() {
  static std::shared_ptr<WindowPlatform> platform;
  return platform;
}

std::string component_errors(const QQmlComponent& component) { return component.errorString().trimmed().toStdString(); }

}  // namespace

std::shared_ptr<WindowPlatform> window_platform() {
  auto& platform = installed_platform();
  if (!platform) platform = std::make_shared<QtWindowPlatform>();
  return platform;
}

void set_window_platform(std::shared_ptr<WindowPlatform> platform) { installed_platform() = std::move(platform); }

UiWindow::~UiWindow() { destroy(); }

UiState& UiWindow::ui_state() { return globals_->ui_state(); }

Result<void> UiWindow::build(const WindowSpec& spec) {
  if (!is_ui_thread()) return fail(WindowError::WrongThread, "окно создают только в потоке интерфейса");
  auto globals = std::make_unique<UiGlobals>();
  // Text is laid out while the root is built, so the fonts come first.
  register_fonts();

  QQmlComponent component(&globals->engine());
  if (!spec.type.isEmpty()) {
    component.setData(QByteArrayLiteral("import Zavlink.Ui\n") + spec.type.toUtf8() + QByteArrayLiteral(" {}\n"),
                      QUrl(QStringLiteral("qrc:/zavc/window.qml")));
  } else {
    component.setData(spec.source, QUrl(QStringLiteral("qrc:/zavc/inline.qml")));
  }
  std::unique_ptr<QObject> root;
  if (component.isReady()) root.reset(component.createWithInitialProperties(spec.initial));
  if (!root || component.isError()) {
    return fail(Error(WindowError::Component, "окно не собрано", Error(component_errors(component))));
  }
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (window == nullptr) return fail(WindowError::Component, "корневой элемент окна — не окно");
  globals->attach_window(window);

  auto made = window_platform()->create_native(*window);
  if (!made) return fail(Error(WindowError::Platform, "окно не создалось", std::move(made).error()));
  if (spec.app_icon) set_app_icon(*window);

  root_ = static_cast<QQuickWindow*>(root.release());
  globals_ = std::move(globals);
  return {};
}

void UiWindow::destroy() {
  if (root_ == nullptr) return;
  root_->setVisible(false);
  // The root goes first, then the engine and the globals, then the objects the
  // root bound to. While the event loop runs the window may be dropped from one
  // of its own event handlers, so the deletion waits for the loop.
  if (loop_running()) {
    root_->deleteLater();
    globals_.release()->deleteLater();
    for (auto& obj : owned_) obj.release()->deleteLater();
  } else {
    delete root_;
    globals_.reset();
  }
  root_ = nullptr;
  owned_.clear();
}

void UiWindow::destroy_now() {
  if (root_ == nullptr) return;
  root_->setVisible(false);
  delete root_;
  root_ = nullptr;
  globals_.reset();
  owned_.clear();
}

Result<std::shared_ptr<QmlWindow>> QmlWindow::create(const WindowSpec& spec) {
  std::shared_ptr<QmlWindow> window(new QmlWindow());
  ZAVC_TRY(window->build(spec));
  return window;
}

}  // namespace zavc::ui
