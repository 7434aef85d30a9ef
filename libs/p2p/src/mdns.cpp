// Multicast-DNS discovery: DNS messages with one TXT record per node, a
// receive loop that answers queries and reports peers, a timer loop that
// queries, announces and expires peers.
#include "zavc/p2p/mdns.hpp"
#include "zavc/core/hex.hpp"

#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <fmt/format.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>

namespace zavc::p2p::mdns {

namespace {

constexpr std::uint16_t k_ptr = 12, k_txt = 16, k_in = 1;
// Size of the receive buffer: a longer datagram is cut to it, and what is left must still parse as
// a whole message.
constexpr std::size_t k_max_packet = 1500;

std::string service_name(const std::string& service) { return "_" + service + "._udp.local"; }

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v));
}
// Writes a dotted name as length-prefixed labels closed by a zero byte: "_udp.local" becomes 4
// "_udp" 5 "local" 0. A label must stay within 63 bytes, since DNS uses the top two bits of the
// length byte to mark a pointer.
void put_name(std::vector<std::uint8_t>& out, std::string_view name) {
  while (!name.empty()) {
    auto dot = name.find('.');
    auto label = name.substr(0, dot);
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    name = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  }
  out.push_back(0);
}

std::string hex(const PublicKey& k) { return hex::encode(k); }

std::string addr_text(const UdpAddr& a) {
  // IPv6 text has colons of its own; the brackets set the port apart, and parse_addr strips them
  // again.
  if (a.address().is_v6()) return fmt::format("[{}]:{}", a.address().to_string(), a.port());
  return fmt::format("{}:{}", a.address().to_string(), a.port());
}

std::optional<UdpAddr> parse_addr(std::string_view t) {
  auto colon = t.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto host = t.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned port = 0;
  auto p = t.substr(colon + 1);
  // Five digits at most keep the sum below 100000, so it cannot overflow before the range check.
  if (p.empty() || p.size() > 5) return std::nullopt;
  for (char c : p) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  asio::error_code ec;
  // Takes address literals only: a host name sets ec and the text is refused without a lookup.
  auto ip = asio::ip::make_address(std::string(host), ec);
  if (ec) return std::nullopt;
  return UdpAddr(ip, static_cast<std::uint16_t>(port));
}

// A cursor over a packet whose failure sticks: a read past the end returns 0, leaves pos alone and
// clears ok for good. Callers can therefore read several fields in a row and test ok once before
// they use them.
struct Reader {
  std::span<const std::uint8_t> p;
  std::size_t pos = 0;
  bool ok = true;
  std::uint16_t u16() {
    if (pos + 2 > p.size()) {
      ok = false;
      return 0;
    }
    auto v = static_cast<std::uint16_t>(p[pos] << 8 | p[pos + 1]);
    pos += 2;
    return v;
  }
  std::uint32_t u32() {
    // The high half is read in its own statement because the order of two calls within one
    // expression is not fixed.
    std::uint32_t hi = u16();
    return hi << 16 | u16();
  }
  // A name with compression pointers (bounded jumps), lower-cased, dotted.
  std::string name() {
    std::string out;
    std::size_t at = pos;
    bool jumped = false;
    for (int jumps = 0; jumps < 16;) {
      if (at >= p.size()) break;
      std::uint8_t len = p[at];
      if (len == 0) {
        if (!jumped) pos = at + 1;
        return out;
      }
      if ((len & 0xC0) == 0xC0) {
        if (at + 1 >= p.size()) break;
        // The low 14 bits are an offset from the start of the packet: C0 0C points to byte 12,
        // just after the header.
        std::size_t target = static_cast<std::size_t>(len & 0x3F) << 8 | p[at + 1];
        // Only the first pointer moves pos, to the byte after it. The record goes on there, not
        // where the pointed-to labels end.
        if (!jumped) pos = at + 2;
        jumped = true;
        at = target;
        // Pointers can form a circle. After the 16th the loop ends and the name counts as broken.
        ++jumps;
        continue;
      }
      // Refuses the two other label types, a label that runs past the packet and a name that would
      // grow over 255 characters, counting a dot for the new label.
      if ((len & 0xC0) != 0 || at + 1 + len > p.size() || out.size() + len + 1 > 255) break;
      if (!out.empty()) out += '.';
      for (std::size_t i = 0; i < len; ++i) out += static_cast<char>(std::tolower(p[at + 1 + i]));
      at += 1 + len;
    }
    ok = false;
    return {};
  }
};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<std::uint8_t> encode_query(const std::string& service) {
  // The DNS header is six 16-bit fields: ID, flags and the counts of questions, answers, authority
  // and additional records. Zero flags mark a query, and the one question asks for the service's
  // PTR records.
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, 0);
  put16(out, 1);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put_name(out, service_name(service));
  put16(out, k_ptr);
  put16(out, k_in);
  return out;
}

