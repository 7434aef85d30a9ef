// Picture-in-picture in the windowed run: the session windows come from the
// run's session list, each window's "separate window" action is followed
// here, and a window that left takes its small window along.
#pragma once

#include <QMetaObject>
#include <memory>
#include <set>
#include <vector>

#include "area/controller.hpp"
#include "ui/pip/pip_controller.hpp"

namespace zavc::ui::pip {

class PipArea final : public area::Controller {
 public:
  PipArea() = default;
  ~PipArea() override { shutdown(); }

  Result<void> start(const area::Context& context, area::NetworkHooks&) override;
  void shutdown() override;

  // Null before start and after shutdown.
  const std::shared_ptr<PipController>& controller() const { return controller_; }

 private:
  // Connects the "separate window" action of the windows not followed yet.
  void follow_windows();

  std::shared_ptr<model::SessionRegistry> session_list_;
  std::shared_ptr<PipController> controller_;
  std::set<std::uint64_t> followed_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace zavc::ui::pip
