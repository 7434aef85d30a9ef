/*
 * Turns a protobuf message into a length-prefixed buffer and reads such frames back from a byte
 * stream. Sending builds the whole frame first and then writes it; receiving takes the prefix,
 * checks it against the limit, and only then allocates and fills the body. Stream errors are
 * wrapped with their cause kept, and the end of the stream counts as clean only before the first
 * prefix byte.
 */
#include "zavc/proto/framing.hpp"

#include <fmt/format.h>

namespace zavc::proto::framing {

namespace {

::zavc::Error io_error(::zavc::Error cause) {
  return ::zavc::Error(FramingError::Io, "ошибка ввода-вывода", std::move(cause));
}

::zavc::Error too_large(std::uint64_t len, std::size_t limit) {
  return ::zavc::Error(FramingError::TooLarge, fmt::format("сообщение {} байт больше лимита {}", len, limit));
}

::zavc::Error truncated() { return ::zavc::Error(FramingError::Truncated, "поток оборвался посреди сообщения"); }

// Seven bits per byte, lowest first, with the high bit set on all but the last: 300 becomes AC 02.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

Result<std::vector<std::uint8_t>> frame(const google::protobuf::Message& msg, std::size_t limit) {
  const std::size_t len = msg.ByteSizeLong();
  if (len > limit) return std::unexpected(too_large(len, limit));
  std::vector<std::uint8_t> out;
  out.reserve(len + 5);
  put_varint(out, len);
  const std::size_t at = out.size();
  out.resize(at + len);
  // Relies on the sizes cached by ByteSizeLong() above, so msg must not change between the two
  // calls.
  msg.SerializeWithCachedSizesToArray(out.data() + at);
  return out;
}

core::Task<Result<void>> write_msg(core::SendStream& s, const google::protobuf::Message& msg, std::size_t limit) {
  auto buf = frame(msg, limit);
  if (!buf) co_return std::unexpected(std::move(buf).error());
  if (auto w = co_await s.write_all(*buf); !w) co_return std::unexpected(io_error(std::move(w).error()));
  co_return Result<void>{};
}

core::Task<Result<std::optional<std::uint64_t>>> read_len(core::RecvStream& s) {
  std::uint64_t value = 0;
  for (int i = 0; i < 5; ++i) {
    std::uint8_t byte = 0;
    // Read one byte at a time, so that nothing of the body is consumed with the prefix.
    auto n = co_await s.read_some(std::span<std::uint8_t>(&byte, 1));
    if (!n) co_return std::unexpected(io_error(std::move(n).error()));
    if (*n == 0) {
      if (i == 0) co_return std::optional<std::uint64_t>{};
      co_return std::unexpected(truncated());
    }
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) co_return std::optional<std::uint64_t>(value);
  }
  co_return std::unexpected(::zavc::Error(FramingError::BadLength, "некорректная длина сообщения"));
}

core::Task<Result<std::optional<std::vector<std::uint8_t>>>> read_body(core::RecvStream& s, std::size_t limit) {
  using Out = std::optional<std::vector<std::uint8_t>>;
  auto len = co_await read_len(s);
  if (!len) co_return std::unexpected(std::move(len).error());
  // A prefix of 0 is not an end: it holds a value and goes on to an empty body.
  if (!*len) co_return Out{};
  // Must stay ahead of the allocation below, which takes its size from the peer.
  if (**len > limit) co_return std::unexpected(too_large(**len, limit));
  Out body(std::in_place, static_cast<std::size_t>(**len));
  if (auto r = co_await core::read_exact(s, *body); !r) {
    if (r.error().is(core::StreamError::UnexpectedEnd)) co_return std::unexpected(truncated());
    co_return std::unexpected(io_error(std::move(r).error()));
  }
  co_return body;
}

}  // namespace zavc::proto::framing