std::vector<std::uint8_t> encode_announcement(const std::string& service, const Announcement& a,
                                              std::chrono::seconds ttl) {
  std::vector<std::uint8_t> out;
  put16(out, 0);
  // The response and authoritative-answer bits; parse() tells a query from an answer by the top
  // one.
  put16(out, 0x8400);
  put16(out, 0);
  put16(out, 1);
  put16(out, 0);
  put16(out, 0);
  // The instance label holds just the first 16 hex digits, as a label may not exceed 63 bytes.
  // Receivers take the whole key from the "k=" string instead.
  put_name(out, hex(a.key).substr(0, 16) + "." + service_name(service));
  put16(out, k_txt);
  // In multicast DNS the top bit of a record's class tells receivers to replace what they have
  // cached under this name.
  put16(out, 0x8000 | k_in);
  put32(out, static_cast<std::uint32_t>(ttl.count()));
  std::vector<std::uint8_t> rdata;
  auto add = [&](const std::string& s) {
    // A string that does not fit is left out without an error: its length must fit one byte, and
    // all strings together stay within 1200 bytes. The key goes first so that a long address list
    // cannot crowd it out; user data over 253 bytes is dropped.
    if (s.size() > 255 || rdata.size() + 1 + s.size() > 1200) return;
    rdata.push_back(static_cast<std::uint8_t>(s.size()));
    rdata.insert(rdata.end(), s.begin(), s.end());
  };
  add("k=" + hex(a.key));
  add("u=" + a.user_data);
  for (const auto& addr : a.addrs) add("a=" + addr_text(addr));
  // The length stands before the data in the record, which is why the strings are gathered in a
  // separate buffer first.
  put16(out, static_cast<std::uint16_t>(rdata.size()));
  out.insert(out.end(), rdata.begin(), rdata.end());
  return out;
}

