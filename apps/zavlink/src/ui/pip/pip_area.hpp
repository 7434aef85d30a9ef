// Picture-in-picture in the windowed run: the controller the session
// windows' "separate window" action reaches through the composition root.
#pragma once

#include <memory>

#include "area/controller.hpp"
#include "ui/pip/pip_controller.hpp"

namespace zavc::ui::pip {

class PipArea final : public area::Controller {
 public:
  explicit PipArea(PipPorts ports = {}) : ports_(std::move(ports)) {}
  ~PipArea() override { shutdown(); }

  Result<void> start(const area::Context&, area::NetworkHooks&) override {
    controller_ = PipController::create(ports_);
    return {};
  }
  void shutdown() override { controller_.reset(); }

  // Null before start and after shutdown.
  const std::shared_ptr<PipController>& controller() const { return controller_; }

 private:
  PipPorts ports_;
  std::shared_ptr<PipController> controller_;
};

}  // namespace zavc::ui::pip
