// The share picker in the windowed run: the one picker controller, and its
// openers for the host sessions (start showing, change what is shown).
#pragma once

#include <memory>

#include "area/controller.hpp"
#include "ui/picker/picker_controller.hpp"

namespace zavc::host {
class HostSessions;
}

namespace zavc::ui::picker {

// Start showing: the picker for the call sessions; a pick sets the source,
// quality and protected display and starts the show.
void open_to_start(PickerController& picker, const std::shared_ptr<host::HostSessions>& sessions);
// Change what the showing sessions show; nothing but a log line when none shows.
void open_to_switch(PickerController& picker, const std::shared_ptr<host::HostSessions>& sessions);

class PickerArea final : public area::Controller {
 public:
  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  std::shared_ptr<PickerController> controller() const { return controller_; }
  // The host sessions' openers, after start().
  void open_for_host(bool change);

 private:
  std::shared_ptr<PickerController> controller_;
  std::weak_ptr<host::HostSessions> sessions_;
};

}  // namespace zavc::ui::picker
