#include "app/test_call.hpp"

#include "model/call_registry.hpp"
#include "model/requests.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::app {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

}  // namespace

TestCallStep TestCall::tick(bool network_up, bool connected) {
  TestCallStep step;
  if (!call_started_ && network_up) {
    call_started_ = true;
    step.start_call = true;
  }
  if (call_started_ && connected && attach_) {
    step.send_file = std::move(attach_);
    attach_.reset();
  }
  step.stop = call_started_ && !attach_;
  return step;
}

TestCallArea::~TestCallArea() { shutdown(); }

Result<void> TestCallArea::start(const area::Context& context, area::NetworkHooks&) {
  const core::TestHooks& hooks = context.options.hooks;
  if (!hooks.test_call || !context.main_window) return {};
  context_ = context;
  call_.emplace(*hooks.test_call, hooks.test_attach);
  timer_ = std::make_unique<QTimer>();
  timer_->setInterval(k_tick);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
  timer_->start();
  return {};
}

void TestCallArea::shutdown() {
  timer_.reset();
  call_.reset();
  context_ = {};
}

void TestCallArea::tick() {
  const std::shared_ptr<ui::MainWindow>& w = context_.main_window;
  if (!call_ || !w) return;
  const bool network_up = context_.node && context_.node->get() != nullptr;
  const auto phase = w->ui_state().call_phase();
  const bool connected = phase != ui::CallPhase::None && phase != ui::CallPhase::Calling;
  TestCallStep step = call_->tick(network_up, connected);
  if (step.start_call) {
    ZLOG_INFO(k_log, "проверка: звоню", log::kv("target", call_->target()));
    // The connect card's call, as a person would place it.
    if (const auto& card = context_.requests.connect_card) card->start(std::string(text::trim(call_->target())), true);
  }
  if (step.send_file) {
    ZLOG_INFO(k_log, "проверка: файл в чат звонка", log::kv("path", step.send_file->string()));
    if (context_.requests.call_view) {
      context_.requests.call_view->drop_files({step.send_file->string()});
    } else {
      ZLOG_WARN(k_log, "файлы в чат звонка не отправляются", log::kv("path", step.send_file->string()));
    }
  }
  if (step.stop && timer_) timer_->stop();
}

}  // namespace zavc::app
