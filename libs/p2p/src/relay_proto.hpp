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
#include <string_view>
#include <variant>
#include <vector>

#include <asio/ip/udp.hpp>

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
  ProbeAt = 9,  // server, after Ok: the link's cookie (16) + where it takes probes (address entries)
  SeenAt = 10,  // server: a probe's token (16) + the address it came from (an entry)
};

inline constexpr std::size_t k_header = 5;
inline constexpr std::size_t k_max_payload = 32 + 65536;
inline constexpr char k_upgrade[] = "zavc-relay";
inline constexpr char k_path[] = "/relay";

// ---- the HTTP upgrade ----

// Longest request or reply head either side reads before giving up.
inline constexpr std::size_t k_max_head = 16384;
// Where a head ends (just past its blank line); nullopt until it has arrived.
std::optional<std::size_t> head_end(std::span<const std::uint8_t> bytes);
std::string upgrade_request(std::string_view host);
std::string upgrade_reply();
// True when a request head asks for the relay upgrade.
bool is_upgrade_request(std::string_view head);
// The relay's reply head: fine when it switches to the relay protocol.
Result<void> check_upgrade_reply(std::string_view head);

// ---- frames ----

std::vector<std::uint8_t> frame(Frame type, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {});
// The same frame appended to `out`: many frames share one buffer and one write.
void append_frame(std::vector<std::uint8_t>& out, Frame type, std::span<const std::uint8_t> a,
                  std::span<const std::uint8_t> b = {});
inline std::size_t frame_size(std::size_t payload) { return k_header + payload; }
// The bytes a login signs.
std::vector<std::uint8_t> login_message(std::span<const std::uint8_t, 32> nonce,
                                        const std::array<std::uint8_t, 32>& binding);
bool verify_login(const PublicKey& key, std::span<const std::uint8_t> sig, std::span<const std::uint8_t> message);
std::array<std::uint8_t, 64> sign_login(const SecretKey& secret, std::span<const std::uint8_t> message);

struct LoginFrame {
  PublicKey key;
  std::span<const std::uint8_t> signature;  // 64 bytes
};
struct SendFrame {
  PublicKey to;
  std::span<const std::uint8_t> packet;
};
struct RecvFrame {
  PublicKey from;
  std::span<const std::uint8_t> packet;  // never empty
};
struct PeerGoneFrame {
  PublicKey key;
};
struct PingFrame {
  std::span<const std::uint8_t> token;  // 8 bytes
};
struct PongFrame {};
struct SkippedFrame {};  // a frame the client passes over (Pong, later versions)

// ---- probes: where a node's UDP socket is seen from outside ----
// A node sends a probe from its socket to the relay's UDP port, naming its
// key and its link's cookie; the relay answers on that link (SeenAt) with
// the address the probe came from, never by UDP.
inline constexpr std::size_t k_cookie = 16;
inline constexpr std::size_t k_token = 16;
using ProbeCookie = std::array<std::uint8_t, k_cookie>;
using ProbeToken = std::array<std::uint8_t, k_token>;
// Addresses one announcement names at most: one or two families.
inline constexpr std::size_t k_max_probe_at = 4;
inline constexpr std::size_t k_probe_size = 4 + 32 + k_cookie + k_token;

struct Probe {
  PublicKey key;
  ProbeCookie cookie;
  ProbeToken token;  // the node's, echoed in the answer
};
std::vector<std::uint8_t> probe(const Probe& p);
std::optional<Probe> parse_probe(std::span<const std::uint8_t> datagram);

struct ProbeAtFrame {
  ProbeCookie cookie;
  // An unspecified address stands for the one the link reached.
  std::vector<asio::ip::udp::endpoint> at;
};
struct SeenAtFrame {
  ProbeToken token;
  asio::ip::udp::endpoint from;
};
std::vector<std::uint8_t> probe_at_payload(const ProbeCookie& cookie, std::span<const asio::ip::udp::endpoint> at);
std::vector<std::uint8_t> seen_at_payload(const ProbeToken& token, const asio::ip::udp::endpoint& from);

// The payloads each side accepts; the spans point into `payload`.
// The server's first frame: the 32-byte nonce.
std::optional<std::span<const std::uint8_t, 32>> parse_challenge(Frame type, std::span<const std::uint8_t> payload);
// A client's first frame.
std::optional<LoginFrame> parse_login(Frame type, std::span<const std::uint8_t> payload);
// A logged-in client's frame; nullopt ends its link.
using FromClient = std::variant<SendFrame, PingFrame, PongFrame>;
std::optional<FromClient> parse_from_client(Frame type, std::span<const std::uint8_t> payload);
// A frame from the relay once logged in; a malformed one is skipped.
using FromServer = std::variant<RecvFrame, PeerGoneFrame, PingFrame, SkippedFrame, ProbeAtFrame, SeenAtFrame>;
FromServer parse_from_server(Frame type, std::span<const std::uint8_t> payload);

// A frame in the reader's buffer: valid until the reader reads again.
struct FrameView {
  Frame type;
  std::span<const std::uint8_t> payload;
};

// Reads frames from a stream, starting with bytes already read past the
// upgrade.
class FrameReader {
 public:
  FrameReader(core::RecvStream& s, std::vector<std::uint8_t> pending)
      : s_(s), buf_(std::move(pending)), end_(buf_.size()) {}
  // nullopt at a clean end of the stream; an error for a broken frame.
  core::Task<Result<std::optional<std::pair<Frame, std::vector<std::uint8_t>>>>> next();
  // A frame already buffered, without reading; nullopt when none is whole.
  Result<std::optional<std::pair<Frame, std::vector<std::uint8_t>>>> buffered();

  // The same without copying: the next whole frame in the buffer, in place.
  Result<std::optional<FrameView>> take();
  // Reads more bytes (frames taken before are gone then); false at a clean
  // end of the stream, an error when it ends inside a frame.
  core::Task<Result<bool>> fill();

 private:
  core::RecvStream& s_;
  std::vector<std::uint8_t> buf_;  // bytes [pos_, end_) are unread
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

}  // namespace zavc::p2p::relay
