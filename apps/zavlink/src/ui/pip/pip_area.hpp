// Picture-in-picture in the windowed run: it answers the session windows'
// "separate window" requests through the run's requests, and a window that
// left takes its small window along.
#pragma once

#include <QMetaObject>
#include <memory>
#include <vector>

#include "area/controller.hpp"
#include "model/session_registry.hpp"
#include "ui/pip/pip_controller.hpp"

namespace zavc::ui::pip {

class PipArea final : public area::Controller {
 public:
  PipArea();
  ~PipArea() override { shutdown(); }

  void offer(area::Requests& requests) override;
  Result<void> start(const area::Context& context, area::NetworkHooks&) override;
  void shutdown() override;

  // Null before start and after shutdown.
  const std::shared_ptr<PipController>& controller() const { return controller_; }

 private:
  // The requests, answered by the controller while it runs.
  struct Answer final : model::PictureRequests {
    std::weak_ptr<PipController> controller;
    void toggle(std::uint64_t key) override;
    void put_back(std::uint64_t key) override;
  };

  std::shared_ptr<Answer> answer_;
  std::shared_ptr<PipController> controller_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace zavc::ui::pip
