/*
 * Keeps one logged-in link to a relay and moves datagrams over it. run() repeats session() with a
 * growing pause between attempts; session() connects, upgrades, logs in and then races a reader, a
 * writer, a watchdog, a pinger and a goodbye limit until one of them ends. Outgoing packets go
 * from send() into out_, which the writer empties; incoming frames go through on_frames(), which
 * hands the packets to the receiver under synthetic addresses. mx_ guards the address tables, out_
 * and the stop flags, while the callbacks belong to the strand.
 */
#include "relay_client.hpp"

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <variant>

#include "relay_proto.hpp"
#include "zavc/core/log.hpp"
#include "zavc/p2p/error.hpp"
#include "zavc/p2p/resolver.hpp"

namespace zavc::p2p {

std::string_view relay_state_text(RelayState s) {
  switch (s) {
    case RelayState::Connecting:
      return "подключение";
    case RelayState::Online:
      return "на связи";
    case RelayState::Lost:
      return "потерян";
  }
  return "?";
}

namespace detail {
namespace {

constexpr const char* k_log = "zavc_p2p";
using relay::Frame;

// Writes n big-endian into the last eight bytes: 0x0102 puts 1 in b[14] and 2 in b[15], giving
// 100::102 with port 1. Different numbers therefore give different endpoints.
asio::ip::udp::endpoint synthetic(std::uint64_t n) {
  asio::ip::address_v6::bytes_type b{};
  b[0] = 0x01;
  for (int i = 0; i < 8; ++i) b[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return {asio::ip::address_v6(b), 1};
}

}  // namespace

Result<RelayTarget> parse_relay_url(const std::string& url) {
  RelayTarget t;
  std::string_view rest(url);
  if (rest.rfind("https://", 0) == 0) {
    rest.remove_prefix(8);
  } else if (rest.rfind("http://", 0) == 0) {
    rest.remove_prefix(7);
    t.tls = false;
    t.port = 80;
  } else {
    return fail("адрес relay должен начинаться с https://: " + url);
  }
  auto slash = rest.find('/');
  std::string_view hostport = rest.substr(0, slash);
  std::string_view port;
  // Brackets keep the colons of an IPv6 literal apart from the port: "[::1]:8080" gives host "::1"
  // and port "8080". After the closing bracket only a colon or the end is accepted.
  if (!hostport.empty() && hostport.front() == '[') {
    auto close = hostport.find(']');
    if (close == std::string_view::npos) return fail("неверный адрес relay: " + url);
    t.host = std::string(hostport.substr(1, close - 1));
    if (close + 1 < hostport.size()) {
      if (hostport[close + 1] != ':') return fail("неверный адрес relay: " + url);
      port = hostport.substr(close + 2);
    }
  } else {
    // Without a colon the npos count takes the whole string as the host. With one, the last colon
    // starts the port, which is why an IPv6 literal needs brackets.
    auto colon = hostport.rfind(':');
    t.host = std::string(hostport.substr(0, colon));
    if (colon != std::string_view::npos) port = hostport.substr(colon + 1);
  }
  if (t.host.empty()) return fail("в адресе relay нет узла: " + url);
  // The host goes into the upgrade request: no blanks or control bytes that
  // could end its line.
  for (unsigned char ch : t.host) {
    if (ch <= ' ' || ch == 0x7f) return fail("неверный адрес relay: " + url);
  }
  if (!port.empty()) {
    unsigned v = 0;
    for (char ch : port) {
      // Checking v before it grows keeps it at 655359 or less, so a long run of digits cannot
      // overflow. A value such as 70000 passes the loop and is refused by the range test after it.
      if (ch < '0' || ch > '9' || v > 65535) return fail("неверный порт relay: " + url);
      v = v * 10 + static_cast<unsigned>(ch - '0');
    }
    if (v == 0 || v > 65535) return fail("неверный порт relay: " + url);
    t.port = static_cast<std::uint16_t>(v);
  }
  // A plain link must stay on this machine. No name is looked up here, so "localhost" is the only
  // one accepted; other hosts must be loopback literals.
  if (!t.tls) {
    asio::error_code ec;
    auto a = asio::ip::make_address(t.host, ec);
    if ((ec && t.host != "localhost") || (!ec && !a.is_loopback())) {
      return fail("relay без TLS (http://) — только на адресе loopback: " + url);
    }
  }
  return t;
}

// view_ is built from the member url_, as the parameter has been moved from by then; this relies
// on url_ being declared before view_. The view starts with one entry, the one set_state()
// updates.
RelayClient::RelayClient(core::Executor strand, SecretKey secret, std::string url, RelayTarget target,
                         RelayOptions options, core::Clock& clock, std::shared_ptr<PathSwitches> switches)
    : strand_(std::move(strand)),
      secret_(secret),
      url_(std::move(url)),
      target_(std::move(target)),
      opts_(std::move(options)),
      clock_(clock),
      switches_(std::move(switches)),
      view_(core::make_watch<RelayView>({RelayStatus{url_, RelayState::Connecting, {}}})) {}

RelayClient::~RelayClient() = default;

// Once this has set stopped_, a later stop() returns at once and sends no wake-ups either.
void RelayClient::drop() {
  std::lock_guard lock(mx_);
  stopped_ = true;
}

Result<std::shared_ptr<RelayClient>> RelayClient::make(core::Executor strand, SecretKey secret, std::string url,
                                                       RelayOptions options, core::Clock& clock,
                                                       std::shared_ptr<PathSwitches> switches) {
  ZAVC_ASSIGN_OR_RETURN(auto target, parse_relay_url(url));
  return std::shared_ptr<RelayClient>(new RelayClient(std::move(strand), secret, std::move(url), std::move(target),
                                                      std::move(options), clock, std::move(switches)));
}

// Number 0 is kept for this side; peers are numbered from 1, so the two cannot collide.
asio::ip::udp::endpoint RelayClient::local_endpoint() const { return synthetic(0); }

asio::ip::udp::endpoint RelayClient::addr_for(const PublicKey& key) {
  std::lock_guard lock(mx_);
  // With incoming false the table limit does not apply, so there is always an address to
  // dereference.
  return *addr_locked(key, false);
}

// addrs_ and keys_ are inverses of each other and must change together under one hold of mx_. Each
// look-up of a known key renews its idle time.
std::optional<asio::ip::udp::endpoint> RelayClient::addr_locked(const PublicKey& key, bool incoming) {
  const auto now = clock_.now();
  auto it = addrs_.find(key);
  if (it != addrs_.end()) {
    it->second.used = now;
    return it->second.addr;
  }
  // Long past any connection's idle limit; once a minute at most, so a
  // full table costs no scan per packet. Numbers are never reused, so a
  // dropped key that comes back gets a fresh address.
  if (addrs_.size() >= k_prune_at && (pruned_ == core::SteadyTime{} || now - pruned_ >= std::chrono::minutes(1))) {
    pruned_ = now;
    for (auto p = addrs_.begin(); p != addrs_.end();) {
      if (now - p->second.used < k_peer_idle) {
        ++p;
        continue;
      }
      // The reverse entry goes first, because erasing p ends access to the address stored in it.
      keys_.erase(p->second.addr);
      p = addrs_.erase(p);
    }
  }
  // The limit binds only keys that arrive from the relay. With 16384 recently used entries a
  // packet from a new key gets no address, while addr_for() can still add the peer this side wants
  // to reach.
  if (incoming && addrs_.size() >= k_max_peers) return std::nullopt;
  auto a = synthetic(next_addr_++);
  addrs_.emplace(key, Peer{a, now});
  keys_.emplace(a, key);
  return a;
}

std::optional<PublicKey> RelayClient::key_for(const asio::ip::udp::endpoint& addr) const {
  std::lock_guard lock(mx_);
  auto it = keys_.find(addr);
  if (it == keys_.end()) return std::nullopt;
  return it->second;
}

bool RelayClient::online() const {
  auto v = view_->get();
  return !v.empty() && v.front().state == RelayState::Online;
}

// The lambda returns true only when the state differs. A new error text under the same state is
// stored, but is not reported as a change.
void RelayClient::set_state(RelayState s, std::string error) {
  view_->modify([&](RelayView& v) {
    if (v.empty()) return false;
    bool changed = v.front().state != s;
    v.front().state = s;
    v.front().error = std::move(error);
    return changed;
  });
}

// Splits data into packets of segment bytes: 2500 bytes with segment 1200 become frames of 1200,
// 1200 and 100. Frames may be queued while the link is down; they wait in out_ for the next
// writer, within the queue limit.
void RelayClient::send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> data, std::size_t segment) {
  if (switches_ && switches_->blocks(PathKind::Relay)) return;
  if (segment == 0) segment = data.size();
  {
    std::lock_guard lock(mx_);
    // During the goodbye packets are still taken, so that connection closes produced after stop()
    // can leave.
    if (stopped_ && !flushing_) return;
    auto it = keys_.find(to);
    if (it == keys_.end()) return;
    // Every packet its own frame, all of them in the one buffer the writer
    // sends at once.
    for (std::size_t off = 0; off < data.size(); off += segment) {
      auto part = data.subspan(off, std::min(segment, data.size() - off));
      // The 32 is the peer's key, which precedes the packet in the payload. The first segment that
      // does not fit also ends the loop for those after it.
      if (out_.size() + relay::frame_size(32 + part.size()) > opts_.queue_bytes) break;  // dropped like a lost packet
      relay::append_frame(out_, Frame::Send, it->second, part);
    }
  }
  wake_.notify_one();
}

// The receiver is set before the task is spawned, so the first frames already find it. The shared
// pointer given to run() keeps the client alive until the loop ends.
void RelayClient::start(Receiver receiver) {
  receiver_ = std::move(receiver);
  tasks_.spawn(strand_, run(shared_from_this()));
}

void RelayClient::watch_events(EventReceiver fn) {
  // on_peer_gone() reads events_ on the strand without a lock, so the assignment is posted there.
  // It takes effect some time after this call returns.
  asio::post(strand_, [self = shared_from_this(), fn = std::move(fn)]() mutable { self->events_ = std::move(fn); });
}

void RelayClient::watch_seen(SeenReceiver fn) {
  asio::post(strand_, [self = shared_from_this(), fn = std::move(fn)]() mutable { self->seen_ = std::move(fn); });
}

// The flags are set before the two wake-ups, so whoever wakes sees stopped_. The watch ends the
// waits in wait_stopped(), and the notify reaches a writer idle on an empty queue. A second call
// does nothing.
void RelayClient::stop() {
  {
    std::lock_guard lock(mx_);
    if (stopped_) return;
    stopped_ = true;
    // A link that is up says goodbye first: the close of every connection
    // through it is queued now or in a moment.
    flushing_ = linked_;
  }
  stopping_->send(true);
  wake_.notify_one();
}

core::Task<std::string> RelayClient::wait_stopped() {
  auto r = stopping_->subscribe();
  // The current value is tested before waiting, so a stop that came before the subscription is not
  // missed.
  while (!r.get()) {
    if (!co_await r.changed()) break;
  }
  co_return "остановлен";
}

// Each failed session doubles the pause up to the maximum: from 1 s with a limit of 10 s it runs
// 1, 2, 4, 8, 10. stopped_ is tested before and after session(), so a stop neither starts another
// attempt nor is reported as a lost link.
core::Task<void> RelayClient::run(std::shared_ptr<RelayClient> self) {
  using namespace asio::experimental::awaitable_operators;
  auto backoff = self->opts_.backoff_min;
  for (;;) {
    {
      std::lock_guard lock(self->mx_);
      if (self->stopped_) break;
    }
    self->set_state(RelayState::Connecting);
    auto began = self->clock_.now();
    auto r = co_await self->session();
    {
      std::lock_guard lock(self->mx_);
      if (self->stopped_) break;
    }
    std::string why = r ? std::string("соединение закрыто") : r.error().full();
    ZLOG_DEBUG(k_log, "relay потерян", log::kv("url", self->url_), log::kv("error", why));
    self->set_state(RelayState::Lost, why);
    // A link that stayed up a while starts the back-off afresh.
    if (self->clock_.now() - began > self->opts_.backoff_max) backoff = self->opts_.backoff_min;
    // Raced against the stop, as otherwise shutdown would have to sit out the whole back-off.
    co_await (self->clock_.sleep(backoff) || self->wait_stopped());
    backoff = std::min(backoff * 2, self->opts_.backoff_max);
  }
  self->set_state(RelayState::Lost, "остановлен");
}

// Gathers candidate addresses, then tries them in order and returns the first stream that opens. A
// literal host needs no look-up; with a configured resolver IPv6 is asked for only when IPv4 gave
// nothing. If all attempts fail, the error of the last one is returned.
core::Task<Result<std::unique_ptr<ByteStream>>> RelayClient::open_link() {
  std::vector<asio::ip::address> addrs;
  asio::error_code ec;
  auto literal = asio::ip::make_address(target_.host, ec);
  if (!ec) {
    addrs.push_back(literal);
  } else if (opts_.resolver) {
    auto v4 = co_await opts_.resolver->resolve_ipv4(target_.host);
    if (v4) addrs.insert(addrs.end(), v4->begin(), v4->end());
    if (addrs.empty()) {
      auto v6 = co_await opts_.resolver->resolve_ipv6(target_.host);
      if (v6) addrs.insert(addrs.end(), v6->begin(), v6->end());
    }
  } else {
    auto found = co_await dns::system_lookup(target_.host, clock_, opts_.connect_timeout, dns::getaddrinfo_lookup);
    for (auto& e : found) addrs.push_back(e.address());
  }
  if (addrs.empty()) co_return fail("не удалось найти адрес relay " + target_.host);
  std::optional<TlsClientOptions> tls;
  if (target_.tls) tls = TlsClientOptions{target_.host, opts_.extra_ca_pem};
  Error last("relay недоступен");
  for (auto& a : addrs) {
    auto s = co_await connect_stream(strand_, {a, target_.port}, tls);
    if (s) co_return std::move(*s);
    last = std::move(s).error();
  }
  co_return fail(std::move(last));
}

namespace {

// Reads until the reply head is complete and returns the bytes behind it, which already belong to
// frames: if the head ends at 150 of 200 bytes read, 50 are returned. Losing them would put the
// frame reader out of step.
core::Task<Result<std::vector<std::uint8_t>>> read_upgrade(ByteStream& s) {
  std::vector<std::uint8_t> b;
  std::uint8_t chunk[2048];
  // The limit is tested before each read, so the buffer can pass it by less than one chunk.
  while (b.size() < relay::k_max_head) {
    ZAVC_CO_ASSIGN(auto n, s.read_some(chunk));
    if (n == 0) co_return fail("relay закрыл соединение");
    b.insert(b.end(), chunk, chunk + n);
    auto end = relay::head_end(b);
    if (!end) continue;
    ZAVC_CO_TRY(relay::check_upgrade_reply(std::string_view(reinterpret_cast<const char*>(b.data()), *end)));
    co_return std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(*end), b.end());
  }
  co_return fail("relay: слишком длинный ответ");
}

// The login is strictly ordered: a frame of any other type ends it. The payload returned is a
// copy, so it outlives later reads.
core::Task<Result<std::vector<std::uint8_t>>> expect_frame(relay::FrameReader& r, Frame want) {
  ZAVC_CO_ASSIGN(auto f, r.next());
  if (!f) co_return fail("relay закрыл соединение при входе");
  if (f->first != want) co_return fail("relay: неожиданный кадр при входе");
  co_return std::move(f->second);
}

// The reader works on the stream, so stream is declared first and destroyed last. Both live on the
// heap, which lets a Login be moved without the stream changing its place.
struct Login {
  std::unique_ptr<ByteStream> stream;
  std::unique_ptr<relay::FrameReader> reader;
};

}  // namespace

// Every exit returns an error whose text run() shows as the reason for the loss, even an ordinary
// close or a stop.
core::Task<Result<void>> RelayClient::session() {
  using namespace asio::experimental::awaitable_operators;
  auto self = shared_from_this();
  // Connect, upgrade and log in, all within the connect time-out.
  auto login = [](std::shared_ptr<RelayClient> c) -> core::Task<Result<Login>> {
    Login l;
    ZAVC_CO_ASSIGN(l.stream, c->open_link());
    std::string req = relay::upgrade_request(c->target_.host);
    ZAVC_CO_TRY(co_await l.stream->write_all(core::as_bytes(req)));
    ZAVC_CO_ASSIGN(auto rest, read_upgrade(*l.stream));
    l.reader = std::make_unique<relay::FrameReader>(*l.stream, std::move(rest));
    ZAVC_CO_ASSIGN(auto challenge, expect_frame(*l.reader, Frame::Challenge));
    auto nonce = relay::parse_challenge(Frame::Challenge, challenge);
    if (!nonce) co_return fail("relay: неверный вызов");
    // The signature covers this connection's nonce and channel binding, so a recorded login does
    // not fit a link that got another nonce.
    auto msg = relay::login_message(*nonce, l.stream->channel_binding());
    auto sig = relay::sign_login(c->secret_, msg);
    auto pk = public_key_of(c->secret_);
    ZAVC_CO_TRY(co_await l.stream->write_all(relay::frame(Frame::Login, pk, sig)));
    ZAVC_CO_TRY(co_await expect_frame(*l.reader, Frame::Ok));
    co_return std::move(l);
  };
  auto attempt = co_await (core::with_timeout(clock_, opts_.connect_timeout, login(self)) || wait_stopped());
  if (attempt.index() == 1) co_return fail("остановлен");
  // Three layers are peeled off in turn: index 1 is a stop, an empty optional is the time-out, and
  // the Result inside holds the login or its error.
  auto got = std::move(std::get<0>(attempt));
  if (!got) co_return fail(p2p_error(P2pError::TimedOut, "relay не ответил вовремя"));
  if (!*got) co_return fail(std::move(*got).error());
  Login link = std::move(**got);
  {
    std::lock_guard lock(mx_);
    // Decided under the same lock as stop(): either stop() finds linked_ set and allows a goodbye,
    // or this line finds stopped_ and the link is closed unused.
    linked_ = !stopped_;
  }
  if (!linked_) {
    link.stream->close();
    co_return fail("остановлен");
  }
  link_to_ = link.stream->remote().address();
  if (link_to_.is_v6() && link_to_.to_v6().is_v4_mapped()) {
    link_to_ = asio::ip::make_address_v4(asio::ip::v4_mapped, link_to_.to_v6());
  }
  // Runs on each way out from here on, cancellation included, so no later stop() can expect a
  // goodbye over a dead link.
  struct Unlinked {
    RelayClient& c;
    ~Unlinked() {
      {
        std::lock_guard lock(c.mx_);
        c.linked_ = false;
        c.flushing_ = false;
      }
      // What the relay saw goes with its link.
      c.probes_->modify([](ProbeService& p) { return !std::exchange(p, ProbeService{}).at.empty(); });
    }
  } unlinked{*this};
  ZLOG_DEBUG(k_log, "relay на связи", log::kv("url", url_));
  set_state(RelayState::Online);

  // Nothing heard for the time-out ends the link: one timer for the link,
  // checked against the time of the last whole frame.
  core::SteadyTime heard = clock_.now();
  auto reader = [](std::shared_ptr<RelayClient> c, relay::FrameReader* r,
                   core::SteadyTime* heard) -> core::Task<std::string> {
    for (;;) {
      auto more = co_await r->fill();
      if (!more) co_return more.error().full();
      if (!*more) co_return "relay закрыл соединение";
      bool took = false;
      auto ok = c->on_frames(*r, &took);
      if (!ok) co_return ok.error().full();
      // Only whole frames count, of whatever type; a relay that trickles out part of one does not
      // put off the time-out.
      if (took) *heard = c->clock_.now();
    }
  };
  // Sleeps to the deadline known so far, then works it out again. With a time-out of 30 s and a
  // frame at second 20, it wakes at 30, finds the deadline at 50 and sleeps on.
  auto watchdog = [](std::shared_ptr<RelayClient> c, const core::SteadyTime* heard) -> core::Task<std::string> {
    for (;;) {
      auto deadline = *heard + c->opts_.timeout;
      if (c->clock_.now() >= deadline) co_return "relay молчит слишком долго";
      co_await c->clock_.sleep_until(deadline);
    }
  };
  // Frames go out from this task, after the handler that queued them: a
  // write on the producing thread (inside the connection's drain) measured
  // slower round trips when CPUs are few, as the relay's side of the
  // packet then competes with the reply being made.
  // Once stopped it writes what is queued and what comes while there is
  // more to say, and ends when nothing came for a moment.
  auto writer = [](std::shared_ptr<RelayClient> c, ByteStream* s) -> core::Task<std::string> {
    using namespace asio::experimental::awaitable_operators;
    std::vector<std::uint8_t> out;
    for (;;) {
      bool stopped = false;
      {
        std::lock_guard lock(c->mx_);
        stopped = c->stopped_;
        // The swap keeps the lock short, and the network write happens outside it. out is empty at
        // this point, so the two buffers trade places and keep their capacity.
        out.swap(c->out_);
      }
      if (out.empty()) {
        if (!stopped) {
          co_await c->wake_.wait();
        } else if ((co_await (c->wake_.wait() || c->clock_.sleep(k_goodbye_quiet))).index() == 1) {
          co_return "остановлен";
        }
        continue;
      }
      auto w = co_await s->write_all(out);
      if (!w) co_return w.error().full();
      out.clear();
    }
  };
  // The goodbye has its bound: a relay that takes nothing holds no exit.
  auto goodbye_limit = [](std::shared_ptr<RelayClient> c) -> core::Task<std::string> {
    co_await c->wait_stopped();
    co_await c->clock_.sleep(k_goodbye_limit);
    co_return "остановлен";
  };
  // On a quiet link the relay's answer to the ping is what keeps the watchdog from firing, so
  // keepalive has to be shorter than the time-out. The token is not matched against the answer:
  // any whole frame counts.
  auto pinger = [](std::shared_ptr<RelayClient> c) -> core::Task<std::string> {
    for (;;) {
      co_await c->clock_.sleep(c->opts_.keepalive);
      std::array<std::uint8_t, 8> token{};
      {
        std::lock_guard lock(c->mx_);
        relay::append_frame(c->out_, Frame::Ping, token);
      }
      c->wake_.notify_one();
    }
  };
  // Frames that came with the login's last read.
  {
    bool took = false;
    // This must come before the race: the reader starts with fill(), which would wait for new
    // bytes while these frames lay in the buffer.
    auto ok = on_frames(*link.reader, &took);
    if (!ok) {
      link.stream->close();
      co_return fail(std::move(ok).error());
    }
  }
  // The first task to finish cancels the rest, and its text becomes the reason. The stream is
  // closed only afterwards, when no task uses it any more.
  auto ended = co_await (reader(self, link.reader.get(), &heard) || watchdog(self, &heard) ||
                         writer(self, link.stream.get()) || pinger(self) || goodbye_limit(self));
  link.stream->close();
  co_return fail(std::visit([](auto& s) { return s; }, ended));
}

// Packets are views into the reader's buffer, so they are handed over here, before the next fill()
// moves it. Control frames are dealt with one by one as they are met, ahead of the batch.
Result<void> RelayClient::on_frames(relay::FrameReader& reader, bool* took) {
  batch_.clear();
  Result<void> result;
  {
    // One look-up per run of packets from the same peer.
    std::optional<PublicKey> last_key;
    std::optional<asio::ip::udp::endpoint> last_addr;
    for (;;) {
      auto got = reader.take();
      if (!got) {
        // Leaves the loop without returning, so packets taken before the bad frame are still
        // delivered.
        result = fail(std::move(got).error());
        break;
      }
      if (!*got) break;
      *took = true;
      auto msg = relay::parse_from_server((*got)->type, (*got)->payload);
      if (auto* recv = std::get_if<relay::RecvFrame>(&msg)) {
        // A refused key is remembered too: last_addr stays empty and the rest of its run is
        // dropped without another look-up. Senders A, A, B cost two look-ups.
        if (!last_key || *last_key != recv->from) {
          std::lock_guard lock(mx_);
          last_addr = addr_locked(recv->from, true);
          last_key = recv->from;
        }
        if (last_addr) batch_.push_back(RxDatagram{recv->packet, *last_addr});
      } else if (auto* gone = std::get_if<relay::PeerGoneFrame>(&msg)) {
        on_peer_gone(gone->key);
      } else if (auto* at = std::get_if<relay::ProbeAtFrame>(&msg)) {
        on_probe_at(*at);
      } else if (auto* seen = std::get_if<relay::SeenAtFrame>(&msg)) {
        if (seen_) seen_(seen->token, seen->from);
      } else if (auto* ping = std::get_if<relay::PingFrame>(&msg)) {
        {
          std::lock_guard lock(mx_);
          // A relay that never reads cannot make the queue grow past its limit.
          if (out_.size() + relay::frame_size(ping->token.size()) > opts_.queue_bytes) continue;
          relay::append_frame(out_, Frame::Pong, ping->token);
        }
        wake_.notify_one();
      }
    }
  }
  if (batch_.empty() || !receiver_) return result;
  if (switches_ && switches_->blocks(PathKind::Relay)) return result;
  {
    std::lock_guard lock(mx_);
    if (stopped_) return result;  // a stopped path receives nothing
  }
  // Called without mx_, which is not recursive: a receiver that answers through send() would
  // otherwise deadlock.
  receiver_(*this, batch_);
  return result;
}

void RelayClient::on_probe_at(const relay::ProbeAtFrame& f) {
  ProbeService s{f.cookie, {}};
  for (auto a : f.at) {
    if (a.address().is_unspecified()) {
      // An unspecified address stands for the host the link reached, with the frame's own port.
      // That works only within the link's address family, so one of the other family is skipped.
      if (a.address().is_v4() != link_to_.is_v4()) continue;
      a = asio::ip::udp::endpoint(link_to_, a.port());
    }
    if (a.port() == 0 || a.address().is_multicast()) continue;
    // One address of each family: a probe per socket.
    if (std::none_of(s.at.begin(), s.at.end(), [&](auto& b) { return b.address().is_v4() == a.address().is_v4(); })) {
      s.at.push_back(a);
    }
  }
  // exchange() stores the new service and yields the old one, so a repeated identical frame
  // reports no change.
  probes_->modify([&](ProbeService& p) { return std::exchange(p, s) != s; });
}

// Looks the key up without creating an entry or renewing its idle time; a peer that has no address
// here raises no event. The callback runs after the lock is released.
void RelayClient::on_peer_gone(const PublicKey& who) {
  if (!events_) return;
  std::optional<asio::ip::udp::endpoint> a;
  {
    std::lock_guard lock(mx_);
    auto it = addrs_.find(who);
    if (it != addrs_.end()) a = it->second.addr;
  }
  if (a) events_(*this, PathEvent{PathEvent::Kind::PeerGone, *a});
}

}  // namespace detail
}  // namespace zavc::p2p
