#include "relay_proto.hpp"

#include <sodium.h>

#include <cstring>

namespace zavc::p2p::relay {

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

std::vector<std::uint8_t> login_message(std::span<const std::uint8_t, 32> nonce,
                                        const std::array<std::uint8_t, 32>& binding) {
  static const char k_label[] = "zavc/relay/login/1";
  std::vector<std::uint8_t> m(k_label, k_label + sizeof k_label - 1);
  m.insert(m.end(), nonce.begin(), nonce.end());
  m.insert(m.end(), binding.begin(), binding.end());
  return m;
}

bool verify_login(const PublicKey& key, std::span<const std::uint8_t> sig, std::span<const std::uint8_t> message) {
  if (sig.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(sig.data(), message.data(), message.size(), key.data()) == 0;
}

std::array<std::uint8_t, 64> sign_login(const SecretKey& secret, std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
  crypto_sign_seed_keypair(pk.data(), sk.data(), secret.seed.data());
  std::array<std::uint8_t, 64> sig{};
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk.data());
  sodium_memzero(sk.data(), sk.size());
  return sig;
}

Result<std::optional<std::pair<Frame, std::vector<std::uint8_t>>>> FrameReader::buffered() {
  using Out = std::optional<std::pair<Frame, std::vector<std::uint8_t>>>;
  const std::size_t have = buf_.size() - pos_;
  if (have < k_header) return Out{};
  const std::uint8_t* h = buf_.data() + pos_;
  const std::uint32_t len =
      (std::uint32_t(h[1]) << 24) | (std::uint32_t(h[2]) << 16) | (std::uint32_t(h[3]) << 8) | h[4];
  if (len > k_max_payload) return fail("relay: слишком длинный кадр");
  if (have < k_header + len) return Out{};
  auto type = static_cast<Frame>(h[0]);
  std::vector<std::uint8_t> payload(h + k_header, h + k_header + len);
  pos_ += k_header + len;
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  return Out(std::pair{type, std::move(payload)});
}

core::Task<Result<std::optional<std::pair<Frame, std::vector<std::uint8_t>>>>> FrameReader::next() {
  using Out = std::optional<std::pair<Frame, std::vector<std::uint8_t>>>;
  for (;;) {
    auto got = buffered();
    if (!got) co_return fail(std::move(got).error());
    if (*got) co_return std::move(*got);
    if (pos_ > 0) {
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
      pos_ = 0;
    }
    if (chunk_.empty()) chunk_.resize(64 * 1024);
    ZAVC_CO_ASSIGN(auto n, s_.read_some(chunk_));
    if (n == 0) {
      if (!buf_.empty()) co_return fail(core::stream_error(core::StreamError::UnexpectedEnd, "relay"));
      co_return Out{};
    }
    buf_.insert(buf_.end(), chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

}  // namespace zavc::p2p::relay
