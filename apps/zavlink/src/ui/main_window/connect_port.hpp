// The connect card's network half over the started node: access through
// pairing, then the session connection; the attempt runs on the runtime and
// a cancel ends it where it waits.
#pragma once

#include <memory>

#include "area/network_view.hpp"
#include "ui/main_window/connect_controller.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/net/connect_flow.hpp"

namespace zavc::ui::main_window {

// The connect flow's mode for the method the card starts with; a value
// outside the enum is Auto.
net::pairing::ConnectMode pairing_mode(ui::ConnectMethod method);

class NodeConnectPort final : public ConnectPort {
 public:
  NodeConnectPort(core::Executor ex, std::shared_ptr<area::NodeSlot> node)
      : ex_(std::move(ex)), node_(std::move(node)) {}
  bool network_up() const override { return node_->get() != nullptr; }
  std::function<void()> start(ConnectJob job, ConnectEvents events) override;

 private:
  core::Executor ex_;
  std::shared_ptr<area::NodeSlot> node_;
};

}  // namespace zavc::ui::main_window
