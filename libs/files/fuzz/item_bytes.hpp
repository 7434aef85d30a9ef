// An item stream of the fuzz targets: pieces of given bytes (see
// zavc/fuzz/pieces.hpp) that the receiver may stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "zavc/files/item_link.hpp"
#include "zavc/fuzz/pieces.hpp"

namespace zavc::fuzz {

class ItemBytes final : public files::ItemRecvStream {
 public:
  ItemBytes(std::span<const std::uint8_t> bytes, std::size_t piece, std::optional<std::uint64_t> reset = std::nullopt)
      : in_(bytes, piece, reset) {}
  core::Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    if (stopped_) co_return fail("остановлен");
    co_return co_await in_.read_some(buf);
  }
  void stop(std::uint64_t code) override { stopped_ = code; }
  std::optional<std::uint64_t> reset_code() const override { return in_.reset_code(); }

 private:
  Pieces in_;
  std::optional<std::uint64_t> stopped_;
};

}  // namespace zavc::fuzz
