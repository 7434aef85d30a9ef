// File offers: the user's chosen files and folders turned into the flat list
// of entries that travel (every folder before its contents) and the summary
// that the peer's user sees before accepting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/wire/file_header.hpp"

namespace zavc::files {

inline constexpr std::size_t k_max_entries = wire::k_max_offer_count;

// One file or folder to send.
struct BatchEntry {
  std::filesystem::path path;  // read from here
  std::string rel_path;        // its path at the peer, "/"-separated
  std::uint64_t size = 0;      // at collection; 0 for a folder
  bool dir = false;
};
using SendEntry = BatchEntry;

struct CollectedOffer {
  std::vector<BatchEntry> entries;
  wire::Offer offer;  // batch 0, no point
};

// Walks the chosen paths (a chosen link is followed). Fails with "«{}» не
// читается: {}", "«{}» больше 8 ГБ", "больше 100000 файлов и папок —
// отправьте частями", "«{}» лежит слишком глубоко…" or "нечего отправлять".
Result<CollectedOffer> collect_offer(std::span<const std::filesystem::path> paths);

// Appends everything below dir (named rel in the batch): names in byte
// order, each folder followed by its contents; links, devices, pipes and
// sockets skipped; a folder that cannot be listed stays empty (warning).
Result<void> walk_folder(const std::filesystem::path& dir, const std::string& rel, std::vector<BatchEntry>& list);

// The last name of a path as text (invalid UTF-8 replaced); none for "/",
// "", or a path ending in "..".
std::optional<std::string> last_name(const std::filesystem::path& path);

// The number of pieces the receiver splits a relative path into.
std::size_t path_pieces(std::string_view rel);

}  // namespace zavc::files
