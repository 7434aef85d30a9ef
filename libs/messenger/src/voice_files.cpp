// Voice note files. A received note's parts each wait in a file of their own
// until all parts are there, then they are joined into the note's file.
// Every file is written whole (0600 in a 0700 folder); what peers leave here
// is capped per sender and in all, and a note's file goes with its message.
#include <charconv>
#include <system_error>
#include <utility>

#include "internal.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"

namespace zavc::messenger {

// Stores voice notes in one folder and keeps a running count of the bytes that received files
// take, by sender and in all. A received part is checked against the caps, counted and written;
// the part that completes a set joins them all into the note's file. Counting a name again
// replaces its earlier size. Files no message refers to are deleted later, and a sweep of the
// folder rebuilds the count from disk. The counting methods take no lock themselves, so the
// engine's functions call them on the shared count while holding the voice turn.
void VoiceFiles::put(const std::string& name, std::uint32_t sender, std::uint64_t bytes) {
  drop(name);
  files[name] = Entry{sender, bytes};
  by_sender[sender] += bytes;
  total += bytes;
}

void VoiceFiles::drop(const std::string& name) {
  auto it = files.find(name);
  if (it == files.end()) return;
  auto s = by_sender.find(it->second.sender);
  if (s != by_sender.end()) {
    // Clamped at zero: an unsigned count pushed below it would wrap to a huge number and shut the
    // sender out.
    s->second -= std::min(s->second, it->second.bytes);
    if (s->second == 0) by_sender.erase(s);
  }
  total -= std::min(total, it->second.bytes);
  files.erase(it);
}

// Changes nothing, so the caller must hold the turn from this check until put. Both caps are
// inclusive. With caps of 3000 and 5000, a sender holding 2800 bytes is refused 1400 more, as 4200
// exceeds 3000, while another sender's 1400 fits: 4200 in all.
bool VoiceFiles::room(const std::string& name, std::uint32_t sender, std::uint64_t bytes, std::uint64_t sender_cap,
                      std::uint64_t total_cap) const {
  std::uint64_t own = 0, all = total;
  if (auto s = by_sender.find(sender); s != by_sender.end()) own = s->second;
  // A file written again replaces its earlier bytes.
  if (auto it = files.find(name); it != files.end()) {
    all -= std::min(all, it->second.bytes);
    if (it->second.sender == sender) own -= std::min(own, it->second.bytes);
  }
  return own + bytes <= sender_cap && all + bytes <= total_cap;
}

namespace engine {

namespace fs = std::filesystem;
namespace {

fs::path voice_folder(const MessengerEngine& e) { return e.cfg.dir / "voice"; }

// The sender a received file's name carries ("in-<id>-…" or "<id>-…"); none
// for an own note, whose name is hex digits alone.
std::optional<std::uint32_t> sender_of(std::string_view name) {
  if (name.starts_with("in-")) name.remove_prefix(3);
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  std::uint32_t id = 0;
  // The digits must run right up to the dash and fit 32 bits; "12x-" stops early and yields none.
  auto [end, ec] = std::from_chars(name.data(), name.data() + dash, id);
  if (ec != std::errc{} || end != name.data() + dash) return std::nullopt;
  return id;
}

bool make_folder(const fs::path& folder) {
  std::error_code ec;
  return core::create_private_dir(folder) || fs::is_directory(folder, ec);
}

// One received file, within the sender's and the overall share.
bool write_received(MessengerEngine& e, const fs::path& folder, const std::string& name, std::uint32_t sender,
                    std::string_view bytes) {
  {
    // Check and count share one turn, so two parts arriving together cannot both take the last
    // free bytes. The disk write comes after the turn is given back, its bytes already reserved.
    auto turn = e.voice_turn();
    if (!e.voice_files.room(name, sender, bytes.size(), e.cfg.voice_sender_bytes, e.cfg.voice_total_bytes)) {
      turn.unlock();
      ZLOG_WARN(k_engine_target, "голосовое не принято: место для голосовых занято", log::kv("from", sender));
      return false;
    }
    e.voice_files.put(name, sender, bytes.size());
  }
  if (core::write_file_atomic(folder / name, bytes, 0600)) return true;
  // The earlier file, if any, is still there.
  std::error_code ec;
  // The reservation named the new size, so after a failed write the count returns to what the disk
  // holds, or to nothing if no file can be measured.
  const auto size = fs::file_size(folder / name, ec);
  auto turn = e.voice_turn();
  if (ec)
    e.voice_files.drop(name);
  else
    e.voice_files.put(name, sender, size);
  return false;
}

}  // namespace

void drop_voice_file(MessengerEngine& e, const std::string& file) {
  std::error_code ec;
  fs::remove(voice_folder(e) / file, ec);
  auto turn = e.voice_turn();
  e.voice_files.drop(file);
}

// Returns the note only from the call that completes it; a part that is invalid, late, refused or
// simply not the last to come gives nullopt. Order is free: parts 2, 0, 1 of three give nothing
// twice, then the note joined by part number.
std::optional<FinishedNote> save_voice_note(MessengerEngine& e, std::uint32_t sender, std::string_view msg_id,
                                            const proto::ChatVoice& part) {
  if (part.parts() < 1 || part.parts() > 48 || msg_id.size() != 16 || part.part() >= part.parts() ||
      part.duration_ms() > 180000)
    return std::nullopt;
  const std::string note = hex(msg_id);
  const std::string prefix = "in-" + std::to_string(sender) + "-" + note;
  const fs::path folder = voice_folder(e);
  if (!make_folder(folder)) return std::nullopt;
  // The finished file carries the sender too: another device choosing the
  // same id can neither block nor replace this sender's note.
  const std::string file = std::to_string(sender) + "-" + note + ".opus";
  std::error_code ec;
  if (fs::exists(folder / file, ec)) return std::nullopt;
  auto part_name = [&](std::uint32_t i) { return prefix + "." + std::to_string(i); };
  const std::string meta_name = prefix + ".meta";
  if (!write_received(e, folder, part_name(part.part()), sender, part.data())) return std::nullopt;
  if (part.part() == 0) {
    VoiceMeta meta;
    meta.duration_ms = part.duration_ms();
    const auto& wave = part.waveform();
    meta.waveform.assign(wave.begin(),
                         wave.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(wave.size(), 64)));
    write_received(e, folder, meta_name, sender, store::meta_to_json(meta));
  }
  // Without the side file, part 0 is yet to come or its side file was refused.
  if (!fs::exists(folder / meta_name, ec)) return std::nullopt;
  for (std::uint32_t i = 0; i < part.parts(); ++i)
    if (!fs::exists(folder / part_name(i), ec)) return std::nullopt;
  std::string joined;
  for (std::uint32_t i = 0; i < part.parts(); ++i) {
    auto bytes = core::read_file(folder / part_name(i));
    if (!bytes) return std::nullopt;
    joined += *bytes;
  }
  // A side file that cannot be read or parsed does not lose the sound: the note is finished with
  // duration 0 and no waveform.
  VoiceMeta meta;
  if (auto text = core::read_file(folder / meta_name))
    if (auto parsed = store::meta_from_json(*text)) meta = std::move(*parsed);
  // The parts are counted already and go next: the note takes their place.
  if (!core::write_file_atomic(folder / file, joined, 0600)) return std::nullopt;
  {
    auto turn = e.voice_turn();
    e.voice_files.put(file, sender, joined.size());
  }
  // Parts go only after the joined file is written, so a failed write leaves them for another try.
  for (std::uint32_t i = 0; i < part.parts(); ++i) drop_voice_file(e, part_name(i));
  drop_voice_file(e, meta_name);
  return FinishedNote{voice_label(meta.duration_ms), Voice{file, meta.duration_ms, std::move(meta.waveform)}};
}

Result<void> write_voice_file(const MessengerEngine& e, const std::string& file, std::string_view bytes) {
  const fs::path folder = voice_folder(e);
  if (auto made = core::create_private_dir(folder); !made && !fs::is_directory(folder))
    return fail(Error("папка голосовых: " + made.error().text()));
  if (auto r = core::write_file_atomic(folder / file, bytes, 0600); !r)
    return fail(Error("голосовое не сохранилось: " + r.error().text()));
  return {};
}

std::set<std::string> voice_files_of(const Store& s) {
  std::set<std::string> out;
  for (const auto& c : s.chats)
    for (const auto& m : c.messages)
      if (m.voice) out.insert(m.voice->file);
  return out;
}

void note_stored(MessengerEngine& e, const std::string& file) {
  auto turn = e.voice_turn();
  e.voice_added.insert(file);
}

// Deletes what was known from the last run or added since and is no longer referenced. The added
// names are needed because a note that came and went between two runs is not in voice_on_disk. The
// new set replaces the old one only after the loop has read it.
void forget_removed_notes(MessengerEngine& e, std::set<std::string> referenced, const std::set<std::string>& added) {
  for (const std::set<std::string>* known : {&std::as_const(e.voice_on_disk), &added})
    for (const auto& name : *known)
      if (!referenced.contains(name)) drop_voice_file(e, name);
  e.voice_on_disk = std::move(referenced);
}

void sweep_voice_files(MessengerEngine& e, std::chrono::seconds max_age, bool store_intact) {
  const fs::path folder = voice_folder(e);
  std::error_code ec;
  // The status is taken without following links, so a link in the folder's place is left alone,
  // target included.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  // Folders made before notes were private are narrowed.
  fs::permissions(folder, fs::perms::owner_all, ec);
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  // Removed after the walk, since it is unspecified whether a directory iterator sees changes made
  // under it.
  std::vector<fs::path> gone;
  VoiceFiles counted;
  for (const auto& entry : it) {
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const std::string name = entry.path().filename().string();
    bool remove = false;
    if (name.starts_with(".") && name.ends_with(".tmp")) {
      remove = true;  // an interrupted write
    } else if (name.starts_with("in-")) {
      // A part may still be waiting for the rest, so only its age decides; an unreadable time
      // keeps it.
      const auto at = entry.last_write_time(ec);
      remove = !ec && now - at > max_age;
    } else if (name.ends_with(".opus")) {
      remove = store_intact && !e.voice_on_disk.contains(name);
    }
    if (remove) {
      gone.push_back(entry.path());
      continue;
    }
    const auto size = entry.file_size(ec);
    if (auto sender = sender_of(name); sender && !ec) counted.put(name, *sender, size);
  }
  for (const auto& p : gone) fs::remove(p, ec);
  if (!gone.empty()) ZLOG_INFO(k_engine_target, "лишние файлы голосовых удалены", log::kv("files", gone.size()));
  auto turn = e.voice_turn();
  // Replaces the count whole: bytes counted elsewhere during the walk would be lost, so the sweep
  // must not overlap with receiving.
  e.voice_files = std::move(counted);
}

}  // namespace engine
}  // namespace zavc::messenger