std::optional<Parsed> parse(std::span<const std::uint8_t> packet, const std::string& service) {
  Reader r{packet};
  r.u16();
  auto flags = r.u16();
  auto qd = r.u16(), an = r.u16(), ns = r.u16(), ar = r.u16();
  if (!r.ok) return std::nullopt;
  Parsed out;
  out.is_query = (flags & 0x8000) == 0;
  // Reader::name() returns lower-case names, so the name to compare with must be lower-case too.
  auto svc = lower(service_name(service));
  for (unsigned i = 0; i < qd && r.ok; ++i) {
    auto n = r.name();
    r.u16();
    r.u16();
    // The name alone decides; the question's type and class are read just to step over them.
    if (r.ok && n == svc) out.asks_service = true;
  }
  unsigned records = static_cast<unsigned>(an) + ns + ar;
  // Answer, authority and additional records share one layout and are read as one run. Reading
  // stops at 64 peers, which bounds the work one packet can cause.
  for (unsigned i = 0; i < records && r.ok && out.peers.size() < 64; ++i) {
    auto n = r.name();
    auto type = r.u16();
    r.u16();
    auto ttl = r.u32();
    auto len = r.u16();
    if (!r.ok || r.pos + len > packet.size()) return std::nullopt;
    auto rdata = packet.subspan(r.pos, len);
    // Moves past the data before the type is looked at, so records of other types are skipped
    // correctly.
    r.pos += len;
    // The leading dot demands an instance label: the bare service name does not match.
    if (type != k_txt || !ends_with(n, "." + svc)) continue;
    Peer peer;
    bool have_key = false;
    for (std::size_t at = 0; at < rdata.size();) {
      std::size_t l = rdata[at];
      if (at + 1 + l > rdata.size()) break;
      std::string_view s(reinterpret_cast<const char*>(rdata.data() + at + 1), l);
      at += 1 + l;
      // 66 is the two characters of "k=" plus 64 hex digits. Digits must be lower-case, and each
      // pair makes one byte: "1f" gives 1, then 1 << 4 | 15 = 31.
      if (s.starts_with("k=") && s.size() == 66) {
        bool good = true;
        for (std::size_t k = 0; k < 32 && good; ++k) {
          unsigned v = 0;
          for (int h = 0; h < 2; ++h) {
            char c = s[2 + 2 * k + h];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) good = false;
            v = v << 4 | static_cast<unsigned>(d < 0 ? 0 : d);
          }
          peer.key[k] = static_cast<std::uint8_t>(v);
        }
        have_key = good;
      } else if (s.starts_with("u=")) {
        peer.user_data = std::string(s.substr(2));
      } else if (s.starts_with("a=") && peer.addrs.size() < 16) {
        if (auto a = parse_addr(s.substr(2))) peer.addrs.push_back(*a);
      }
    }
    // A record without a well-formed key names nobody and is dropped, while the other records of
    // the packet still count.
    if (have_key) out.peers.emplace_back(std::move(peer), ttl);
  }
  // A packet that breaks off midway gives nothing, not even the peers read before the break.
  if (!r.ok) return std::nullopt;
  return out;
}

bool on_local_network(const asio::ip::address_v4& from, const asio::ip::address_v4& iface) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  const std::uint32_t f = from.to_uint();
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
    std::uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    std::uint32_t m = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    if (!iface.is_unspecified() && a != iface.to_uint()) continue;
    found = (a & m) == (f & m);
  }
  ::freeifaddrs(list);
  return found;
}

// State shared by the two loops, the posted handlers and the Service handle; each holds a
// shared_ptr, so it outlives the handle while work is pending. The mutex guards expiry,
// subscribers, stopped and last_announced. The settings are filled in by start() before the loops
// are spawned and are only read afterwards.
struct Service::Impl : std::enable_shared_from_this<Service::Impl> {
  Impl(core::Executor ex) : socket(ex) {}
  asio::ip::udp::socket socket;
  PublicKey own{};
  bool advertise = false;
  Source source;
  Options options;
  core::Clock* clock = nullptr;
  std::mutex mutex;
  std::map<PublicKey, core::SteadyTime> expiry;
  std::list<std::shared_ptr<core::MpscQueue<Event>>> subscribers;
  bool stopped = false;
  std::shared_ptr<core::Notify> wake = std::make_shared<core::Notify>();
  std::optional<core::SteadyTime> last_announced;  // under mutex

  UdpAddr group_ep() const { return UdpAddr(options.group, options.port); }

