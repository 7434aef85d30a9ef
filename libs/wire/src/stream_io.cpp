#include "zavc/wire/stream_io.hpp"

#include <fmt/format.h>

#include <array>

#include "zavc/core/text.hpp"

namespace zavc::wire {

namespace {

template <class T>
T load_be(const std::uint8_t* p) {
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v << 8 | p[i]);
  return v;
}

template <class T>
void store_be(std::vector<std::uint8_t>& out, T v) {
  for (std::size_t i = sizeof(T); i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

template <class T>
core::Task<Result<T>> read_be(core::RecvStream& s) {
  std::array<std::uint8_t, sizeof(T)> b{};
  if (auto r = co_await core::read_exact(s, b); !r) co_return std::unexpected(std::move(r).error());
  co_return load_be<T>(b.data());
}

Error too_long_text(std::size_t n) { return Error(fmt::format("слишком длинный текст: {}", n)); }

std::string lenient(std::span<const std::uint8_t> b) {
  return text::lossy_utf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// Reads a count, checks it against max, then reads and decodes the text.
template <class Count>
core::Task<Result<std::string>> read_counted(core::RecvStream& s, std::size_t max) {
  auto n = co_await read_be<Count>(s);
  if (!n) co_return std::unexpected(std::move(n).error());
  if (*n > max) co_return std::unexpected(too_long_text(*n));
  auto b = co_await read_bytes(s, *n);
  if (!b) co_return std::unexpected(std::move(b).error());
  co_return lenient(*b);
}

}  // namespace

void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) { store_be(out, v); }
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) { store_be(out, v); }
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) { store_be(out, v); }
void put_raw(std::vector<std::uint8_t>& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_short_text(std::vector<std::uint8_t>& out, std::string_view text) {
  put_short_text_cut(out, text, k_short_text_cap);
}

void put_short_text_cut(std::vector<std::uint8_t>& out, std::string_view t, std::size_t cap) {
  std::string_view cut = text::cut_utf8(t, std::min<std::size_t>(cap, 255));
  put_u8(out, static_cast<std::uint8_t>(cut.size()));
  put_raw(out, cut);
}

void put_text(std::vector<std::uint8_t>& out, std::string_view t, std::size_t cap) {
  std::string_view cut = text::cut_utf8(t, std::min(cap, k_max_text));
  put_u32(out, static_cast<std::uint32_t>(cut.size()));
  put_raw(out, cut);
}

void put_text16(std::vector<std::uint8_t>& out, std::string_view t, std::size_t cap) {
  std::string_view cut = text::cut_utf8(t, std::min(cap, k_max_text16));
  put_u16(out, static_cast<std::uint16_t>(cut.size()));
  put_raw(out, cut);
}

std::string_view first_chars(std::string_view t, std::size_t max_chars) {
  std::size_t end = 0;
  for (std::size_t chars = 0; end < t.size() && chars < max_chars; ++chars) text::decode_one(t, end);
  return t.substr(0, end);
}

Result<std::span<const std::uint8_t>> ByteReader::bytes(std::size_t n) {
  if (n > remaining()) return std::unexpected(core::stream_error(core::StreamError::UnexpectedEnd));
  auto out = bytes_.subspan(pos_, n);
  pos_ += n;
  return out;
}

Result<std::uint8_t> ByteReader::u8() {
  auto b = bytes(1);
  if (!b) return std::unexpected(std::move(b).error());
  return (*b)[0];
}

Result<std::uint16_t> ByteReader::u16() {
  auto b = bytes(2);
  if (!b) return std::unexpected(std::move(b).error());
  return load_be<std::uint16_t>(b->data());
}

Result<std::uint32_t> ByteReader::u32() {
  auto b = bytes(4);
  if (!b) return std::unexpected(std::move(b).error());
  return load_be<std::uint32_t>(b->data());
}

Result<std::uint64_t> ByteReader::u64() {
  auto b = bytes(8);
  if (!b) return std::unexpected(std::move(b).error());
  return load_be<std::uint64_t>(b->data());
}

Result<std::string> read_short_text(ByteReader& r) {
  auto n = r.u8();
  if (!n) return std::unexpected(std::move(n).error());
  auto b = r.bytes(*n);
  if (!b) return std::unexpected(std::move(b).error());
  return lenient(*b);
}

Result<std::string> read_text(ByteReader& r) {
  auto n = r.u32();
  if (!n) return std::unexpected(std::move(n).error());
  if (*n > k_max_text) return std::unexpected(too_long_text(*n));
  auto b = r.bytes(*n);
  if (!b) return std::unexpected(std::move(b).error());
  return lenient(*b);
}

core::Task<Result<std::uint8_t>> read_u8(core::RecvStream& s) { return read_be<std::uint8_t>(s); }
core::Task<Result<std::uint16_t>> read_u16(core::RecvStream& s) { return read_be<std::uint16_t>(s); }
core::Task<Result<std::uint32_t>> read_u32(core::RecvStream& s) { return read_be<std::uint32_t>(s); }
core::Task<Result<std::uint64_t>> read_u64(core::RecvStream& s) { return read_be<std::uint64_t>(s); }

core::Task<Result<std::vector<std::uint8_t>>> read_bytes(core::RecvStream& s, std::size_t n) {
  std::vector<std::uint8_t> out(n);
  if (auto r = co_await core::read_exact(s, out); !r) co_return std::unexpected(std::move(r).error());
  co_return out;
}

core::Task<Result<std::string>> read_short_text(core::RecvStream& s) { return read_counted<std::uint8_t>(s, 255); }
core::Task<Result<std::string>> read_text(core::RecvStream& s) { return read_counted<std::uint32_t>(s, k_max_text); }
core::Task<Result<std::string>> read_text16(core::RecvStream& s) {
  return read_counted<std::uint16_t>(s, k_max_text16);
}

}  // namespace zavc::wire
