// The main window's area in the windowed run: the window's first values, the
// home page's binding with its connect port over the run's node, and the
// viewer links it closes at shutdown.
#pragma once

#include <functional>
#include <memory>

#include <QObject>

#include "area/controller.hpp"
#include "ui/main_window/connect_controller.hpp"

namespace zavc::ui::main_window {

class HomeBinding;

class MainWindowArea final : public area::Controller {
 public:
  // open_session: the session window's opener, or empty for none;
  // call: the call view's side of call attempts.
  explicit MainWindowArea(SessionOpener open_session, CallSteps call = {});
  ~MainWindowArea() override;

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  // The viewer links this area's sessions run on; the session window's end
  // hooks reach them through the connect controller.
  const std::shared_ptr<ViewerLinks>& links() const { return links_; }

 private:
  SessionOpener open_session_;
  CallSteps call_;
  std::shared_ptr<ViewerLinks> links_ = std::make_shared<ViewerLinks>();
  std::shared_ptr<HomeBinding> binding_;
  std::unique_ptr<QObject> receiver_;  // the presence feed's connection
};

}  // namespace zavc::ui::main_window
