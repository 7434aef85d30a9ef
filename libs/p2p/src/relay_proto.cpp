/*
 * Builds and parses the bytes exchanged with a relay, for both ends: the HTTP upgrade, the signed
 * login, the frames and the UDP probes. A frame is a type byte, a four-byte big-endian payload
 * length and the payload. FrameReader cuts the byte stream into frames: fill() reads from the
 * stream, take() returns views of whole frames, and next() combines the two and returns copies.
 * Most parsers check sizes first and return views into the caller's bytes, which must outlive the
 * result.
 */
#include "relay_proto.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "addr_entry.hpp"
#include "zavc/core/text.hpp"

namespace zavc::p2p::relay {

namespace {

constexpr std::string_view k_eol = "\r\n";

// Does no length check of its own; callers make sure that a whole key is there.
PublicKey key_at(std::span<const std::uint8_t> payload) {
  PublicKey k;
  std::copy_n(payload.begin(), k.size(), k.begin());
  return k;
}

// True when a header line of the head (any after the first line) is `name`
// (any case) with exactly `value` (any case, surrounding blanks ignored).
bool has_header(std::string_view head, std::string_view name, std::string_view value) {
  // Starting at the first line break skips the request or status line; a head without one has no
  // headers.
  auto pos = head.find(k_eol);
  while (pos != std::string_view::npos) {
    pos += k_eol.size();
    auto next = head.find(k_eol, pos);
    auto line = head.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    auto colon = line.find(':');
    // Only the header's side is lowered, so name and value must be passed in lower case. The whole
    // value has to match: a list that merely contains it does not.
    if (colon != std::string_view::npos && text::ascii_lower(line.substr(0, colon)) == name &&
        text::ascii_lower(text::trim_ascii(line.substr(colon + 1))) == value) {
      return true;
    }
    pos = next;
  }
  return false;
}

}  // namespace

// The offset lies just past the blank line: "X\r\n\r\nAB" gives 5, and AB already belongs to what
// follows the head.
std::optional<std::size_t> head_end(std::span<const std::uint8_t> bytes) {
  std::string_view v(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto p = v.find("\r\n\r\n");
  if (p == std::string_view::npos) return std::nullopt;
  return p + 4;
}

// The host is inserted as it is, so the caller must have refused line breaks; parse_relay_url()
// does.
std::string upgrade_request(std::string_view host) {
  return std::string("GET ") + k_path + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\nUpgrade: " + k_upgrade +
         "\r\nConnection: Upgrade\r\n\r\n";
}

std::string upgrade_reply() {
  return std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: ") + k_upgrade + "\r\nConnection: Upgrade\r\n\r\n";
}

bool is_upgrade_request(std::string_view head) {
  auto line = head.substr(0, head.find(k_eol));
  // The blank after the path makes it match as a whole: a longer path with the same beginning is
  // refused.
  if (!line.starts_with(std::string("GET ") + k_path + " ")) return false;
  return has_header(head, "upgrade", k_upgrade);
}

Result<void> check_upgrade_reply(std::string_view head) {
  auto line = head.substr(0, head.find(k_eol));
  constexpr std::string_view k_switching = "HTTP/1.1 101";
  // "HTTP/1.1 1010" is another status; the reason phrase is optional.
  bool switching =
      line.starts_with(k_switching) && (line.size() == k_switching.size() || line[k_switching.size()] == ' ');
  // The status alone is not enough: a 101 without the expected Upgrade header is refused too.
  if (switching && has_header(head, "upgrade", k_upgrade)) return {};
  // The relay's words reach the log and the relay view: printable and short.
  auto said = text::sanitize_for_terminal(text::lossy_utf8(line));
  return fail("relay отказал: " + std::string(text::cut_utf8(said, 80)));
}

// The payload is a followed by b, so a key and a packet need no joining beforehand. With 32 and
// 100 bytes n is 132 and the length bytes are 0, 0, 0, 132.
std::vector<std::uint8_t> frame(Frame type, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t n = a.size() + b.size();
  std::vector<std::uint8_t> out;
  out.reserve(k_header + n);
  out.push_back(static_cast<std::uint8_t>(type));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Writes the same bytes as frame(), but behind what out already holds, so many frames can share
// one buffer and one write.
void append_frame(std::vector<std::uint8_t>& out, Frame type, std::span<const std::uint8_t> a,
                  std::span<const std::uint8_t> b) {
  const std::size_t n = a.size() + b.size();
  const std::uint8_t head[k_header] = {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(n >> 24),
                                       static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                                       static_cast<std::uint8_t>(n)};
  // Inserted, not resized and overwritten: no zero-filling of every packet.
  out.insert(out.end(), head, head + k_header);
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
}

// Signer and verifier must build identical bytes: the 18 characters of the label without its
// ending zero, then 32 of nonce and 32 of binding, 82 in all. The label keeps a login signature
// from passing as one made over another kind of message.
std::vector<std::uint8_t> login_message(std::span<const std::uint8_t, 32> nonce,
                                        const std::array<std::uint8_t, 32>& binding) {
  static const char k_label[] = "zavc/relay/login/1";
  std::vector<std::uint8_t> m(k_label, k_label + sizeof k_label - 1);
  m.insert(m.end(), nonce.begin(), nonce.end());
  m.insert(m.end(), binding.begin(), binding.end());
  return m;
}

bool verify_login(const PublicKey& key, std::span<const std::uint8_t> sig, std::span<const std::uint8_t> message) {
  // libsodium takes no signature length and reads crypto_sign_BYTES from the pointer, so a shorter
  // span must be stopped here.
  if (sig.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(sig.data(), message.data(), message.size(), key.data()) == 0;
}

std::array<std::uint8_t, 64> sign_login(const SecretKey& secret, std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
  crypto_sign_seed_keypair(pk.data(), sk.data(), secret.seed.data());
  std::array<std::uint8_t, 64> sig{};
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk.data());
  // The expanded key would otherwise stay behind on the stack; unlike a plain memset, this call is
  // not optimised away.
  sodium_memzero(sk.data(), sk.size());
  return sig;
}

// The span returned points into payload, which the caller has to keep until the nonce has been
// used.
std::optional<std::span<const std::uint8_t, 32>> parse_challenge(Frame type, std::span<const std::uint8_t> payload) {
  if (type != Frame::Challenge || payload.size() != 32) return std::nullopt;
  return payload.first<32>();
}

// Checks only the type and exact size, a 32-byte key and then the signature; whether the signature
// holds is for verify_login() to say.
std::optional<LoginFrame> parse_login(Frame type, std::span<const std::uint8_t> payload) {
  if (type != Frame::Login || payload.size() != 32 + crypto_sign_BYTES) return std::nullopt;
  return LoginFrame{key_at(payload), payload.subspan(32)};
}

// Here nullopt marks a bad or unknown frame, whereas parse_from_server() turns those into
// SkippedFrame. A Send may carry an empty packet, but a Recv must have at least one byte after the
// key.
std::optional<FromClient> parse_from_client(Frame type, std::span<const std::uint8_t> payload) {
  switch (type) {
    case Frame::Send:
      if (payload.size() < 32) return std::nullopt;
      return SendFrame{key_at(payload), payload.subspan(32)};
    case Frame::Ping:
      if (payload.size() != 8) return std::nullopt;
      return PingFrame{payload};
    case Frame::Pong:
      return PongFrame{};
    default:
      return std::nullopt;
  }
}

// Unknown types and wrong sizes yield SkippedFrame, which the client passes over, so a frame type
// it does not know does not end the link.
FromServer parse_from_server(Frame type, std::span<const std::uint8_t> payload) {
  switch (type) {
    case Frame::Recv:
      if (payload.size() <= 32) break;
      return RecvFrame{key_at(payload), payload.subspan(32)};
    case Frame::PeerGone:
      if (payload.size() != 32) break;
      return PeerGoneFrame{key_at(payload)};
    case Frame::Ping:
      if (payload.size() != 8) break;
      return PingFrame{payload};
    case Frame::ProbeAt: {
      // min() keeps the subtraction from wrapping when the payload is shorter than the cookie; n
      // is then 0. The division rounds down, so a cookie, two entries and a stray byte give n = 2
      // and fail the exact size test.
      const std::size_t n = (payload.size() - std::min(payload.size(), k_cookie)) / detail::k_addr_entry;
      if (n == 0 || n > k_max_probe_at || payload.size() != k_cookie + n * detail::k_addr_entry) break;
      ProbeAtFrame f;
      std::copy_n(payload.begin(), k_cookie, f.cookie.begin());
      for (std::size_t i = 0; i < n; ++i) {
        auto a = detail::get_addr_entry(payload.data() + k_cookie + i * detail::k_addr_entry);
        // One unreadable entry discards the whole frame, not just that address.
        if (!a) return SkippedFrame{};
        f.at.push_back(*a);
      }
      return f;
    }
    case Frame::SeenAt: {
      if (payload.size() != k_token + detail::k_addr_entry) break;
      auto from = detail::get_addr_entry(payload.data() + k_token);
      if (!from) break;
      SeenAtFrame f{{}, *from};
      std::copy_n(payload.begin(), k_token, f.token.begin());
      return f;
    }
    default:
      break;
  }
  return SkippedFrame{};
}

namespace {
constexpr std::uint8_t k_probe_magic[] = {'z', 'v', 'r', 0x01};
}  // namespace

// The order is magic, key, cookie, token; parse_probe() reads at the same offsets, so the two must
// change together.
std::vector<std::uint8_t> probe(const Probe& p) {
  std::vector<std::uint8_t> out(k_probe_magic, k_probe_magic + sizeof k_probe_magic);
  out.insert(out.end(), p.key.begin(), p.key.end());
  out.insert(out.end(), p.cookie.begin(), p.cookie.end());
  out.insert(out.end(), p.token.begin(), p.token.end());
  return out;
}

std::optional<Probe> parse_probe(std::span<const std::uint8_t> d) {
  // The exact size is tested first, so the comparison and the copies below stay within d.
  if (d.size() != k_probe_size || !std::equal(k_probe_magic, k_probe_magic + sizeof k_probe_magic, d.begin())) {
    return std::nullopt;
  }
  Probe p;
  auto at = d.subspan(sizeof k_probe_magic);
  p.key = key_at(at);
  std::copy_n(at.begin() + 32, k_cookie, p.cookie.begin());
  std::copy_n(at.begin() + 32 + k_cookie, k_token, p.token.begin());
  return p;
}

std::vector<std::uint8_t> probe_at_payload(const ProbeCookie& cookie, std::span<const asio::ip::udp::endpoint> at) {
  std::vector<std::uint8_t> out(cookie.begin(), cookie.end());
  // Addresses past k_max_probe_at are left out, because parse_from_server() would skip a frame
  // that carried more.
  for (const auto& a : at.first(std::min(at.size(), k_max_probe_at))) {
    out.resize(out.size() + detail::k_addr_entry);
    detail::put_addr_entry(out.data() + out.size() - detail::k_addr_entry, a);
  }
  return out;
}

std::vector<std::uint8_t> seen_at_payload(const ProbeToken& token, const asio::ip::udp::endpoint& from) {
  std::vector<std::uint8_t> out(token.begin(), token.end());
  out.resize(k_token + detail::k_addr_entry);
  detail::put_addr_entry(out.data() + k_token, from);
  return out;
}

// Never waits: an empty optional means that more bytes are needed, and pos_ moves only past a
// whole frame. The view is good until the next fill(), which may move or reallocate the buffer.
Result<std::optional<FrameView>> FrameReader::take() {
  const std::size_t have = end_ - pos_;
  if (have < k_header) return std::optional<FrameView>{};
  const std::uint8_t* h = buf_.data() + pos_;
  const std::uint32_t len =
      (std::uint32_t(h[1]) << 24) | (std::uint32_t(h[2]) << 16) | (std::uint32_t(h[3]) << 8) | h[4];
  // Tested as soon as the header is in, before waiting for the payload, so a huge length cannot
  // make the buffer grow. Length bytes 0, 0, 1, 4 mean 260.
  if (len > k_max_payload) return fail("relay: слишком длинный кадр");
  if (have < k_header + len) return std::optional<FrameView>{};
  pos_ += k_header + len;
  return std::optional<FrameView>(FrameView{static_cast<Frame>(h[0]), {h + k_header, len}});
}

// Copies the payload, so the frame survives later calls of fill().
Result<std::optional<std::pair<Frame, std::vector<std::uint8_t>>>> FrameReader::buffered() {
  using Out = std::optional<std::pair<Frame, std::vector<std::uint8_t>>>;
  ZAVC_ASSIGN_OR_RETURN(auto f, take());
  if (!f) return Out{};
  return Out(std::pair{f->type, std::vector<std::uint8_t>(f->payload.begin(), f->payload.end())});
}

core::Task<Result<bool>> FrameReader::fill() {
  // What was taken is dropped; a partial frame moves to the front.
  if (pos_ > 0) {
    // With pos_ 100 and end_ 130 the 30 bytes left move to the front and end_ becomes 30. The two
    // ranges may overlap, hence memmove.
    if (end_ > pos_) std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // Reads straight into the buffer's free room; the buffer grows to a read
  // past the largest partial frame and is kept.
  constexpr std::size_t k_read = 64 * 1024;
  const std::size_t have = end_;
  if (buf_.size() < have + k_read) buf_.resize(have + k_read);
  auto n = co_await s_.read_some(std::span(buf_).subspan(have, k_read));
  if (!n) co_return fail(std::move(n).error());
  end_ += *n;
  if (*n == 0) {
    // An end of stream is orderly only between frames; leftover bytes mean a frame was cut off.
    // This relies on the caller having taken every whole frame before calling fill().
    if (have > 0) co_return fail(core::stream_error(core::StreamError::UnexpectedEnd, "relay"));
    co_return false;
  }
  co_return true;
}

// Looks in the buffer before reading, so frames that arrived together come out one per call and
// the rest stay for later. An empty optional means that the stream ended between frames.
core::Task<Result<std::optional<std::pair<Frame, std::vector<std::uint8_t>>>>> FrameReader::next() {
  using Out = std::optional<std::pair<Frame, std::vector<std::uint8_t>>>;
  for (;;) {
    auto got = buffered();
    if (!got) co_return fail(std::move(got).error());
    if (*got) co_return std::move(*got);
    ZAVC_CO_ASSIGN(auto more, fill());
    if (!more) co_return Out{};
  }
}

}  // namespace zavc::p2p::relay
