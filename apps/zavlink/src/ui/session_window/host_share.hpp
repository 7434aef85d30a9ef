// Showing this computer's screen to the peer of a session window: the
// host's half (the invitation, the host session for that peer asked about,
// ended, control taken back). And the other direction: a peer that watches
// this computer invites it to watch back, and a session window opens on its
// screen.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "area/controller.hpp"
#include "host/capture_control.hpp"
#include "host/session.hpp"
#include "ui/session_window/window_core.hpp"
#include "zavc/viewer/connect.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::ui::session_window {

// Admits a fresh token for the peer (view only), applies the pick's
// protection, notes the invitation with the host sessions and returns what
// the peer needs to connect back. Fails with "сеть ещё запускается" while
// there is no node.
Result<wire::vm::ShareInvite> start_host_share(const area::NodeSlot& node, host::HostSessions& sessions,
                                               const host::Key32& peer, const std::string& name,
                                               const std::string& id_text, const OwnPick& pick);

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
SessionWindowRequest peer_screen_request(const PeerScreenNames& names, const host::Key32& peer);

// Where the invitation says the peer listens; the peer's key is the one its
// session with this computer proved, never a value from the invitation.
proto::SessionGrant peer_screen_grant(const host::Key32& peer, const wire::vm::ShareInvite& invite);

// Connects back to a peer that invited this computer to watch its screen;
// `opened` gets the session on the connecting thread. A failure is logged
// and nothing opens.
using PeerScreenOpened = std::function<void(viewer::ViewerSession session)>;
core::Task<void> peer_screen_task(p2p::Endpoint endpoint, proto::SessionGrant grant, PeerScreenOpened opened,
                                  viewer::ConnectOptions options = {});

// The host's side of the windows' own screen over the run's host sessions
// and node; the picker is the run's.
std::shared_ptr<OwnShareHost> host_own_share(const area::Context& context);

}  // namespace zavc::ui::session_window