  void send(std::vector<std::uint8_t> bytes) {
    // The bytes must live until the send completes, so the handler owns them. Its result is
    // ignored: queries and announcements are repeated anyway.
    auto buf = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    socket.async_send_to(asio::buffer(*buf), group_ep(), [buf](asio::error_code, std::size_t) {});
  }
  void announce() {
    if (!advertise || !source) return;
    send(encode_announcement(options.service, source(), options.ttl));
    // The lock covers the timestamp alone, so source() is called without the mutex held.
    std::lock_guard lock(mutex);
    last_announced = clock->now();
  }
  // A query is answered only if the record was not multicast in the last
  // second, so queries cannot be turned into a stream of announcements.
  void answer_query(const UdpAddr& from) {
    if (!advertise || !source) return;
    {
      std::lock_guard lock(mutex);
      if (last_announced && clock->now() - *last_announced < std::chrono::seconds(1)) return;
    }
    // The interface list is fetched last, after the cheaper tests have let the query through.
    if (!from.address().is_v4() || !on_local_network(from.address().to_v4(), options.interface)) return;
    announce();
  }
  // Gives every subscriber its own copy. It takes the mutex, which is not recursive, so seen() and
  // sweep() release theirs before they call it.
  void emit(Event ev) {
    std::lock_guard lock(mutex);
    for (auto& q : subscribers) q->push(ev);
  }
  void seen(Peer peer, std::uint32_t ttl) {
    if (peer.key == own) return;
    auto now = clock->now();
    {
      std::lock_guard lock(mutex);
      if (ttl == 0) {
        // A TTL of 0 is a goodbye. One for a peer that is not known, or has already expired,
        // raises no event.
        if (expiry.erase(peer.key) == 0) return;
      } else {
        // Our own TTL caps the peer's: if a record says 4500 s and options.ttl is 120 s, the peer
        // is kept for 120 s.
        auto life = std::min<std::chrono::seconds>(std::chrono::seconds(ttl), options.ttl);
        auto it = expiry.find(peer.key);
        // When the table is full newcomers are ignored, while known peers can still be refreshed.
        if (it == expiry.end() && expiry.size() >= options.max_peers) return;
        expiry[peer.key] = now + life;
      }
    }
    // Seen goes out at every refresh, not just the first time, so subscribers must expect repeats.
    emit(Event{ttl == 0 ? Event::Kind::Expired : Event::Kind::Seen, std::move(peer)});
  }
  // Drops the peers whose time is up; returns the next one's time, if any.
  std::optional<core::SteadyTime> sweep() {
    auto now = clock->now();
    std::vector<PublicKey> gone;
    std::optional<core::SteadyTime> next;
    {
      std::lock_guard lock(mutex);
      for (auto it = expiry.begin(); it != expiry.end();) {
        if (it->second <= now) {
          gone.push_back(it->first);
          it = expiry.erase(it);
        } else {
          if (!next || it->second < *next) next = it->second;
          ++it;
        }
      }
    }
    // Just the key is kept in the table, so an Expired event from here has no user data or
    // addresses.
    for (auto& k : gone) emit(Event{Event::Kind::Expired, Peer{k, {}, {}}});
    return next;
  }
};

namespace {

core::Task<void> receive_loop(std::shared_ptr<Service::Impl> impl) {
  std::vector<std::uint8_t> buf(k_max_packet);
  for (;;) {
    UdpAddr from;
    auto [ec, n] = co_await impl->socket.async_receive_from(asio::buffer(buf), from, core::use_tuple);
    // Closing the socket in stop() ends the loop here; other receive errors are skipped and the
    // next packet awaited.
    if (ec == asio::error::operation_aborted || !impl->socket.is_open()) break;
    if (ec) continue;
    auto parsed = parse(std::span(buf.data(), n), impl->options.service);
    if (!parsed) continue;
    if (parsed->is_query) {
      if (parsed->asks_service) impl->answer_query(from);
      continue;
    }
    for (auto& [peer, ttl] : parsed->peers) impl->seen(std::move(peer), ttl);
  }
  // stop() sets the flag before it closes the socket. A queue added earlier is thus closed here,
  // and a later subscribe() closes its own, so no reader is left waiting.
  std::lock_guard lock(impl->mutex);
  for (auto& q : impl->subscribers) q->close();
  impl->subscribers.clear();
}

core::Task<void> timer_loop(std::shared_ptr<Service::Impl> impl) {
  using namespace std::chrono_literals;
  // Both start out due, so the first pass queries and announces at once.
  auto next_query = impl->clock->now();
  auto next_announce = impl->clock->now();
  for (;;) {
    {
      std::lock_guard lock(impl->mutex);
      if (impl->stopped) co_return;
    }
    auto now = impl->clock->now();
    if (now >= next_query) {
      impl->send(encode_query(impl->options.service));
      next_query = now + impl->options.query_interval;
    }
    if (now >= next_announce) {
      impl->announce();
      next_announce = now + impl->options.announce_interval;
    }
    // Awake only when something is due: a query, an announcement or a
    // peer's expiry. A peer heard while asleep may announce a short life:
    // it goes at most 10 s late.
    const auto next_expiry = impl->sweep();
    // If the query is due in 60 s, the announcement in 30 s and a peer expires in 4 s, the loop
    // sleeps 4 s. The 10 s cap also sets how often the stopped flag is looked at.
    auto wake_at = std::min({next_query, next_announce, now + std::chrono::duration_cast<core::Duration>(10s)});
    if (next_expiry) wake_at = std::min(wake_at, *next_expiry);
    co_await impl->clock->sleep_until(wake_at);
  }
}

}  // namespace

