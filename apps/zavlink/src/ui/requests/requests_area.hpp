// The host's question windows in the windowed run: the trusted list, the
// windows and the node's request handler, installed before the network
// starts and taken down at shutdown.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "area/controller.hpp"
#include "ui/requests/install.hpp"

namespace zavc::ui::requests {

// The trusted list it reads goes into the run's shared model; a device
// trusted in a request window changes it there.
class RequestsArea final : public area::Controller {
 public:
  RequestsArea() = default;

  // Without the device key there are no windows: every request is refused.
  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  // The trusted list once start read it; null before, or without a key.
  std::shared_ptr<zavc::account::trust::TrustList> trust() const { return installed_ ? installed_->trust : nullptr; }

 private:
  std::optional<Installed> installed_;
};

}  // namespace zavc::ui::requests
