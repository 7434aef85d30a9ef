// The connect-back check: inside a call the caller offers its own screen;
// a cancelled offer lets nobody in, a valid one lets the host connect back
// and see the chosen monitor, and control over it is granted on request and
// taken back while the showing goes on.
#include <sstream>

#include <fmt/format.h>

#include "host/operations.hpp"
#include "selftest/checks.hpp"
#include "selftest/output.hpp"
#include "zavc/viewer/connect.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/sign/primitives.hpp"

namespace zavc::selftest {

using namespace std::chrono_literals;

namespace {

// Used both for single waits and as the total limit of the loops that skip records.
constexpr auto k_timeout = 15s;
// Counted from zero; the report line adds 1 for the reader.
constexpr std::uint8_t k_monitor = 0;

// Plays the caller's side of offering its screen: opens its own door to the host and returns the
// record that tells the host how to get in. Nothing is sent here, so the permission is in place
// before the host can learn of the offer.
Result<wire::vm::ShareInvite> offer_own_screen(const net::NetNode& caller, const host::Key32& host_key,
                                               std::uint32_t host_id, host::HostSessions& caller_host) {
  wire::vm::ShareInvite offer;
  // A fresh token for each offer, so the offer made after the cancelled one does not depend on the
  // revoked token.
  ZAVC_TRY(sign::crypto::random_bytes(offer.token));
  // Two separate permissions: the gate lets this key in with this token, and the invite below
  // fixes which screen the session shows. Cancelling has to withdraw both.
  net::gate::admit(*caller.pairing->shared_gate(), host_key, offer.token, 1);
  host::add_invite(caller_host, host_key, sign::device_id::fmt(host_id), "",
                   host::ShareSource{host::ShareSource::Screen{k_monitor}}, 1);
  const p2p::EndpointAddr addr = caller.endpoint.addr();
  for (const auto& a : addr.direct) {
    std::ostringstream text;
    text << a;
    offer.addrs.push_back(text.str());
  }
  // The relay address travels in the `name` field, and back_grant reads it from there. An empty
  // name means there is no relay.
  if (addr.relay_url) offer.name = *addr.relay_url;
  return offer;
}

// Events of other kinds are read and thrown away, so nothing else may count on them during this
// wait. One deadline covers the whole search, and a closed channel ends in the same error as a
// timeout.
core::Task<Result<host::event::PeerShowsScreen>> wait_share_offer(const Channel<host::HostEvent>& events) {
  const auto deadline = std::chrono::steady_clock::now() + k_timeout;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto got = co_await core::with_timeout(core::system_clock(), deadline - now, events->pop());
    if (!got || !*got) break;
    if (auto* offer = std::get_if<host::event::PeerShowsScreen>(&**got)) co_return std::move(*offer);
  }
  co_return fail("хост не получил «покажу свой экран»");
}

// Reverses offer_own_screen: the offer becomes the grant a viewer connects with. The roles swap
// here, so the key of the peer who made the offer goes in as the host key.
proto::SessionGrant back_grant(const host::event::PeerShowsScreen& offer) {
  proto::SessionGrant g;
  g.host_key = offer.peer_key;
  g.session_token = offer.record.token;
  if (!offer.record.name.empty()) g.host_addr.set_relay_url(offer.record.name);
  for (const auto& a : offer.record.addrs) g.host_addr.add_direct_addrs(a);
  return g;
}

// True as soon as one session of this key meets the condition; a key without sessions gives false.
bool has_session(const host::HostSessions& h, const host::Key32& key,
                 const std::function<bool(const host::HostSessionInfo&)>& pred) {
  for (const auto& i : host::session_infos(h)) {
    if (i.viewer_key == key && pred(i)) return true;
  }
  return false;
}

// Here the host watches and the caller shows. Order matters: the first frame proves the session is
// up before the caller's list is read, and control must be granted before it can be taken back.
core::Task<Result<void>> reverse_session(Context& cx, host::HostSessions& caller_host, const host::Key32& host_key,
                                         viewer::ViewerSession session, FrameNotice& shown) {
  auto back = SelftestViewer::start(cx.ex, std::move(session));
  auto frame = co_await next_or(back->ch.frames, k_timeout, "кадры не пошли");
  if (!frame) co_return fail(std::move(frame.error()));
  shown = *frame;
  // Frames alone do not tell what they show, so the caller's own list must name the chosen monitor
  // and no window.
  if (!has_session(caller_host, host_key, [](const host::HostSessionInfo& i) {
        return i.view && i.monitor == k_monitor && i.window_id == 0;
      })) {
    co_return fail("у звонящего нет сеанса показа выбранного монитора");
  }
  // Installed before the request goes out, so that the question finds someone to answer it. It
  // says yes at once.
  caller_host.set_control_hook(
      [](const host::Asker&, std::string, core::Oneshot<bool>::Sender reply) { reply.send(true); });
  back->link().send(wire::vm::RequestControl{});
  {
    const auto deadline = std::chrono::steady_clock::now() + k_timeout;
    bool granted = false;
    // Answers other than 1 are passed over: with 0 for "asking" and then 1, the loop ends on its
    // second round.
    while (!granted) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) co_return fail("управление не дали");
      auto got = co_await core::with_timeout(core::system_clock(), deadline - now, back->ch.control->pop());
      if (!got) co_return fail("управление не дали");
      if (!*got) {
        // A closed channel is reported when the deadline is reached, with the same text as a
        // timeout.
        co_await core::system_clock().sleep(deadline - std::chrono::steady_clock::now());
        co_return fail("управление не дали");
      }
      granted = **got == 1;
    }
  }
  // The answer code is the viewer's side of the grant; this confirms that the session on the
  // sharing side really accepts input.
  if (!has_session(caller_host, host_key, [](const host::HostSessionInfo& i) { return i.input_possible; })) {
    co_return fail("управление не включилось");
  }
  host::take_control_back(caller_host, host::Which::all());
  {
    const auto deadline = std::chrono::steady_clock::now() + k_timeout;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) co_return fail("сведения без управления не пришли");
      auto got = co_await core::with_timeout(core::system_clock(), deadline - now, back->ch.info->pop());
      if (!got) co_return fail("сведения без управления не пришли");
      if (!*got) co_return fail("показ закрылся");
      // Records that still report input are skipped under the same deadline.
      if (!(*got)->input) break;
    }
  }
  // Both halves are needed: the right is gone, and the share still counts as Showing, so taking
  // control back did not stop the picture.
  if (!has_session(caller_host, host_key, [](const host::HostSessionInfo& i) {
        return !i.control_enabled && i.share_status == wire::ShareStatus::Showing;
      })) {
    co_return fail("после «Забрать управление» показ не идёт или право осталось");
  }
  // Removes frames from before control was taken back, so the next one shows that the stream goes
  // on.
  drain(back->ch.frames);
  auto again = co_await next_or(back->ch.frames, k_timeout, "кадры прекратились");
  if (!again) co_return fail(std::move(again.error()));
  co_return Result<void>{};
}

}  // namespace

