#include "ui/pip/pip_area.hpp"

#include "model/call_registry.hpp"

namespace zavc::ui::pip {

PipArea::PipArea() : answer_(std::make_shared<Answer>()) {}

void PipArea::Answer::toggle(std::uint64_t key) {
  if (auto c = controller.lock()) c->toggle(key);
}

void PipArea::Answer::put_back(std::uint64_t key) {
  if (auto c = controller.lock(); c && c->active(key)) c->toggle(key);
}

void PipArea::offer(area::Requests& requests) { requests.pictures = answer_; }

Result<void> PipArea::start(const area::Context& context, area::NetworkHooks&) {
  PipPorts ports;
  ports.calls = context.calls;
  ports.sessions = context.session_list;
  controller_ = PipController::create(std::move(ports));
  answer_->controller = controller_;
  if (!context.session_list) return {};
  model::SessionRegistry* registry = context.session_list.get();
  connections_.push_back(QObject::connect(registry, &model::SessionRegistry::gone, registry, [this](quint64 key) {
    if (controller_) controller_->forget(key);
  }));
  return {};
}

void PipArea::shutdown() {
  for (const auto& c : connections_) QObject::disconnect(c);
  connections_.clear();
  answer_->controller.reset();
  controller_.reset();
}

}  // namespace zavc::ui::pip
