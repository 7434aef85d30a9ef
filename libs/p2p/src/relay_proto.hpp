// The relay's framing: after the HTTP upgrade both sides exchange frames of
// a type byte, a 32-bit big-endian length and the payload. The server opens
// with a challenge; the client signs it together with the TLS channel
// binding, so a login cannot be replayed on another session.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zavc/core/stream.hpp"
#include "zavc/p2p/key.hpp"

namespace zavc::p2p::relay {

enum class Frame : std::uint8_t {
  Challenge = 1,  // server: 32-byte nonce
  Login = 2,      // client: key (32) + signature (64)
  Ok = 3,         // server: logged in
  Send = 4,       // client: destination key (32) + packet
  Recv = 5,       // server: source key (32) + packet
  PeerGone = 6,   // server: key (32) of a node that is not or no longer there
  Ping = 7,       // either side: 8 bytes echoed in the Pong
  Pong = 8,
};

inline constexpr std::size_t k_header = 5;
inline constexpr std::size_t k_max_payload = 32 + 65536;
inline constexpr char k_upgrade[] = "zavc-relay";
inline constexpr char k_path[] = "/relay";

std::vector<std::uint8_t> frame(Frame type, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {});
// The bytes a login signs.
std::vector<std::uint8_t> login_message(std::span<const std::uint8_t, 32> nonce,
                                        const std::array<std::uint8_t, 32>& binding);
bool verify_login(const PublicKey& key, std::span<const std::uint8_t> sig, std::span<const std::uint8_t> message);
std::array<std::uint8_t, 64> sign_login(const SecretKey& secret, std::span<const std::uint8_t> message);

// Reads frames from a stream, starting with bytes already read past the
// upgrade.
class FrameReader {
 public:
  FrameReader(core::RecvStream& s, std::vector<std::uint8_t> pending) : s_(s), buf_(std::move(pending)) {}
  // nullopt at a clean end of the stream; an error for a broken frame.
  core::Task<Result<std::optional<std::pair<Frame, std::vector<std::uint8_t>>>>> next();
  // A frame already buffered, without reading; nullopt when none is whole.
  Result<std::optional<std::pair<Frame, std::vector<std::uint8_t>>>> buffered();

 private:
  core::RecvStream& s_;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0;
  std::vector<std::uint8_t> chunk_;
};

}  // namespace zavc::p2p::relay
