/*
 * Serves both directions of screen sharing between two peers. For the peer's screen it turns a
 * session label into names, builds the window request and the grant from an invite, and connects
 * with them in a coroutine. For this side's own screen it lets the user pick a source, then admits
 * the peer at the gate under a fresh token and returns the invite that carries it. The invite ties
 * the two together: what start_host_share() writes into it is what peer_screen_grant() reads on
 * the other side. The own-share object holds its surroundings weakly and looks them up again on
 * every call.
 */
#include "ui/session_window/host_share.hpp"

#include <sstream>

#include "host/operations.hpp"
#include "model/requests.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/net/client.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/p2p/route.hpp"
#include "zavc/sign/primitives.hpp"

namespace zavc::ui::session_window {

namespace {
constexpr std::string_view k_log = "zavlink_poc::gui";
}  // namespace

namespace {

// "482-913-053": the form the host's session label gives an ID in.
bool id_form(std::string_view s) {
  // The length check comes first, so indexes 3 and 7 are the hyphens of three groups of digits, 3,
  // 3 and 3 long. "482-913-53" fails here, "482-9130-53" at index 7.
  if (s.size() != 11) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool hyphen = i == 3 || i == 7;
    if (hyphen ? s[i] != '-' : (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

}  // namespace

// "482-913-053 · Office · link" gives that ID, the name "Office" and the title "Экран Office".
// With "482-913-053 · link" the name is the ID, spaced. A label that does not begin with an ID
// leaves id_text empty and uses its first part as the name.
PeerScreenNames peer_screen_names(std::string_view label) {
  constexpr std::string_view k_sep = " · ";
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = label.find(k_sep);
    // Runs at least once, so parts[0] exists even for an empty label; when no separator is found,
    // the rest of the label becomes the last part.
    parts.push_back(label.substr(0, at));
    if (at == std::string_view::npos) break;
    // Advances by bytes: the dot takes two in UTF-8, so the separator is four long, not three.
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

SessionWindowRequest peer_screen_request(const PeerScreenNames& names, const host::Key32& peer) {
  SessionWindowRequest r;
  r.title = names.title;
  r.peer_name = names.name;
  r.peer_id_text = names.id_text;
  r.subtitle = "показывает вам свой экран";
  r.peer_key = peer;
  return r;
}

// The invite's `name` holds the relay URL here, as start_host_share() fills it; empty means the
// peer gave none, and only the direct addresses are used.
proto::SessionGrant peer_screen_grant(const host::Key32& peer, const wire::vm::ShareInvite& invite) {
  proto::SessionGrant g;
  g.host_key = peer;
  g.session_token = invite.token;
  if (!invite.name.empty()) g.host_addr.set_relay_url(invite.name);
  for (const auto& a : invite.addrs) g.host_addr.add_direct_addrs(a);
  return g;
}

// The parameters are taken by value because the coroutine may outlive its caller's arguments
// across the co_await. `opened` is called only on success; a failure is just logged.
core::Task<void> peer_screen_task(p2p::Endpoint endpoint, proto::SessionGrant grant, PeerScreenOpened opened,
                                  viewer::ConnectOptions options) {
  auto session = co_await viewer::connect(std::move(endpoint), std::move(grant), viewer::racing(options));
  if (!session) {
    ZLOG_WARN(k_log, "экран собеседника не открыть", log::kv("error", session.error().full()));
    co_return;
  }
  ZLOG_INFO(k_log, "экран собеседника: подключился", log::kv("path", p2p::path_text(session->conn.path_stats())));
  opened(std::move(*session));
}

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

Result<wire::vm::ShareInvite> start_host_share(const area::NodeSlot& node, host::HostSessions& sessions,
                                               const host::Key32& peer, const std::string& name,
                                               const std::string& id_text, const OwnPick& pick) {
  auto n = node.get();
  if (!n || !n->pairing) return fail(Error("сеть ещё запускается"));
  wire::vm::ShareInvite invite;
  // A failure here returns before the gate or the sessions have been touched, so nothing needs
  // undoing.
  ZAVC_TRY(sign::crypto::random_bytes(invite.token));
  constexpr std::uint64_t k_view_only = 1;
  // The peer is admitted under this token before the invite is returned, so it cannot arrive with
  // a token the gate does not know yet.
  net::gate::admit(*n->pairing->shared_gate(), peer, invite.token, k_view_only);
  host::set_secure_display(sessions, pick.protect);
  // Quality is capped at 2: a pick of 1 stays 1, a pick of 7 becomes 2.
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

namespace {

class HostOwnShare final : public OwnShareHost {
 public:
  explicit HostOwnShare(const area::Context& context)
      : registry_(context.sessions), node_(context.node), picker_(context.requests.picker) {}

  void pick(std::uint64_t key, const std::string& audience, std::function<void(const OwnPick&)> picked) override {
    auto requests = picker_.lock();
    if (!requests) {
      // A run without the picker, or one past its end: nothing to choose with.
      ZLOG_WARN(k_log, "свой экран не выбрать: окна выбора нет");
      return;
    }
    // Checked before the picker opens, since start() would fail without the sessions anyway.
    // `picked` is not called on either early return.
    if (!registry_.lock()) return;
    requests->open_own(
        key, audience,
        [picked = std::move(picked)](const host::ShareSource& source, bool protect, std::uint8_t quality) {
          picked(OwnPick{source, protect, quality});
        });
  }
  Result<wire::vm::ShareInvite> start(const PeerKey& peer, const std::string& name, const std::string& id,
                                      const OwnPick& pick) override {
    auto sessions = registry_.lock();
    auto slot = node_.lock();
    if (!slot || !sessions) return fail(Error("сеть ещё запускается"));
    return start_host_share(*slot, *sessions, peer, name, id, pick);
  }
  bool watching(const PeerKey& peer) const override {
    auto sessions = registry_.lock();
    return sessions && !sessions_of(*sessions, peer).empty();
  }
  bool controls(const PeerKey& peer) const override {
    auto sessions = registry_.lock();
    if (!sessions) return false;
    for (const auto& s : sessions_of(*sessions, peer)) {
      // Both must hold for the same session; one session with input possible and another with
      // control enabled do not add up to control.
      if (s.input_possible && s.control_enabled) return true;
    }
    return false;
  }
  void end(const PeerKey& peer) override {
    if (auto sessions = registry_.lock()) host::end_session(*sessions, peer);
  }
  void take_control(const PeerKey& peer) override {
    auto sessions = registry_.lock();
    if (!sessions) return;
    for (const auto& s : sessions_of(*sessions, peer))
      host::take_control_back(*sessions, host::Which::session(s.session_id));
  }

 private:
  // Weak, so this object does not prolong the life of the sessions, the node or the picker. Once
  // they are gone the queries answer false, start() returns an error and the other calls do
  // nothing.
  std::weak_ptr<host::HostSessions> registry_;
  std::weak_ptr<area::NodeSlot> node_;
  std::weak_ptr<model::PickerRequests> picker_;
};

}  // namespace

std::shared_ptr<OwnShareHost> host_own_share(const area::Context& context) {
  return std::make_shared<HostOwnShare>(context);
}

}  // namespace zavc::ui::session_window
