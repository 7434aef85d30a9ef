/*
 * Keeps decoded pictures in a list ordered by use, with an index from id to list node, and turns
 * picture bytes or files into RGBA images. A lookup moves the found node to the front and an
 * insert trims from the back, so list and index have to change together. The decoders all end in
 * decode_avatar_bytes and do not touch the cache.
 */
#include "ui/messenger/avatar_cache.hpp"

#include <cstring>

#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/sign/primitives.hpp"
#include "zavc/messenger/avatar.hpp"

namespace zavc::ui::messenger_ui {

std::optional<QImage> AvatarCache::get(std::uint32_t id, const std::string& source) {
  auto it = index_.find(id);
  if (it == index_.end() || it->second->source != source) return std::nullopt;
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->image;
}

void AvatarCache::put(std::uint32_t id, std::string source, QImage image) {
  if (auto it = index_.find(id); it != index_.end()) {
    entries_.erase(it->second);
    index_.erase(it);
  }
  entries_.push_front(Entry{id, std::move(source), std::move(image)});
  index_[id] = entries_.begin();
  while (entries_.size() > capacity_) {
    // The index entry goes first, because its key is read from the node that pop_back destroys.
    index_.erase(entries_.back().id);
    entries_.pop_back();
  }
}

QImage decode_avatar_bytes(const std::string& bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  auto picture = zavc::messenger::profiles::decode_picture({data, bytes.size()}, k_avatar_decode_pixels);
  if (!picture) return {};
  QImage image(static_cast<int>(picture->width), static_cast<int>(picture->height), QImage::Format_RGBA8888);
  // Each row goes to the address scanLine gives, while the source is packed at width * 4 bytes: in
  // a picture 100 wide, row 2 starts at byte 800.
  for (std::uint32_t y = 0; y < picture->height; ++y)
    std::memcpy(image.scanLine(static_cast<int>(y)), picture->rgba.data() + std::size_t{y} * picture->width * 4,
                std::size_t{picture->width} * 4);
  return image;
}

QImage decode_avatar_file(const std::filesystem::path& path) {
  auto bytes = core::read_file(path);
  return bytes ? decode_avatar_bytes(*bytes) : QImage();
}

std::optional<QImage> decode_avatar_file(const std::filesystem::path& path, std::string_view sha256_hex) {
  auto bytes = core::read_file(path);
  // The hex texts are compared as they are, so sha256_hex must use the letter case that
  // hex::encode writes.
  if (!bytes || hex::encode(sign::crypto::sha256(*bytes)) != sha256_hex) return std::nullopt;
  return decode_avatar_bytes(*bytes);
}

}  // namespace zavc::ui::messenger_ui
