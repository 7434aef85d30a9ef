// The call overlay's area in the windowed run: the 200 ms tick over the
// call hubs, and the settings page's overlay switches (the preview when its
// monitor chooser opens).
#pragma once

#include <QTimer>
#include <memory>

#include "area/controller.hpp"
#include "settings/settings.hpp"
#include "ui/call_overlay/overlay_controller.hpp"

namespace zavc::ui {
class MainWindow;
}

namespace zavc::ui::call_overlay {

// The settings page's overlay switches and place as they would be stored,
// read at every tick; an offset typed badly keeps `last`'s good one.
Placement placement_on_page(ui::MainWindow& window, zavc::settings::Settings& last);

class OverlayArea final : public area::Controller {
 public:
  OverlayArea() = default;
  ~OverlayArea() override;

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  // Null before start and after shutdown.
  OverlayController* controller() const { return controller_.get(); }

  static constexpr std::chrono::milliseconds k_tick{200};

 private:
  std::unique_ptr<OverlayController> controller_;
  std::unique_ptr<QTimer> timer_;
  std::unique_ptr<QObject> links_;  // the settings page's connections
};

}  // namespace zavc::ui::call_overlay
