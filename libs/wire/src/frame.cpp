#include "zavc/wire/frame.hpp"

#include <fmt/format.h>

#include <array>

namespace zavc::wire {

namespace {

Error bad_size(std::uint64_t record_len) { return Error(fmt::format("кадр неправильного размера: {}", record_len)); }

}  // namespace

core::Task<Result<std::optional<EncodedFrame>>> read_frame(core::RecvStream& s) {
  using Out = std::optional<EncodedFrame>;
  std::array<std::uint8_t, 4> len_bytes{};
  auto got = co_await core::read_exact_or_end(s, len_bytes, /*allow_partial_end=*/true);
  if (!got) {
    if (got.error().is(core::StreamError::UnexpectedEnd)) co_return Out{};
    co_return std::unexpected(std::move(got).error());
  }
  if (!*got) co_return Out{};
  const std::uint32_t len = std::uint32_t{len_bytes[0]} << 24 | std::uint32_t{len_bytes[1]} << 16 |
                            std::uint32_t{len_bytes[2]} << 8 | len_bytes[3];
  if (len < k_min_frame_record || len > k_max_frame_record) co_return std::unexpected(bad_size(len));

  std::array<std::uint8_t, 4> size_bytes{};
  if (auto r = co_await core::read_exact(s, size_bytes); !r) co_return std::unexpected(std::move(r).error());
  const std::uint16_t raw_w = static_cast<std::uint16_t>(size_bytes[0] << 8 | size_bytes[1]);
  const std::uint16_t raw_h = static_cast<std::uint16_t>(size_bytes[2] << 8 | size_bytes[3]);

  Out frame(std::in_place);
  frame->data.resize(len - 4);
  if (auto r = co_await core::read_exact(s, frame->data); !r) co_return std::unexpected(std::move(r).error());
  frame->h264 = (raw_w & 0x8000) != 0;
  frame->width = raw_w & 0x7FFF;
  frame->height = raw_h & 0x7FFF;
  frame->key = frame->h264 ? (raw_h & 0x8000) != 0 : true;
  co_return frame;
}

core::Task<Result<void>> write_frame(core::SendStream& s, const EncodedFrame& frame) {
  if (frame.width >= 0x8000 || frame.height >= 0x8000) co_return zavc::fail("кадр слишком большой");
  if (frame.data.empty() || frame.data.size() > k_max_frame_payload) {
    co_return std::unexpected(bad_size(static_cast<std::uint64_t>(frame.data.size()) + 4));
  }
  const auto len = static_cast<std::uint32_t>(frame.data.size() + 4);
  const std::uint16_t w = frame.width | (frame.h264 ? 0x8000 : 0);
  const std::uint16_t h = frame.height | (frame.h264 && frame.key ? 0x8000 : 0);
  const std::array<std::uint8_t, 8> header{static_cast<std::uint8_t>(len >> 24), static_cast<std::uint8_t>(len >> 16),
                                           static_cast<std::uint8_t>(len >> 8),  static_cast<std::uint8_t>(len),
                                           static_cast<std::uint8_t>(w >> 8),    static_cast<std::uint8_t>(w),
                                           static_cast<std::uint8_t>(h >> 8),    static_cast<std::uint8_t>(h)};
  if (auto r = co_await s.write_all(header); !r) co_return r;
  co_return co_await s.write_all(frame.data);
}

}  // namespace zavc::wire