Result<std::shared_ptr<Service>> Service::start(core::Executor ex, core::TaskGroup& tasks, PublicKey own,
                                                bool advertise, Source source, Options options) {
  auto impl = std::make_shared<Impl>(ex);
  impl->own = own;
  impl->advertise = advertise;
  impl->source = std::move(source);
  impl->options = options;
  impl->clock = options.clock ? options.clock : &core::system_clock();
  // Each step below runs only while ec is clear, so the first failure is the one reported and no
  // loop has been spawned by then.
  asio::error_code ec;
  auto& s = impl->socket;
  s.open(asio::ip::udp::v4(), ec);
  // Must come before bind: it lets other programs on this host that set the option too listen on
  // the same multicast port.
  if (!ec) s.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.bind(UdpAddr(asio::ip::address_v4::any(), options.port), ec);
  if (!ec) s.set_option(asio::ip::multicast::join_group(options.group, options.interface), ec);
  // Lets nodes on the same host hear each other. Our own packets come back as well, and seen()
  // drops them by key.
  if (!ec) s.set_option(asio::ip::multicast::enable_loopback(true), ec);
  if (!ec) s.set_option(asio::ip::multicast::hops(255), ec);
  if (!ec && !options.interface.is_unspecified())
    s.set_option(asio::ip::multicast::outbound_interface(options.interface), ec);
  if (ec) return fail(Error("не открыть сокет multicast DNS", system_reason(ec)));
  tasks.spawn(ex, receive_loop(impl));
  tasks.spawn(ex, timer_loop(impl));
  return std::shared_ptr<Service>(new Service(impl));
}

Service::~Service() { stop(); }

std::shared_ptr<core::MpscQueue<Event>> Service::subscribe() {
  auto q = std::make_shared<core::MpscQueue<Event>>();
  std::lock_guard lock(impl_->mutex);
  if (impl_->stopped) {
    q->close();
  } else {
    impl_->subscribers.push_back(q);
  }
  return q;
}

void Service::announce_now() {
  auto impl = impl_;
  // Runs on the socket's executor with its own reference to the state. It bypasses the one-second
  // limit of answer_query() but restarts it through last_announced.
  asio::post(impl->socket.get_executor(), [impl] { impl->announce(); });
}

void Service::stop() {
  auto impl = impl_;
  {
    std::lock_guard lock(impl->mutex);
    // A second call does nothing, so the destructor may follow an explicit stop().
    if (impl->stopped) return;
    impl->stopped = true;
  }
  // The socket is closed on its own executor, not on the calling thread, since asio sockets do not
  // allow concurrent use.
  asio::post(impl->socket.get_executor(), [impl] {
    asio::error_code ec;
    impl->socket.close(ec);
  });
}

}  // namespace zavc::p2p::mdns
