// The call view's area in the windowed run: makes the call controller on
// the main window's UiState, feeds it the host sessions' updates, the call
// hub and a pass every 200 ms while a call is shown, and keeps the host
// sessions' calls in the run's call registry, where the call view finds
// them beside the session windows' calls.
#pragma once

#include <QPointer>
#include <QTimer>
#include <memory>

#include "area/controller.hpp"
#include "model/requests.hpp"
#include "ui/calls/call_ui.hpp"
#include "ui/calls/host_call.hpp"
#include "ui/calls/stage_keys.hpp"

namespace zavc::ui::calls_ui {

class CallsArea final : public area::Controller {
 public:
  CallsArea();
  ~CallsArea() override;

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  // Null before start and after shutdown.
  const std::shared_ptr<CallController>& controller() const { return controller_; }
  // The call view's answers to the connect card, the drops and the session windows.
  void offer(area::Requests& requests) override;

  static constexpr std::chrono::milliseconds k_pass_interval{200};

 private:
  struct Answer final : model::CallViewRequests {
    std::weak_ptr<CallController> view;
    bool in_sight() const override;
    void drop_files(const std::vector<std::string>& paths) override;
    void call_placed(const std::string& typed) override;
    void call_dropped() override;
    void bring_back() override;
    std::weak_ptr<model::ShareToastRequests> share_toast;
    bool follows = false;  // with the run's calls only
  };

  // What a viewer call's session shows and the host's calls, through the run's calls.
  void follow_registry(const area::Context& context);
  // The host sessions' updates.
  void follow_host(const area::Context& context);
  // The seconds, the levels and the speakers move while a call is shown.
  void start_pass_timer(UiState& state);

  std::shared_ptr<Answer> answer_ = std::make_shared<Answer>();
  std::shared_ptr<CallController> controller_;
  // The host sessions' calls in the run's call registry.
  std::unique_ptr<HostCalls> host_calls_;
  // The registry's relays of the viewer calls' pictures, chat and transfers.
  std::shared_ptr<model::CallRegistry> registry_;
  std::unique_ptr<QObject> follow_;
  std::unique_ptr<QTimer> timer_;
  // On the main window while the area runs.
  QPointer<StageKeys> stage_keys_;
};

}  // namespace zavc::ui::calls_ui
