// A client sends arbitrary bytes to the relay server, before or after its
// login, while a second client is logged in: nothing may crash, and
// everything the server writes to either of them must be a frame a node
// accepts.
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
  auto other = relay.add(LinkScript{key(2), {}, 0, true});
  relay.settle();
  auto fuzzed = relay.add(LinkScript{login ? std::optional(key(1)) : std::nullopt,
                                     std::vector<std::uint8_t>(data + 1, data + size), data[0] & 0x7fu, false});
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
  return 0;
}
