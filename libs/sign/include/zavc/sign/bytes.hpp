// Byte types shared by the signing library: a read-only view that takes
// protobuf strings, stream buffers and fixed arrays alike, fixed-size values,
// and a fixed-size secret that wipes itself.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zavc::sign {

using Key32 = std::array<std::uint8_t, 32>;
using Digest32 = std::array<std::uint8_t, 32>;
using Bytes16 = std::array<std::uint8_t, 16>;

template <std::size_t N>
class Secret;

// A read-only view of bytes. Protobuf `bytes` fields are std::string, stream
// buffers are vectors, keys are arrays: each converts without a copy.
class ByteView : public std::span<const std::uint8_t> {
 public:
  using std::span<const std::uint8_t>::span;
  ByteView() = default;
  ByteView(std::span<const std::uint8_t> s) : span(s) {}
  ByteView(std::string_view s) : span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()) {}
  ByteView(const std::string& s) : ByteView(std::string_view(s)) {}
  ByteView(const char* s) : ByteView(std::string_view(s)) {}
  ByteView(const std::vector<std::uint8_t>& v) : span(v.data(), v.size()) {}
  template <std::size_t N>
  ByteView(const std::array<std::uint8_t, N>& a) : span(a.data(), N) {}
  template <std::size_t N>
  ByteView(const Secret<N>& s) : span(s.data(), N) {}

  std::string_view str() const { return {reinterpret_cast<const char*>(data()), size()}; }
};

// Overwrites its bytes with zeros when destroyed (seeds, X25519 secrets,
// content keys). Copies wipe themselves too.
template <std::size_t N>
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::span<const std::uint8_t, N> bytes);
  Secret(const Secret& other) : bytes_(other.bytes_) {}
  Secret& operator=(const Secret& other) {
    bytes_ = other.bytes_;
    return *this;
  }
  ~Secret() { wipe(); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  operator std::span<const std::uint8_t, N>() const { return bytes_; }
  std::span<std::uint8_t, N> mut() { return bytes_; }
  void wipe();

 private:
  std::array<std::uint8_t, N> bytes_{};
};

using SecretKey32 = Secret<32>;

// Overwrites bytes with zeros in a way the compiler does not drop.
void wipe(std::span<std::uint8_t> bytes);
void wipe(std::string& bytes);

template <std::size_t N>
Secret<N>::Secret(std::span<const std::uint8_t, N> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

template <std::size_t N>
void Secret<N>::wipe() {
  sign::wipe(std::span<std::uint8_t>(bytes_));
}

// The bytes as a fixed array when there are exactly N of them.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> to_array(ByteView bytes) {
  if (bytes.size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// The bytes as a string (the type protobuf `bytes` fields take).
inline std::string to_string(ByteView bytes) { return std::string(bytes.str()); }

// Equal lengths and equal bytes; the time taken depends only on the length.
bool constant_time_equal(ByteView a, ByteView b);

}  // namespace zavc::sign
