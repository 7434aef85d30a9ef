// A stream of the fuzz targets: given bytes, handed out at most `piece` at
// a time, then a clean end or, with a code, the sender's reset.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zavc/core/stream.hpp"

namespace zavc::fuzz {

class Pieces final : public core::RecvStream {
 public:
  Pieces(std::span<const std::uint8_t> bytes, std::size_t piece, std::optional<std::uint64_t> reset = std::nullopt)
      : in_(bytes), piece_(std::max<std::size_t>(piece, 1)), reset_(reset) {}
  core::Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    if (in_.remaining() == 0 && reset_)
      co_return fail(core::stream_error(core::StreamError::Reset, "код " + std::to_string(*reset_)));
    co_return co_await in_.read_some(buf.first(std::min(buf.size(), piece_)));
  }
  // The code once the reader has come to the reset.
  std::optional<std::uint64_t> reset_code() const { return in_.remaining() == 0 ? reset_ : std::nullopt; }

 private:
  core::MemoryRecvStream in_;
  std::size_t piece_;
  std::optional<std::uint64_t> reset_;
};

}  // namespace zavc::fuzz
