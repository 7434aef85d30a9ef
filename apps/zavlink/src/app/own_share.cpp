/*
 * Carries screen sharing between two peers in both directions. Outgoing, the hooks set by fill()
 * open the picker, and the pick becomes an invite through start_host_share(). Incoming, start()
 * listens for a peer's offer, turns it into a grant, connects on the node's task group and posts
 * the finished session to the UI thread, where a window takes it. Hooks and listeners reach the
 * shared State through weak pointers, and do nothing or report an error once what they need is
 * gone.
 */
#include "app/own_share.hpp"

#include <sstream>

#include "host/operations.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/net/client.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/p2p/route.hpp"
#include "zavc/sign/primitives.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::app {

namespace session_window = ui::session_window;

namespace {
constexpr std::string_view k_log = "zavlink_poc::gui";
}  // namespace

namespace {

// "482-913-053": the form the host's session label gives an ID in.
bool id_form(std::string_view s) {
  // Three groups of three digits and two hyphens make 11 characters, with the hyphens at indexes 3
  // and 7.
  if (s.size() != 11) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool hyphen = i == 3 || i == 7;
    if (hyphen ? s[i] != '-' : (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

}  // namespace

// Splits the label at its separators. "482-913-053 · Office · relay" gives the ID text
// "482-913-053" and the name "Office"; "482-913-053 · relay" keeps the ID text but uses the spaced
// ID as the name. If the first part is no ID, it becomes the name, id_text stays empty and the
// later parts are ignored.
PeerScreenNames peer_screen_names(std::string_view label) {
  constexpr std::string_view k_sep = " · ";
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = label.find(k_sep);
    // With no separator left, substr(0, npos) takes the whole rest, so even an empty label yields
    // one part and parts[0] exists.
    parts.push_back(label.substr(0, at));
    if (at == std::string_view::npos) break;
    label.remove_prefix(at + k_sep.size());
  }
  PeerScreenNames out;
  const std::string_view first = text::trim(parts[0]);
  if (id_form(first)) {
    // "ID · name · how": a label of two parts has no name, only the way in.
    out.id_text = std::string(first);
    const std::string_view name = parts.size() >= 3 ? text::trim(parts[1]) : std::string_view();
    out.name = name.empty() ? account::forms::ids_with_spaces(first) : std::string(name);
  } else {
    out.name = account::forms::ids_with_spaces(first);
  }
  out.title = "Экран " + out.name;
  return out;
}

ui::session_window::SessionWindowRequest peer_screen_request(const PeerScreenNames& names, const host::Key32& peer) {
  ui::session_window::SessionWindowRequest r;
  r.title = names.title;
  r.peer_name = names.name;
  r.peer_id_text = names.id_text;
  r.subtitle = "показывает вам свой экран";
  r.peer_key = peer;
  return r;
}

// Rebuilds the connection data from what start_host_share() puts in an invite. The invite's name
// field carries the relay URL here, not a display name; empty means no relay is set.
proto::SessionGrant peer_screen_grant(const host::Key32& peer, const wire::vm::ShareInvite& invite) {
  proto::SessionGrant g;
  g.host_key = peer;
  g.session_token = invite.token;
  if (!invite.name.empty()) g.host_addr.set_relay_url(invite.name);
  for (const auto& a : invite.addrs) g.host_addr.add_direct_addrs(a);
  return g;
}

// The parameters are taken by value because the coroutine outlives the call that spawned it. A
// failed connection is only logged, and `opened` is not called.
core::Task<void> peer_screen_task(p2p::Endpoint endpoint, proto::SessionGrant grant, PeerScreenOpened opened,
                                  viewer::ConnectOptions options) {
  auto session = co_await viewer::connect(std::move(endpoint), std::move(grant), options);
  if (!session) {
    ZLOG_WARN(k_log, "экран собеседника не открыть", log::kv("error", session.error().full()));
    co_return;
  }
  ZLOG_INFO(k_log, "экран собеседника: подключился", log::kv("path", p2p::path_text(session->conn.path_stats())));
  opened(std::move(*session));
}

// Shared by the glue and, weakly, by its callbacks. The picker and windows come from the
// constructor, while the sessions and node are set by start() and dropped by shutdown().
struct OwnShareGlue::State {
  std::weak_ptr<ui::picker::PickerArea> picker;
  std::weak_ptr<session_window::SessionWindows> windows;
  std::weak_ptr<host::HostSessions> sessions;
  std::shared_ptr<area::NodeSlot> node;
  OwnShareGlue::WindowOpened opened;
};

namespace {

// The host sessions of this peer.
std::vector<host::HostSessionInfo> sessions_of(host::HostSessions& registry, const host::Key32& peer) {
  std::vector<host::HostSessionInfo> out;
  for (auto& s : host::session_infos(registry)) {
    if (s.viewer_key == peer) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

// Prepares a share for one peer and returns the invite to send. It needs a running node with
// pairing; otherwise the caller gets an error and nothing has been changed.
Result<wire::vm::ShareInvite> start_host_share(const area::NodeSlot& node, host::HostSessions& sessions,
                                               const host::Key32& peer, const std::string& name,
                                               const std::string& id_text, const ui::picker::Pick& pick) {
  auto n = node.get();
  if (!n || !n->pairing) return fail(Error("сеть ещё запускается"));
  wire::vm::ShareInvite invite;
  // The token comes first: if no random bytes can be had, the function returns before the gate or
  // the session registry is touched.
  ZAVC_TRY(sign::crypto::random_bytes(invite.token));
  constexpr std::uint64_t k_view_only = 1;
  // The gate learns of the peer and token before the invite is handed back, so it already knows
  // them when the peer connects with that token.
  net::gate::admit(*n->pairing->shared_gate(), peer, invite.token, k_view_only);
  // This is set on the whole registry, not on this peer's invite, so the latest pick decides. The
  // picker is opened with the registry's current value.
  host::set_secure_display(sessions, pick.protect);
  // Quality is capped at 2: a pick of 1 stays 1, a pick of 5 becomes 2.
  host::add_invite(sessions, peer, id_text, name, pick.source, std::min<std::uint8_t>(pick.quality, 2));
  const p2p::EndpointAddr addr = n->endpoint.addr();
  for (const auto& a : addr.direct) {
    std::ostringstream text;
    text << a;
    invite.addrs.push_back(text.str());
  }
  if (addr.relay_url) invite.name = *addr.relay_url;
  return invite;
}

OwnShareGlue::OwnShareGlue(std::weak_ptr<ui::picker::PickerArea> picker,
                           std::weak_ptr<session_window::SessionWindows> windows)
    : state_(std::make_shared<State>()) {
  state_->picker = std::move(picker);
  state_->windows = std::move(windows);
}

// The hooks may outlive the glue: they hold State weakly and look the registry up again at each
// call.
void OwnShareGlue::fill(session_window::SessionHooks& hooks) const {
  std::weak_ptr<State> weak = state_;
  auto registry = [weak]() -> std::shared_ptr<host::HostSessions> {
    auto s = weak.lock();
    return s ? s->sessions.lock() : nullptr;
  };
  // Works in two steps: the pick hands `chosen` a starter function, and the share begins only when
  // that starter is called with a peer. The picker request is tagged "w:" plus the window key,
  // such as "w:7".
  hooks.pick_own_source = [weak, registry](std::uint64_t key, const std::string& audience,
                                           std::function<void(session_window::OwnShareStart)> chosen) {
    auto s = weak.lock();
    auto area = s ? s->picker.lock() : nullptr;
    auto picker = area ? area->controller() : nullptr;
    auto sessions = registry();
    if (!picker || !sessions) return;
    ui::picker::OpenRequest r;
    r.owner = "w:" + std::to_string(key);
    r.audience = audience;
    r.quality = 1;
    r.protect = sessions->secure_display.load();
    r.action = [weak, registry, chosen = std::move(chosen)](ui::picker::Pick pick) {
      chosen([weak, registry, pick](const session_window::PeerKey& peer, const std::string& name,
                                    const std::string& id) -> Result<wire::vm::ShareInvite> {
        // Looked up again because the run may have shut down since the picker was opened; the
        // starter then returns an error.
        auto s = weak.lock();
        auto sessions = registry();
        if (!s || !s->node || !sessions) return fail(Error("сеть ещё запускается"));
        return start_host_share(*s->node, *sessions, peer, name, id, pick);
      });
    };
    (void)picker->open(std::move(r));
  };
  hooks.has_session = [registry](const session_window::PeerKey& peer) {
    auto sessions = registry();
    return sessions && !sessions_of(*sessions, peer).empty();
  };
  hooks.peer_has_control = [registry](const session_window::PeerKey& peer) {
    auto sessions = registry();
    if (!sessions) return false;
    // One session with control both granted and enabled is enough; a grant that is switched off
    // does not count.
    for (const auto& s : sessions_of(*sessions, peer)) {
      if (s.control_granted && s.control_enabled) return true;
    }
    return false;
  };
  hooks.end_session = [registry](const session_window::PeerKey& peer) {
    if (auto sessions = registry()) host::end_session(*sessions, peer);
  };
  hooks.take_control = [registry](const session_window::PeerKey& peer) {
    auto sessions = registry();
    if (!sessions) return;
    // The loop walks a copied list, so taking control back may change the registry without
    // disturbing the iteration.
    for (const auto& s : sessions_of(*sessions, peer))
      host::take_control_back(*sessions, host::Which::session(s.session_id));
  };
}

namespace {

// On the UI thread: the window over the peer's screen. A window that does
// not open drops the session, which closes the connection.
void open_peer_screen(const std::weak_ptr<session_window::SessionWindows>& windows,
                      const session_window::SessionWindowRequest& request, viewer::ViewerSession session,
                      const OwnShareGlue::WindowOpened& opened) {
  auto list = windows.lock();
  if (!list) return;
  auto key = list->open_session_window(std::move(session), request);
  if (!key) {
    ZLOG_WARN(k_log, "окно экрана собеседника не открылось", log::kv("error", key.error().full()));
    return;
  }
  // The facade is looked up by key and may be null, in which case the callback is skipped though
  // the window did open.
  ui::SessionWindowFacade* facade = list->facade(*key);
  if (opened && facade) opened(*key, *facade);
}

}  // namespace

// The callback is copied when an offer arrives, so setting it later affects later offers only, not
// an attempt already under way.
void OwnShareGlue::on_window_opened(WindowOpened opened) { state_->opened = std::move(opened); }

// Without host_updates no listeners are registered, and peers' offers are not acted on; the hooks
// still get their sessions and node.
Result<void> OwnShareGlue::start(const area::Context& context, area::NetworkHooks&) {
  state_->sessions = context.sessions;
  state_->node = context.node;
  if (context.host_updates) {
    context.host_updates->on_sessions([weak = state_->windows](const std::vector<host::HostSessionInfo>&) {
      if (auto w = weak.lock()) w->refresh_share_status();
    });
    context.host_updates->on_event([weak = std::weak_ptr<State>(state_),
                                    ex = context.executor](const host::HostEvent& event) {
      const auto* offer = std::get_if<host::event::PeerShowsScreen>(&event);
      if (!offer) return;
      ZLOG_INFO(k_log, "собеседник показывает свой экран — открываю", log::kv("peer", offer->peer_label));
      auto s = weak.lock();
      auto node = s && s->node ? s->node->get() : nullptr;
      if (!node) return;  // the network is not up, or going down
      const auto request = peer_screen_request(peer_screen_names(offer->peer_label), offer->peer_key);
      auto opened = [windows = s->windows, request, then = s->opened](viewer::ViewerSession session) {
        // The session is held by pointer because a non-mutable lambda's own captures are const: it
        // could not be moved out of the posted lambda otherwise.
        auto moved = std::make_shared<viewer::ViewerSession>(std::move(session));
        ui::post([windows, request, moved, then] { open_peer_screen(windows, request, std::move(*moved), then); });
      };
      // The node's group: closing the node ends and awaits the attempt.
      node->tasks->spawn(
          ex, peer_screen_task(node->endpoint, peer_screen_grant(offer->peer_key, offer->record), std::move(opened)));
    });
  }
  return {};
}

// Listeners stay registered, but a later offer finds no node and is dropped, and the hooks find no
// sessions.
void OwnShareGlue::shutdown() {
  state_->sessions.reset();
  state_->node.reset();
}

}  // namespace zavc::app
