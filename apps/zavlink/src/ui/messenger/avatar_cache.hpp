// Decoded avatars of the messenger's lists, at most 256, the least recently
// used going first. A picture is kept with the text of its source (file and
// picture hash), so a changed avatar is decoded again. Files are read and
// decoded on the blocking pool, never on the UI thread.
#pragma once

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zavc::ui::messenger_ui {

inline constexpr std::size_t k_avatar_cache_size = 256;
// Larger pictures are refused: an avatar is a small square.
inline constexpr std::uint64_t k_avatar_decode_pixels = 512 * 512;

class AvatarCache {
 public:
  explicit AvatarCache(std::size_t capacity = k_avatar_cache_size) : capacity_(capacity) {}

  // The picture of id while its source is the same; a hit counts as a use.
  std::optional<QImage> get(std::uint32_t id, const std::string& source);
  void put(std::uint32_t id, std::string source, QImage image);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint32_t id = 0;
    std::string source;
    QImage image;
  };
  std::size_t capacity_;
  std::list<Entry> entries_;  // most recent first
  std::unordered_map<std::uint32_t, std::list<Entry>::iterator> index_;
};

// Reads and decodes an avatar file (blocking); a null image when it is
// missing, not a picture, or larger than 512 × 512. With sha256_hex set,
// nothing when the file is not (yet) that picture: the card may name a new
// picture before its download has replaced the old file.
QImage decode_avatar_file(const std::filesystem::path& path);
// The same for bytes in memory (a picked photo).
QImage decode_avatar_bytes(const std::string& bytes);
std::optional<QImage> decode_avatar_file(const std::filesystem::path& path, std::string_view sha256_hex);

}  // namespace zavc::ui::messenger_ui