// Runs the offer twice over an open call session: first cancelled, then valid. In that order the
// second connection also proves that a cancelled offer does not shut the same key out for good.
core::Task<Result<void>> check_connect(Context& cx, SelftestViewer& v, host::HostSessions& caller_host, Instant start) {
  auto info = co_await next_within(v.ch.info, k_timeout);
  if (!info) co_return fail(std::move(info.error()));
  if (!*info) co_return fail("нет сведений");
  if (!(*info)->v18) co_return fail("хост не 0.18+");
  // An earlier event left in the queue could otherwise be mistaken for the offer sent below.
  drain(cx.host_events);

  const host::Key32 host_key = cx.host_node->endpoint.key();
  {
    auto offer = offer_own_screen(*cx.viewer_node, host_key, cx.host_id, caller_host);
    if (!offer) co_return fail(std::move(offer.error()));
    v.link().send(*offer);
    // The offer is cancelled after the host has received it, so the host holds complete connection
    // details and a failure to connect cannot come from their absence.
    auto got = co_await wait_share_offer(cx.host_events);
    if (!got) co_return fail(std::move(got.error()));
    // Withdraws both permissions that offer_own_screen gave, the key at the gate and the invite.
    net::gate::revoke_key(*cx.viewer_node->pairing->shared_gate(), host_key);
    host::remove_invite(caller_host, host_key);
    auto refused = co_await viewer::connect(cx.host_node->endpoint, back_grant(*got), viewer::racing());
    // The result is read the other way round here: a successful connection is the failure.
    if (refused) co_return fail("после отмены показа подключиться всё ещё можно");
  }
  // The clock starts before the new offer is built, so the reported time covers the offer's trip
  // as well as the connection back.
  const Instant asked = std::chrono::steady_clock::now();
  auto offer = offer_own_screen(*cx.viewer_node, host_key, cx.host_id, caller_host);
  if (!offer) co_return fail(std::move(offer.error()));
  v.link().send(*offer);
  auto got = co_await wait_share_offer(cx.host_events);
  if (!got) co_return fail(std::move(got.error()));
  auto session = co_await viewer::connect(cx.host_node->endpoint, back_grant(*got), viewer::racing());
  if (!session) co_return fail(std::move(session.error()));
  const std::uint64_t connect_ms = ms_since(asked);
  FrameNotice shown;
  // The session is handed over by move and must not be used here afterwards; `shown` comes back
  // with the frame size for the report.
  ZAVC_CO_TRY(co_await reverse_session(cx, caller_host, host_key, std::move(*session), shown));
  print_line(
      fmt::format("      показ своего экрана в звонке 0.22.2: отменённый — не пускает, обратное подключение {} "
                  "мс, монитор {} ({}×{}), управление по просьбе и «Забрать» — {} мс",
                  connect_ms, k_monitor + 1, shown.width, shown.height, ms_since(start)));
  co_return Result<void>{};
}

}  // namespace zavc::selftest
