// Shared rules of the session-stream records: big-endian integers, the three
// length-prefixed texts (u8 "short text", u32 "text" up to 1 MiB, u16
// "text16" up to 1 KiB) and the character-boundary cut. Readers exist over a
// stream and over bytes in memory (a HostMsg body) with the same rules; they
// decode texts leniently (bad UTF-8 becomes U+FFFD) and check a length
// before reading what it announces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/core/stream.hpp"

namespace zavc::wire {

inline constexpr std::size_t k_max_text = 1048576;   // u32 text
inline constexpr std::size_t k_max_text16 = 1024;    // u16 text
inline constexpr std::size_t k_short_text_cap = 64;  // what put_short_text writes

// ---- writing (append to a growing buffer) ----
void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v);
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v);
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v);
void put_raw(std::vector<std::uint8_t>& out, std::string_view bytes);

// u8 count and the text cut to 64 bytes at a character boundary.
void put_short_text(std::vector<std::uint8_t>& out, std::string_view text);
// u8 count and the text cut to cap (at most 255) bytes at a character boundary.
void put_short_text_cut(std::vector<std::uint8_t>& out, std::string_view text, std::size_t cap);
// u32 count and the text cut to cap (at most 1 MiB) at a character boundary.
void put_text(std::vector<std::uint8_t>& out, std::string_view text, std::size_t cap);
// u16 count and the text cut to cap (at most 1 KiB) at a character boundary.
void put_text16(std::vector<std::uint8_t>& out, std::string_view text, std::size_t cap);

// The first max_chars characters of valid UTF-8.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

// ---- reading from bytes in memory ----
// An end inside a field is StreamError::UnexpectedEnd, as on a stream.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  Result<std::uint8_t> u8();
  Result<std::uint16_t> u16();
  Result<std::uint32_t> u32();
  Result<std::uint64_t> u64();
  Result<std::span<const std::uint8_t>> bytes(std::size_t n);
  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

Result<std::string> read_short_text(ByteReader& r);
// "слишком длинный текст: {}" for a count above 1 MiB.
Result<std::string> read_text(ByteReader& r);

// ---- reading from a stream ----
core::Task<Result<std::uint8_t>> read_u8(core::RecvStream& s);
core::Task<Result<std::uint16_t>> read_u16(core::RecvStream& s);
core::Task<Result<std::uint32_t>> read_u32(core::RecvStream& s);
core::Task<Result<std::uint64_t>> read_u64(core::RecvStream& s);
// Exactly n bytes (n already checked against its limit by the caller).
core::Task<Result<std::vector<std::uint8_t>>> read_bytes(core::RecvStream& s, std::size_t n);

core::Task<Result<std::string>> read_short_text(core::RecvStream& s);
// "слишком длинный текст: {}" for a count above 1 MiB, before any text byte.
core::Task<Result<std::string>> read_text(core::RecvStream& s);
// "слишком длинный текст: {}" for a count above 1 KiB, before any text byte.
core::Task<Result<std::string>> read_text16(core::RecvStream& s);

}  // namespace zavc::wire
