/*
 * Builds, seals, opens and checks path messages and tracks which message numbers were taken. Both
 * ends derive one key with curve_secret() and box_key(). On the way out seal() encrypts what
 * plaintext() lays out; on the way in open() tests the shape, decrypts and hands the body to
 * parse(). ReplayWindow stands apart from open(): fresh() may be asked before decryption, but
 * take() belongs after it, as a number proves nothing until the seal holds.
 */
#include "path_msg.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "addr_entry.hpp"

namespace zavc::p2p::detail::pathmsg {
namespace {

// The last byte is the version: 2 numbers the messages.
constexpr std::uint8_t k_magic[] = {'z', 'v', 'p', 0x02};
constexpr std::size_t k_magic_at = 1 + k_cid;
// The nonce begins with the sender's number, big-endian, and goes on with
// 16 random bytes, as the key serves every connection of the two nodes and
// each counts from 1. The number is read before the seal is checked; any
// change to it breaks the seal.
constexpr std::size_t k_nonce_at = k_magic_at + sizeof k_magic;
constexpr std::size_t k_seq = 8;
// First byte, 16-byte ID and 4-byte magic put the nonce at 21; its 24 bytes put the box at 45.
// With the 16-byte tag and 3 bytes of plaintext the smallest message is 64 bytes.
constexpr std::size_t k_box_at = k_nonce_at + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t k_tag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t k_entry = k_addr_entry;
// Type and flags, then the body. A ping is padded to the size of its pong,
// so an answer is never larger than what it answers.
constexpr std::size_t k_head = 2;
constexpr std::size_t k_probe_body = 8 + k_entry;
constexpr std::size_t k_min_plain = k_head + 1;
constexpr std::size_t k_max_plain = k_head + 1 + k_max_addrs * k_entry;
constexpr std::size_t k_min_size = k_box_at + k_tag + k_min_plain;
constexpr std::size_t k_max_size = k_box_at + k_tag + k_max_plain;

}  // namespace

std::array<std::uint8_t, 32> curve_secret(const SecretKey& secret) {
  std::array<std::uint8_t, 32> out{};
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, secret.seed.data());
  crypto_sign_ed25519_sk_to_curve25519(out.data(), sk);
  sodium_memzero(sk, sizeof sk);
  return out;
}

std::optional<BoxKey> box_key(const std::array<std::uint8_t, 32>& curve_secret, const PublicKey& ours,
                              const PublicKey& peer) {
  unsigned char peer_curve[crypto_scalarmult_BYTES];
  if (crypto_sign_ed25519_pk_to_curve25519(peer_curve, peer.data()) != 0) return std::nullopt;
  unsigned char shared[crypto_scalarmult_BYTES];
  // Fails when the shared point comes out all zero, as it does for a peer key of small order.
  if (crypto_scalarmult(shared, curve_secret.data(), peer_curve) != 0) return std::nullopt;
  // The shared point hashed with both keys, in the same order on both sides.
  static const char k_label[] = "zavc/p2p/path-msg";
  // Both ends must hash the same bytes, and "ours" and "peer" are swapped between them, so the
  // smaller key goes first on either side.
  const bool ours_first = std::memcmp(ours.data(), peer.data(), ours.size()) < 0;
  crypto_generichash_state h;
  BoxKey k;
  crypto_generichash_init(&h, nullptr, 0, k.size());
  crypto_generichash_update(&h, reinterpret_cast<const unsigned char*>(k_label), sizeof k_label - 1);
  crypto_generichash_update(&h, shared, sizeof shared);
  crypto_generichash_update(&h, (ours_first ? ours : peer).data(), 32);
  crypto_generichash_update(&h, (ours_first ? peer : ours).data(), 32);
  crypto_generichash_final(&h, k.data(), k.size());
  sodium_memzero(shared, sizeof shared);
  return k;
}

bool looks_like(std::span<const std::uint8_t> d) {
  // The size is tested first, so the reads after it stay in bounds. The limits also let open()
  // subtract the header and tag without wrapping and fit the result in its fixed buffer.
  return d.size() >= k_min_size && d.size() <= k_max_size && d[0] == k_first &&
         std::memcmp(d.data() + k_magic_at, k_magic, sizeof k_magic) == 0;
}

