#include "app/panel_glue.hpp"

#include <QGuiApplication>

#include "calls/hub.hpp"
#include "model/call_registry.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::app {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

}  // namespace

void call_from_connect_card(ui::MainWindow& w, const sign::DeviceId& id) {
  w.set_purpose_watch(false);
  w.set_purpose_files(false);
  w.set_purpose_call(true);
  w.set_current_page(ui::Page::Home);
  w.set_connect_text(QString::fromStdString(sign::device_id::fmt(id)));
  Q_EMIT w.start_connect();
}

bool host_call_running(const std::weak_ptr<model::CallRegistry>& calls) {
  auto c = calls.lock();
  return c && c->call_view_shows() == model::CallSide::Host;
}

bool call_view_in_view(ui::MainWindow& w) {
  const QQuickWindow& qw = w.window();
  return qw.isVisible() && !(qw.windowStates() & Qt::WindowMinimized) && w.current_page() == ui::Page::Home &&
         QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void show_call_view(ui::MainWindow& w) {
  w.set_current_page(ui::Page::Home);
  QQuickWindow& qw = w.window();
  qw.show();
  qw.setWindowStates(qw.windowStates() & ~Qt::WindowMinimized);
  qw.raise();
  qw.requestActivate();
}

void PanelGlue::fill_toast_hooks(ui::session_window::SessionHooks& hooks,
                                 std::weak_ptr<ui::picker::PickerArea> picker) const {
  hooks.show_share_toast = [picker](std::uint64_t key, const std::string& name) {
    auto p = picker.lock();
    if (auto toast = p ? p->toast() : nullptr) toast->show(key, name);
  };
  hooks.close_share_toast = [picker](std::uint64_t key) {
    auto p = picker.lock();
    auto toast = p ? p->toast() : nullptr;
    if (toast && key != 0 && toast->current_session() == key) toast->close();
  };
}

std::function<void(std::uint64_t)> PanelGlue::watch_peer_screen(
    std::weak_ptr<ui::session_window::SessionWindows> windows) const {
  return [windows, main = std::weak_ptr(main_)](std::uint64_t key) {
    auto list = windows.lock();
    if (!list) return;
    auto session = list->find(key);
    auto slot = main.lock();
    auto w = slot ? slot->lock() : nullptr;
    if (session && session->request().mirrored && w) {
      show_call_view(*w);
      return;
    }
    list->reopen_session_window(key);
  };
}

void PanelGlue::fill(ui::panel::PanelDeps& deps) const {
  std::weak_ptr<std::weak_ptr<ui::MainWindow>> main = main_;
  // The meter reads what the call view's reads in a host's call: the host hub's level.
  deps.mic_level = [] { return app_audio::shared_state(false)->mic_level.load(); };
  // Outside a host's call a peer's line goes to the session's chat window,
  // which keeps the count (0 while it is open) and hands it to the panel.
  deps.chat_counted_elsewhere = [calls = std::weak_ptr(calls_), chat = std::weak_ptr(chat_)] {
    auto registry = calls.lock();
    auto chat_slot = chat.lock();
    auto c = chat_slot ? chat_slot->lock() : nullptr;
    return c && c->controller() && !(registry && host_call_running(*registry));
  };
  deps.call_peer = [main](sign::DeviceId id) {
    auto slot = main.lock();
    auto w = slot ? slot->lock() : nullptr;
    if (!w) return;
    ZLOG_INFO(k_log, "панель сеанса: звоню", log::kv("id", sign::device_id::fmt(id)));
    call_from_connect_card(*w, id);
  };
  // The host's call shows in the main window's call view; a session without
  // one has its own chat window.
  deps.open_chat = [main, calls = std::weak_ptr(calls_), chat = std::weak_ptr(chat_)] {
    auto registry = calls.lock();
    if (!(registry && host_call_running(*registry))) {
      auto chat_slot = chat.lock();
      auto c = chat_slot ? chat_slot->lock() : nullptr;
      if (!c || !c->controller()) return false;
      c->controller()->show();
      return true;
    }
    auto slot = main.lock();
    auto w = slot ? slot->lock() : nullptr;
    if (!w) return false;
    show_call_view(*w);
    return true;
  };
}

Result<void> PanelGlue::start(const area::Context& context, area::NetworkHooks&) {
  *main_ = context.main_window;
  *calls_ = context.calls;
  return {};
}

void PanelGlue::shutdown() {
  main_->reset();
  calls_->reset();
}

}  // namespace zavc::app
