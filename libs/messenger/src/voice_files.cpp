// Received voice notes: each part waits in a file of its own until all
// parts are there, then they are joined into the note's file.
#include <fstream>
#include <system_error>

#include "internal.hpp"
#include "zavc/core/fs.hpp"

namespace zavc::messenger::engine {

namespace fs = std::filesystem;
namespace {

bool write_plain(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

std::optional<FinishedNote> save_voice_note(const MessengerEngine& e, std::uint32_t sender, std::string_view msg_id,
                                            const proto::ChatVoice& part) {
  if (part.parts() < 1 || part.parts() > 48 || msg_id.size() != 16 || part.part() >= part.parts() ||
      part.duration_ms() > 180000)
    return std::nullopt;
  const std::string note = hex(msg_id);
  const std::string prefix = "in-" + std::to_string(sender) + "-" + note;
  const fs::path folder = e.cfg.dir / "voice";
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The finished file carries the sender too: another device choosing the
  // same id can neither block nor replace this sender's note.
  const std::string file = std::to_string(sender) + "-" + note + ".opus";
  if (fs::exists(folder / file, ec)) return std::nullopt;
  auto part_path = [&](std::uint32_t i) { return folder / (prefix + "." + std::to_string(i)); };
  const fs::path meta_path = folder / (prefix + ".meta");
  if (!write_plain(part_path(part.part()), part.data())) return std::nullopt;
  if (part.part() == 0) {
    VoiceMeta meta;
    meta.duration_ms = part.duration_ms();
    const auto& wave = part.waveform();
    meta.waveform.assign(wave.begin(),
                         wave.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(wave.size(), 64)));
    write_plain(meta_path, store::meta_to_json(meta));
  }
  if (!fs::exists(meta_path, ec)) return std::nullopt;
  for (std::uint32_t i = 0; i < part.parts(); ++i)
    if (!fs::exists(part_path(i), ec)) return std::nullopt;
  std::string joined;
  for (std::uint32_t i = 0; i < part.parts(); ++i) {
    auto bytes = core::read_file(part_path(i));
    if (!bytes) return std::nullopt;
    joined += *bytes;
  }
  VoiceMeta meta;
  if (auto text = core::read_file(meta_path))
    if (auto parsed = store::meta_from_json(*text)) meta = std::move(*parsed);
  if (!write_plain(folder / file, joined)) return std::nullopt;
  for (std::uint32_t i = 0; i < part.parts(); ++i) fs::remove(part_path(i), ec);
  fs::remove(meta_path, ec);
  return FinishedNote{voice_label(meta.duration_ms), Voice{file, meta.duration_ms, std::move(meta.waveform)}};
}

void clean_voice_parts(const MessengerEngine& e, std::chrono::seconds max_age) {
  const fs::path folder = e.cfg.dir / "voice";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("in-")) continue;
    const auto at = entry.last_write_time(ec);
    if (ec) continue;
    if (now - at > max_age) fs::remove(entry.path(), ec);
  }
}

}  // namespace zavc::messenger::engine