std::uint64_t sequence(std::span<const std::uint8_t> d) {
  // 0 stands for "no message": numbers start from 1, and ReplayWindow::fresh() refuses 0.
  if (!looks_like(d)) return 0;
  std::uint64_t seq = 0;
  for (std::size_t i = 0; i < k_seq; ++i) seq = (seq << 8) | d[k_nonce_at + i];
  return seq;
}

bool usable(const asio::ip::udp::endpoint& a) {
  const auto& ip = a.address();
  if (a.port() == 0 || ip.is_unspecified() || ip.is_multicast()) return false;
  if (ip.is_v4()) return ip.to_v4() != asio::ip::address_v4::broadcast();
  const auto v6 = ip.to_v6();
  if (v6.is_v4_mapped() || v6.is_link_local()) return false;
  const auto b = v6.to_bytes();
  // Matches 0100::/64: a first byte of 01, then seven zero bytes.
  const bool relay_prefix = b[0] == 0x01 && std::all_of(b.begin() + 1, b.begin() + 8, [](auto x) { return x == 0; });
  return !relay_prefix;
}

std::vector<std::uint8_t> plaintext(const Msg& m) {
  std::vector<std::uint8_t> plain(k_head);
  plain[0] = static_cast<std::uint8_t>(m.type);
  plain[1] = m.from_server ? 1 : 0;
  if (m.type == Type::Addrs) {
    std::size_t n = 0;
    // Holds the place of the count, which is known only after unusable addresses are skipped.
    // These do not use up the limit: of 10 addresses with 3 unusable, 7 are sent.
    plain.push_back(0);
    for (auto& a : m.addrs) {
      if (n == k_max_addrs) break;
      if (!usable(a)) continue;
      plain.resize(plain.size() + k_entry);
      // The position is worked out after the resize, which may have moved the buffer.
      put_addr_entry(plain.data() + plain.size() - k_entry, a);
      ++n;
    }
    plain[k_head] = static_cast<std::uint8_t>(n);
  } else {
    // Ping and pong get the same length. The entry stays zero in a ping, and in a pong that has no
    // address to report.
    plain.resize(k_head + k_probe_body, 0);
    for (std::size_t i = 0; i < 8; ++i) plain[k_head + i] = static_cast<std::uint8_t>(m.challenge >> (56 - 8 * i));
    if (m.type == Type::Pong && !m.addrs.empty()) put_addr_entry(plain.data() + k_head + 8, m.addrs.front());
  }
  return plain;
}

std::vector<std::uint8_t> seal(const BoxKey& key, std::span<const std::uint8_t, k_cid> dcid, const Msg& m) {
  const auto plain = plaintext(m);
  std::vector<std::uint8_t> out(k_box_at + k_tag + plain.size());
  out[0] = k_first;
  std::memcpy(out.data() + 1, dcid.data(), k_cid);
  std::memcpy(out.data() + k_magic_at, k_magic, sizeof k_magic);
  // The caller supplies the number, and it must not be 0, or the receiver's window will refuse the
  // message.
  for (std::size_t i = 0; i < k_seq; ++i) out[k_nonce_at + i] = static_cast<std::uint8_t>(m.seq >> (56 - 8 * i));
  randombytes_buf(out.data() + k_nonce_at + k_seq, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES - k_seq);
  // The header is authenticated too: its connection ID cannot be changed.
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + k_box_at, nullptr, plain.data(), plain.size(), out.data(),
                                             k_nonce_at, nullptr, out.data() + k_nonce_at, key.data());
  return out;
}

