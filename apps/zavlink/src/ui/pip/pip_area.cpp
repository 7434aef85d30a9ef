#include "ui/pip/pip_area.hpp"

#include "model/call_registry.hpp"
#include "model/session_registry.hpp"
#include "zavc/ui/session_window.hpp"

namespace zavc::ui::pip {

Result<void> PipArea::start(const area::Context& context, area::NetworkHooks&) {
  session_list_ = context.session_list;
  PipPorts ports;
  ports.calls = context.calls;
  std::weak_ptr<model::SessionRegistry> list = session_list_;
  ports.facade = [list](std::uint64_t key) -> SessionWindowFacade* {
    auto l = list.lock();
    auto s = l ? l->find(key) : nullptr;
    return s ? s->facade() : nullptr;
  };
  ports.window = [list](std::uint64_t key) -> QQuickWindow* {
    auto l = list.lock();
    auto s = l ? l->find(key) : nullptr;
    return s ? s->window() : nullptr;
  };
  controller_ = PipController::create(std::move(ports));
  if (!session_list_) return {};
  model::SessionRegistry* registry = session_list_.get();
  connections_.push_back(
      QObject::connect(registry, &model::SessionRegistry::changed, registry, [this] { follow_windows(); }));
  connections_.push_back(QObject::connect(registry, &model::SessionRegistry::gone, registry, [this](quint64 key) {
    followed_.erase(key);
    if (controller_) controller_->forget(key);
  }));
  connections_.push_back(
      QObject::connect(registry, &model::SessionRegistry::picture_back, registry, [this](quint64 key) {
        if (controller_ && controller_->active(key)) controller_->toggle(key);
      }));
  follow_windows();
  return {};
}

void PipArea::follow_windows() {
  if (!session_list_) return;
  for (const auto& s : session_list_->sessions()) {
    const std::uint64_t key = s->entry().key;
    SessionWindowFacade* facade = s->facade();
    if (!facade || followed_.count(key)) continue;
    followed_.insert(key);
    std::weak_ptr<PipController> weak = controller_;
    QObject::connect(facade, &SessionWindowFacade::toggle_screen_window, facade, [weak, key] {
      if (auto c = weak.lock()) c->toggle(key);
    });
  }
}

void PipArea::shutdown() {
  for (const auto& c : connections_) QObject::disconnect(c);
  connections_.clear();
  followed_.clear();
  controller_.reset();
  session_list_.reset();
}

}  // namespace zavc::ui::pip
