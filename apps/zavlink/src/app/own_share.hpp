// Showing this computer's screen to the peer of a session window: the
// host's half behind the session windows' hooks (the invitation, the host
// session for that peer asked about, ended, control taken back) and the
// picker that chooses what to show.
#pragma once

#include <memory>
#include <string>

#include "area/controller.hpp"
#include "host/session.hpp"
#include "ui/picker/picker_area.hpp"
#include "ui/session_window/session_windows.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::app {

// Admits a fresh token for the peer (view only), applies the pick's
// protection, notes the invitation with the host sessions and returns what
// the peer needs to connect back. Fails with "сеть ещё запускается" while
// there is no node.
Result<wire::vm::ShareInvite> start_host_share(const area::NodeSlot& node, host::HostSessions& sessions,
                                               const host::Key32& peer, const std::string& name,
                                               const std::string& id_text, const ui::picker::Pick& pick);

// Fills the hooks before the run starts; learns the host sessions and the
// node at start, and keeps the windows' flags in step with the sessions.
class OwnShareGlue final : public area::Controller {
 public:
  OwnShareGlue(std::weak_ptr<ui::picker::PickerArea> picker, std::weak_ptr<ui::session_window::SessionWindows> windows);
  void fill(ui::session_window::SessionHooks& hooks) const;

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zavc::app