std::optional<Msg> parse(std::span<const std::uint8_t> plain) {
  if (plain.size() < k_min_plain || plain.size() > k_max_plain || plain[1] > 1) return std::nullopt;
  Msg m;
  m.from_server = plain[1] == 1;
  switch (plain[0]) {
    case static_cast<std::uint8_t>(Type::Addrs): {
      const std::size_t n = plain[k_head];
      // The size must match the count exactly, so trailing bytes are refused: two addresses need 3
      // + 2 * k_entry bytes.
      if (n > k_max_addrs || plain.size() != k_head + 1 + n * k_entry) return std::nullopt;
      m.type = Type::Addrs;
      for (std::size_t i = 0; i < n; ++i) {
        auto a = get_addr_entry(plain.data() + k_head + 1 + i * k_entry);
        // An entry that cannot be decoded spoils the whole message; one that decodes to an
        // unusable address is merely left out.
        if (!a) return std::nullopt;
        if (usable(*a)) m.addrs.push_back(*a);
      }
      return m;
    }
    case static_cast<std::uint8_t>(Type::Ping):
    case static_cast<std::uint8_t>(Type::Pong): {
      if (plain.size() != k_head + k_probe_body) return std::nullopt;
      m.type = static_cast<Type>(plain[0]);
      for (std::size_t i = 0; i < 8; ++i) m.challenge = (m.challenge << 8) | plain[k_head + i];
      // A pong's address may be left out (all zero), a ping's padding is.
      const std::uint8_t* entry = plain.data() + k_head + 8;
      if (m.type == Type::Pong && std::any_of(entry, entry + k_entry, [](auto x) { return x != 0; })) {
        auto a = get_addr_entry(entry);
        if (!a) return std::nullopt;
        if (usable(*a)) m.addrs.push_back(*a);
      }
      return m;
    }
    default:
      return std::nullopt;
  }
}

std::optional<Msg> open(const BoxKey& key, std::span<const std::uint8_t> d) {
  if (!looks_like(d)) return std::nullopt;
  std::array<std::uint8_t, k_max_plain> plain{};
  const std::size_t len = d.size() - k_box_at - k_tag;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), nullptr, nullptr, d.data() + k_box_at,
                                                 d.size() - k_box_at, d.data(), k_nonce_at, d.data() + k_nonce_at,
                                                 key.data()) != 0) {
    return std::nullopt;
  }
  // Passes on just the decrypted length, not the whole zero-filled buffer, because parse() checks
  // exact sizes.
  auto m = parse(std::span(plain.data(), len));
  if (m) m->seq = sequence(d);
  return m;
}

bool ReplayWindow::fresh(std::uint64_t seq, core::SteadyTime now) const {
  if (seq == 0) return false;
  if (seq > top_) return true;
  const std::uint64_t back = top_ - seq;
  // With top_ 100, number 97 is 3 back: it is taken if bit 3 is clear and slot 97 % 64 = 33 was
  // stamped no more than 3 s ago. Number 36 is 64 back and refused. The distance is tested first
  // because shifting a 64-bit value by 64 or more is undefined.
  return back < k_span && !((seen_ >> back) & 1) && now - passed_[seq % k_span] <= k_late;
}

bool ReplayWindow::take(std::uint64_t seq, core::SteadyTime now) {
  if (!fresh(seq, now)) return false;
  if (seq > top_) {
    const std::uint64_t ahead = seq - top_;
    // Going from 100 to 103 shifts the history by 3, so bit 3 now stands for 100 and bit 0 for
    // 103. A jump of 64 or more leaves nothing worth keeping, and such a shift would be undefined.
    seen_ = ahead >= k_span ? 0 : seen_ << ahead;
    seen_ |= 1;
    // The numbers passed over may still come, for a while.
    for (std::uint64_t s = std::max(top_ + 1, seq > k_span ? seq - k_span + 1 : 1); s < seq; ++s) {
      // Stamps 101 and 102 in that example. After a jump from 100 to 200 it starts at 137, so at
      // most 63 slots are written and none twice.
      passed_[s % k_span] = now;
    }
    top_ = seq;
  } else {
    // A late number fills its own bit and leaves top_ alone: 101 under a top_ of 103 sets bit 2.
    // fresh() has already kept the shift below 64.
    seen_ |= std::uint64_t{1} << (top_ - seq);
  }
  return true;
}

}  // namespace zavc::p2p::detail::pathmsg
