// Where our sockets are seen from outside. A peer behind a NAT of its own
// reaches us only at the address our NAT gave our socket, which only a
// host outside can tell: the home relay takes a probe from each socket on
// its UDP port and says on the link where it came from. That address is
// given to peers with the local ones, so both sides' pings open both NATs.
#include <sodium.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <fmt/format.h>

#include "endpoint_impl.hpp"
#include "path_msg.hpp"
#include "zavc/core/log.hpp"

namespace zavc::p2p::detail {
namespace {

using namespace std::chrono_literals;

constexpr const char* k_log = "zavc_p2p";
// A NAT may forget a mapping idle for 30 s: asked again before that, which
// also keeps it.
constexpr core::Duration k_refresh = 25s;
// A burst of changes costs one round a second at most.
constexpr core::Duration k_round_gap = 1s;
// An answer later than this is not taken.
constexpr core::Duration k_answer_within = 10s;
constexpr std::size_t k_max_out = 8;

UdpAddr unmapped(const UdpAddr& a) {
  if (!a.address().is_v6() || !a.address().to_v6().is_v4_mapped()) return a;
  return {asio::ip::make_address_v4(asio::ip::v4_mapped, a.address().to_v6()), a.port()};
}

}  // namespace

void EndpointImpl::start_reflex() {
  if (!relay_) return;
  std::weak_ptr<EndpointImpl> w = shared_from_this();
  relay_->watch_seen([w](const relay::ProbeToken& token, const UdpAddr& from) {
    if (auto self = w.lock()) self->on_seen(token, from);
  });
  reflex_.spawn(ex_, reflex_loop(w, *clock_, relay_->probe_service()->subscribe(), addrs_->subscribe()));
}

core::Task<void> EndpointImpl::reflex_loop(std::weak_ptr<EndpointImpl> w, core::Clock& clock,
                                           core::Watch<ProbeService>::Receiver service,
                                           core::Watch<std::vector<UdpAddr>>::Receiver local) {
  using namespace asio::experimental::awaitable_operators;
  // A watch that closed ends the loop; `moved` tells the local addresses changed.
  auto woke = [](const std::variant<bool, bool, std::monostate>& r, bool* moved) {
    *moved = r.index() == 1;
    return !((r.index() == 0 && !std::get<0>(r)) || (r.index() == 1 && !std::get<1>(r)));
  };
  std::optional<core::SteadyTime> last;
  bool moved = false;
  for (;;) {
    const auto s = service.get_and_update();
    moved = moved || local.has_changed();
    (void)local.get_and_update();
    {
      auto self = w.lock();
      if (!self || self->closed()) co_return;
      if (s.at.empty() || moved) self->reflex_forget();
    }
    moved = false;
    if (s.at.empty()) {
      if (!co_await service.changed()) co_return;
      continue;
    }
    if (last && clock.now() - *last < k_round_gap) {
      if (!woke(co_await (service.changed() || local.changed() || clock.sleep_until(*last + k_round_gap)), &moved)) {
        co_return;
      }
      continue;
    }
    {
      auto self = w.lock();
      if (!self || self->closed()) co_return;
      self->reflex_probe(s);
    }
    last = clock.now();
    if (!woke(co_await (service.changed() || local.changed() || clock.sleep(k_refresh)), &moved)) co_return;
  }
}

void EndpointImpl::reflex_forget() {
  std::lock_guard lock(reflex_mx_);
  probes_out_.clear();
  outside_v4_.reset();
  outside_v6_.reset();
  outside_->modify([](std::vector<UdpAddr>& v) { return !std::exchange(v, {}).empty(); });
}

void EndpointImpl::reflex_probe(const ProbeService& service) {
  const auto now = clock_->now();
  struct Send {
    std::shared_ptr<Transport> via;
    UdpAddr to;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Send> sends;
  {
    std::lock_guard lock(reflex_mx_);
    // Probes leave from the direct sockets: none while tests block them.
    if (cfg_.switches && cfg_.switches->blocks(PathKind::Direct)) return;
    std::erase_if(probes_out_, [&](const ProbeOut& p) { return now - p.sent > k_answer_within; });
    for (const auto& to : service.at) {
      auto via = path_for(to);
      if (!via || probes_out_.size() >= k_max_out) continue;
      ProbeOut out{{}, to.address().is_v4(), now};
      randombytes_buf(out.token.data(), out.token.size());
      probes_out_.push_back(out);
      sends.push_back({std::move(via), to, relay::probe({key(), service.cookie, out.token})});
    }
  }
  for (auto& s : sends) s.via->send(s.to, s.bytes, s.bytes.size());
}

void EndpointImpl::on_seen(const relay::ProbeToken& token, const UdpAddr& seen) {
  const UdpAddr from = unmapped(seen);
  std::vector<UdpAddr> now_outside;
  {
    std::lock_guard lock(reflex_mx_);
    // Each token once, and only one we sent lately: an answer to anyone
    // else's probe says nothing of ours.
    auto it = std::find_if(probes_out_.begin(), probes_out_.end(), [&](const ProbeOut& p) {
      return sodium_memcmp(p.token.data(), token.data(), token.size()) == 0;
    });
    if (it == probes_out_.end()) return;
    const bool v4 = it->v4;
    const bool late = clock_->now() - it->sent > k_answer_within;
    probes_out_.erase(it);
    if (late || !pathmsg::usable(from) || from.address().is_v4() != v4) return;
    auto& slot = v4 ? outside_v4_ : outside_v6_;
    if (slot == from) return;
    slot = from;
    if (outside_v4_) now_outside.push_back(*outside_v4_);
    if (outside_v6_) now_outside.push_back(*outside_v6_);
    outside_->send(now_outside);
  }
  ZLOG_DEBUG(k_log, "адрес узла снаружи", log::kv("key", key_prefix(key())),
             log::kv("addr", fmt::format("{}:{}", from.address().to_string(), from.port())));
}

std::vector<UdpAddr> EndpointImpl::advertised_addresses() const {
  auto out = local_addresses();
  std::vector<UdpAddr> extra;
  for (const auto& a : outside_->get()) {
    if (std::find(out.begin(), out.end(), a) == out.end()) extra.push_back(a);
  }
  // Within the first ones, which is all a path message carries.
  const auto at = std::min(out.size(), pathmsg::k_max_addrs - extra.size());
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
  return out;
}

}  // namespace zavc::p2p::detail
