// Path messages: what the two ends of a connection say beside its QUIC
// packets to find a direct path ("my addresses", ping, pong). Each is sealed
// (XChaCha20-Poly1305 under a key from X25519 of the two node keys), so
// neither the relay nor anyone on the way reads or forges one, and carries
// the receiver's connection ID where a short header has it, so the endpoint
// routes it like a packet of that connection. A first byte with the fixed
// bit clear and a magic after the ID tell it from QUIC; QUIC may clear that
// bit too (greasing), so the magic and the seal decide. Each side numbers
// the messages it sends on a connection, and the receiver takes each number
// once (ReplayWindow): a message seen before, or an old one, says nothing,
// so one that anyone saw on the way cannot be sent again to good effect.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <asio/ip/udp.hpp>

#include "zavc/core/clock.hpp"
#include "zavc/p2p/key.hpp"

namespace zavc::p2p::detail::pathmsg {

inline constexpr std::uint8_t k_first = 0x1a;
inline constexpr std::size_t k_cid = 16;
inline constexpr std::size_t k_max_addrs = 8;

enum class Type : std::uint8_t { Addrs = 1, Ping = 2, Pong = 3 };

struct Msg {
  Type type = Type::Ping;
  bool from_server = false;     // the sender's side of the connection
  std::uint64_t challenge = 0;  // ping; echoed in the pong
  // Addrs: the sender's direct addresses. Pong: the address the ping came
  // from, as the answering side saw it (a NAT's mapping of the pinger).
  std::vector<asio::ip::udp::endpoint> addrs;
  std::uint64_t seq = 0;  // the sender's number for it on the connection, from 1
};

using BoxKey = std::array<std::uint8_t, 32>;

// Our half of the key exchange, from the node's Ed25519 seed.
std::array<std::uint8_t, 32> curve_secret(const SecretKey& secret);
// The key both sides seal with; nullopt when the peer's key is no valid point.
std::optional<BoxKey> box_key(const std::array<std::uint8_t, 32>& curve_secret, const PublicKey& ours,
                              const PublicKey& peer);

// Shaped like a path message (first byte, magic, size); no crypto.
bool looks_like(std::span<const std::uint8_t> d);
// The sender's number of a message shaped like one, before its seal is
// checked: a replay is told without any crypto. The seal covers it.
std::uint64_t sequence(std::span<const std::uint8_t> d);
// Addresses that name nobody (unspecified, multicast, port 0) or the relay's
// synthetic prefix are left out of what is sent and what is taken.
bool usable(const asio::ip::udp::endpoint& a);
std::vector<std::uint8_t> seal(const BoxKey& key, std::span<const std::uint8_t, k_cid> dcid, const Msg& m);
// nullopt: not one, altered, or not meant for this key.
std::optional<Msg> open(const BoxKey& key, std::span<const std::uint8_t> d);
// What is sealed, and its reading (open's last step).
std::vector<std::uint8_t> plaintext(const Msg& m);
std::optional<Msg> parse(std::span<const std::uint8_t> plain);

// The numbers of the peer's messages a connection has taken, as IPsec and
// WireGuard keep their counters: the newest, and which of the 63 before it
// came. A number below the newest is taken only while it may still be on its
// way out of order (the relay is slower than a direct path): up to k_late
// after a later one came. Anything else has been seen, or is old.
class ReplayWindow {
 public:
  static constexpr std::uint64_t k_span = 64;
  static constexpr core::Duration k_late = std::chrono::seconds(3);
  // Whether `seq` would be taken at `now`.
  bool fresh(std::uint64_t seq, core::SteadyTime now) const;
  // Takes it once its seal has been checked; false when it is not fresh.
  bool take(std::uint64_t seq, core::SteadyTime now);

 private:
  std::uint64_t top_ = 0;   // the newest taken; 0: none yet
  std::uint64_t seen_ = 0;  // bit i: top_ - i was taken
  // By number modulo k_span: when a later one first came.
  std::array<core::SteadyTime, k_span> passed_{};
};

}  // namespace zavc::p2p::detail::pathmsg
