// The session panel in the windowed run: its controller, fed by the host
// sessions' updates, with the main window and the downloads folder behind
// its buttons. The list of prefs and the tray come from the settings area
// through the composition root.
#pragma once

#include <memory>
#include <vector>

#include "area/controller.hpp"
#include "model/requests.hpp"
#include "ui/panel/logic.hpp"
#include "ui/panel/panel_controller.hpp"

class QQuickWindow;

namespace zavc::ui::panel {

// The call view's header, stage toolbar and control bar on the screen, in
// pixels, while the main window shows a call; nothing else.
std::vector<Rect> call_view_buttons(QQuickWindow& main_window);

class PanelArea final : public area::Controller {
 public:
  // `deps` carries what other areas lend (prefs and their store, the tray);
  // start() fills the rest from the run's context.
  explicit PanelArea(PanelDeps deps = {}) : deps_(std::move(deps)) {}

  // The tray's way back to a hidden panel.
  void offer(area::Requests& requests) override;
  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  std::shared_ptr<PanelController> controller() const { return controller_; }

 private:
  // Answers while the area follows the host sessions.
  struct Answer final : model::PanelRequests {
    std::weak_ptr<PanelController> panel;
    void show() override;
  };

  std::shared_ptr<Answer> answer_ = std::make_shared<Answer>();
  PanelDeps deps_;
  std::shared_ptr<PanelController> controller_;
  std::unique_ptr<QObject> follow_;  // the host chat's unread count
};

}  // namespace zavc::ui::panel
