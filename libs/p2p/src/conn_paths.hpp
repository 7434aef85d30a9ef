// What a connection knows of its paths beside the one in use: the peer's
// direct addresses it probes while it runs through the relay, and the relay
// path it falls back to when the direct one goes quiet. Strand-only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "path_msg.hpp"

namespace zavc::p2p::detail {

// What the dialler knew of the peer.
struct DialHints {
  std::vector<UdpAddr> direct;
  bool relay = false;  // the peer has a relay and so has this endpoint
};

// One direct address of the peer, reached from our socket of its family.
struct DirectProbe {
  UdpAddr addr;
  std::shared_ptr<Transport> via;
  // Where a fresh ping of the peer's came from, rather than an address the
  // peer gave (a NAT's mapping of it, which only its pings show): tried
  // after those.
  bool learned = false;
  std::uint64_t challenge = 0;  // of the ping awaiting its pong; 0: none
  core::SteadyTime pinged{};
  core::SteadyTime answered{};  // its last pong
  core::Duration rtt{};
  // Its validation failed, or it went quiet after a move: not tried again
  // before then, each time for longer.
  core::SteadyTime retry_after{};
  int failures = 0;
};

// Where moving between paths stands. Only the dialling side moves; the
// other follows the peer's moves as QUIC servers do, so it is only ever
// relayed or direct.
enum class MovePhase : std::uint8_t {
  Relayed,     // on the relay; rounds ping the peer's direct addresses
  Probing,     // one of them answered: the move there starts once QUIC allows it
  Validating,  // QUIC checks the path to `target` before it takes it
  Direct,      // on a direct path
  FallingBack  // the direct path went quiet and the relay did not take us yet: again at `retry_at`
};

struct ConnPaths {
  MovePhase phase = MovePhase::Direct;
  UdpAddr target;               // Validating
  core::SteadyTime retry_at{};  // FallingBack
  PathKind kind() const {
    return phase == MovePhase::Direct || phase == MovePhase::FallingBack ? PathKind::Direct : PathKind::Relay;
  }
  // The path in use as last seen, and when a packet last came on it.
  UdpAddr local, remote;
  std::uint32_t generation = 0;
  core::SteadyTime heard{};
  // Ours and the peer's address on the relay, when the connection can go
  // back there.
  std::optional<std::pair<UdpAddr, UdpAddr>> relay;
  DialHints hints;
  std::vector<DirectProbe> probes;  // the peer's own addresses first
  std::optional<core::SteadyTime> next_round;
  int round = 0;
  std::optional<pathmsg::BoxKey> box;
  bool box_failed = false;
  std::uint64_t sent = 0;       // the number of our last message
  pathmsg::ReplayWindow taken;  // the peer's
  // Pongs sent in the current second, which bounds what the peer's pings
  // can cost.
  core::SteadyTime pong_window{};
  int pongs = 0;
  std::optional<UdpAddr> observed;  // this side's address as the peer saw it
};

}  // namespace zavc::p2p::detail
