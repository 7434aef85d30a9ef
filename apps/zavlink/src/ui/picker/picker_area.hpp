// The share picker in the windowed run: the one picker controller, and its
// openers for the host sessions (start showing, change what is shown).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "area/controller.hpp"
#include "ui/picker/picker_controller.hpp"
#include "ui/picker/toast_controller.hpp"

namespace zavc::host {
class HostSessions;
}

namespace zavc::ui::picker {

// Start showing: the picker for the call sessions (or the one given); a pick
// sets the source, quality and protected display and starts the show.
void open_to_start(PickerController& picker, const std::shared_ptr<host::HostSessions>& sessions,
                   std::optional<std::uint64_t> only = std::nullopt);
// Change what the showing sessions show; nothing but a log line when none shows.
void open_to_switch(PickerController& picker, const std::shared_ptr<host::HostSessions>& sessions);

class PickerArea final : public area::Controller {
 public:
  // `reopen` brings a session window back when the toast is clicked.
  explicit PickerArea(std::function<void(std::uint64_t)> reopen = {}) : reopen_(std::move(reopen)) {}

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  std::shared_ptr<PickerController> controller() const { return controller_; }
  // The share toast of the viewer's session windows, after start().
  std::shared_ptr<ToastController> toast() const { return toast_; }
  // The host sessions' openers, after start().
  void open_for_host(bool change, std::optional<std::uint64_t> session = std::nullopt);

 private:
  std::function<void(std::uint64_t)> reopen_;
  std::shared_ptr<PickerController> controller_;
  std::shared_ptr<ToastController> toast_;
  std::weak_ptr<host::HostSessions> sessions_;
};

}  // namespace zavc::ui::picker
