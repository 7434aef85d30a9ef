// The byte layout of offers and of the header that opens every item stream
// (a lone file, or one entry of an offered batch). The writers check the
// same limits as the readers, so nothing is sent that the peer would refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/wire/stream_io.hpp"

namespace zavc::wire {

inline constexpr std::uint64_t k_max_file_size = 8589934592ull;  // 8 GiB, inclusive
inline constexpr std::size_t k_max_file_name = 1024;             // ZLF1 name bytes
inline constexpr std::size_t k_max_file_path = 4096;             // ZLF2 path bytes
inline constexpr std::uint32_t k_max_offer_count = 100000;       // entries of one batch
inline constexpr std::size_t k_max_offer_body = 16384;
inline constexpr std::size_t k_offer_items = 20;  // items an offer lists
inline constexpr std::size_t k_offer_item_name = 255;

// "ZLF1": one file.
struct FileHeader {
  std::uint32_t batch = 0;
  std::string name;
  std::uint64_t size = 0;
};

// "ZLF2": one entry of a folder batch; a folder has dir set and size 0.
struct BatchEntryHeader {
  std::uint32_t batch = 0;
  std::uint32_t index = 0;
  bool dir = false;
  std::string path;  // relative to the batch
  std::uint64_t size = 0;
};

using FileStreamHeader = std::variant<FileHeader, BatchEntryHeader>;

// The name is cut to 1,024 bytes at a character boundary. Fails with
// "файл больше 8 ГБ" above 8 GiB.
Result<std::vector<std::uint8_t>> file_stream_header_v1(std::uint32_t batch, std::string_view name, std::uint64_t size);
// The path is cut to 4,096 bytes at a character boundary. Fails with
// "файл больше 8 ГБ", or "у папки нет данных" for a folder with a size.
Result<std::vector<std::uint8_t>> file_stream_header_v2(std::uint32_t batch, std::uint32_t index, bool dir,
                                                        std::string_view path, std::uint64_t size);

// Reads the header and leaves the stream at the item's first data byte.
// An item stream has no clean end before its header.
core::Task<Result<FileStreamHeader>> read_file_stream_header(core::RecvStream& s);

struct OfferPoint {
  std::uint16_t x = 0;  // fractions of the shown picture x 65535
  std::uint16_t y = 0;
};

struct OfferItem {
  std::string name;
  std::uint64_t bytes = 0;  // all files in the entry
  std::uint32_t files = 0;  // 1 for a file
  bool dir = false;
};

struct Offer {
  std::uint32_t batch = 0;
  std::optional<OfferPoint> point;  // where the files were dropped
  std::uint32_t count = 0;          // entries (files and folders) of the whole batch
  std::uint32_t files = 0;
  std::uint64_t bytes = 0;
  std::vector<OfferItem> items;  // the first 20 are written
  std::uint32_t more = 0;        // top-level entries not in items
};

// Appends u32 body length and body: the first 20 items (names cut to 255
// bytes), more + the items left out. Fails, appending nothing, with
// "слишком много файлов: {}" when count is above 100,000.
Result<void> encode_offer(const Offer& offer, std::vector<std::uint8_t>& out);

// "слишком длинное описание файлов: {}" for a body above 16 KiB (before it
// is read), "слишком много файлов: {}" for a count above 100,000.
core::Task<Result<Offer>> read_offer(core::RecvStream& s);
Result<Offer> read_offer(ByteReader& r);

}  // namespace zavc::wire
