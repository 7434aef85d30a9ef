// A client sends arbitrary bytes to the relay server, before or after its
// login, while a second client is logged in; the same bytes reach the
// relay's probe port, and so does a probe of the second client's: nothing
// may crash, everything the server writes to either of them must be a frame
// a node accepts, and the second client hears of its own probe alone.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "../tests/relay_memory.hpp"

using namespace zavc::p2p;
using namespace zavc::p2p::testing;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

SecretKey key(std::uint8_t n) {
  SecretKey k;
  k.seed.fill(n);
  return k;
}

void check_output(LinkLog& log) {
  auto frames = log.frames();
  check(!frames.empty() && frames[0].first == relay::Frame::Challenge && frames[0].second.size() == 32);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    auto& [type, payload] = frames[i];
    if (i == 1) {
      check(type == relay::Frame::Ok && payload.empty());
      continue;
    }
    // Pong is skipped by a node, and so is an empty packet a client sent;
    // all else must read as a whole frame.
    if (type == relay::Frame::Pong) {
      check(payload.size() == 8);
      continue;
    }
    if (type == relay::Frame::Recv && payload.size() == 32) continue;
    check(!std::holds_alternative<relay::SkippedFrame>(relay::parse_from_server(type, payload)));
  }
}

}  // namespace

// Input: one byte (high bit: no login, the bytes are the client's first
// frames; the rest: the read size), then what client 1 sends. Client 2's
// key is the seed of 32 bytes 0x02.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool login = !(data[0] & 0x80);
  RelayServerConfig cfg;
  cfg.queue_bytes = 4096;  // small, so full queues happen too
  MemoryRelay relay(cfg);
  const asio::ip::udp::endpoint port(asio::ip::make_address("192.0.2.53"), 3478);
  const asio::ip::udp::endpoint from(asio::ip::make_address("203.0.113.7"), 50001);
  relay.server->probe_port_opened(port);
  auto other = relay.add(LinkScript{key(2), {}, 0, true});
  relay.settle();
  auto fuzzed = relay.add(LinkScript{login ? std::optional(key(1)) : std::nullopt,
                                     std::vector<std::uint8_t>(data + 1, data + size), data[0] & 0x7fu, false});
  relay.settle();
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  relay.server->take_probe(from, bytes);
  auto told = other->frames();
  check(told.size() >= 3);
  auto at = relay::parse_from_server(told[2].first, told[2].second);
  check(std::holds_alternative<relay::ProbeAtFrame>(at));
  relay::ProbeToken token{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), token.size()), token.begin());
  relay.server->take_probe(from,
                           relay::probe({public_key_of(key(2)), std::get<relay::ProbeAtFrame>(at).cookie, token}));
  relay.settle();
  relay.run({fuzzed});
  if (login) {
    check_output(*fuzzed);
  } else {
    // Nobody can sign the server's fresh challenge: no login, no answers.
    auto frames = fuzzed->frames();
    check(frames.size() == 1 && frames[0].first == relay::Frame::Challenge);
    check(!relay.server->has_client(public_key_of(key(1))));
  }
  check_output(*other);
  std::size_t seen = 0;
  for (auto& [type, payload] : other->frames()) {
    auto f = relay::parse_from_server(type, payload);
    if (auto* s = std::get_if<relay::SeenAtFrame>(&f)) {
      check(s->token == token && s->from == from);
      ++seen;
    }
  }
  check(seen == 1);
  return 0;
}
