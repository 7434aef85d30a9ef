// The main window's area in the windowed run: the window's first values, the
// home page's binding with its connect port over the run's node, and the
// viewer links it closes at shutdown.
#pragma once

#include <memory>

#include <QObject>

#include "area/controller.hpp"
#include "model/requests.hpp"
#include "model/session_registry.hpp"
#include "ui/main_window/connect_controller.hpp"

namespace zavc::ui::main_window {

class HomeBinding;

class MainWindowArea final : public area::Controller {
 public:
  // Sessions open in the windows of the run's session list; the call view
  // hears of call attempts through the run's calls.
  MainWindowArea() = default;
  ~MainWindowArea() override;

  void offer(area::Requests& requests) override;
  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  // The viewer links this area's sessions run on; the session window's end
  // hooks reach them through the connect controller.
  const std::shared_ptr<ViewerLinks>& links() const { return links_; }

 private:
  // The connect card as the call view reaches it, answered once started.
  struct CardAnswer final : model::ConnectCard {
    std::weak_ptr<HomeBinding> binding;
    std::weak_ptr<ui::MainWindow> window;
    void start(const std::string& target, bool call) override;
    void cancel() override;
    std::string check_code() const override;
  };

  std::shared_ptr<ViewerLinks> links_ = std::make_shared<ViewerLinks>();
  std::shared_ptr<CardAnswer> card_ = std::make_shared<CardAnswer>();
  std::shared_ptr<HomeBinding> binding_;
  std::unique_ptr<QObject> receiver_;  // the presence feed's connection
};

}  // namespace zavc::ui::main_window
