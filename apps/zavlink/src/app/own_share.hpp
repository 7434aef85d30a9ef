// Showing this computer's screen to the peer of a session window: the
// host's half behind the session windows' hooks (the invitation, the host
// session for that peer asked about, ended, control taken back) and the
// picker that chooses what to show. And the other direction: a peer that
// watches this computer invites it to watch back, and a session window
// opens on its screen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "area/controller.hpp"
#include "host/session.hpp"
#include "ui/picker/picker_area.hpp"
#include "ui/session_window/session_windows.hpp"
#include "viewer/connect.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::app {

// Admits a fresh token for the peer (view only), applies the pick's
// protection, notes the invitation with the host sessions and returns what
// the peer needs to connect back. Fails with "сеть ещё запускается" while
// there is no node.
Result<wire::vm::ShareInvite> start_host_share(const area::NodeSlot& node, host::HostSessions& sessions,
                                               const host::Key32& peer, const std::string& name,
                                               const std::string& id_text, const ui::picker::Pick& pick);

// The window over the peer's screen, named from the host session's label
// ("ID · name · how they came in", empty parts left out): the name, else the
// ID written with blanks.
struct PeerScreenNames {
  std::string name;
  std::string id_text;
  std::string title;  // "Экран " and the name
};
PeerScreenNames peer_screen_names(std::string_view label);

// The window request for the peer's screen: the names, the status line and
// the peer's key, so the window can also end this computer's showing.
ui::session_window::SessionWindowRequest peer_screen_request(const PeerScreenNames& names, const host::Key32& peer);

// Where the invitation says the peer listens; the peer's key is the one its
// session with this computer proved, never a value from the invitation.
proto::SessionGrant peer_screen_grant(const host::Key32& peer, const wire::vm::ShareInvite& invite);

// Connects back to a peer that invited this computer to watch its screen;
// `opened` gets the session on the connecting thread. A failure is logged
// and nothing opens.
using PeerScreenOpened = std::function<void(viewer::ViewerSession session)>;
core::Task<void> peer_screen_task(p2p::Endpoint endpoint, proto::SessionGrant grant, PeerScreenOpened opened,
                                  viewer::ConnectOptions options = {});

// Fills the hooks before the run starts; learns the host sessions and the
// node at start, and keeps the windows' flags in step with the sessions.
class OwnShareGlue final : public area::Controller {
 public:
  OwnShareGlue(std::weak_ptr<ui::picker::PickerArea> picker, std::weak_ptr<ui::session_window::SessionWindows> windows);
  void fill(ui::session_window::SessionHooks& hooks) const;
  // Called on the UI thread for each window opened over a peer's screen.
  using WindowOpened = std::function<void(std::uint64_t key, ui::SessionWindowFacade& facade)>;
  void on_window_opened(WindowOpened opened);

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zavc::app
