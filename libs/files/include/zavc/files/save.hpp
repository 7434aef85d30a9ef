// Saving received files and folders, shared by the host and the viewer.
// Nothing already on disk is ever overwritten: a name is reserved by
// creating its ".part" file new, the bytes go there, and the file is moved
// to a free final name (never replacing one) only once complete; a broken
// transfer leaves nothing behind. Peer paths are split and every piece is
// checked; folders are entered without following symbolic links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zavc/files/disk.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/wire/file_header.hpp"

namespace zavc::files {

// Received bytes go to the disk in chunks of up to this size: one trip to
// the blocking pool per chunk, however small the pieces the network
// delivers. The next chunk is read while the last one is written; chunks
// of 1 MiB kept the stream waiting for the disk in turns long enough that
// a transfer on two processors ran at 0.8 of the bare stream.
inline constexpr std::size_t k_copy_chunk = 256 << 10;
// A batch entry up to this size arrives whole before it touches the disk.
inline constexpr std::size_t k_whole_entry = 1 << 20;
inline constexpr int k_last_numbered_name = 9999;  // name, name (1) … name (9999)
inline constexpr std::size_t k_max_path_pieces = 64;

// Why a received item could not be saved, where the person can act on it.
enum class SaveError {
  // The destination takes no new entries: something else stands where it
  // should be, or it (or the folder above that would hold it) refuses writing.
  FolderUnwritable,
};

// A name reserved in a folder: its ".part" file exists, new and open.
struct ReservedFile {
  std::filesystem::path final_path;
  std::filesystem::path part_path;
  Fd file;
  // Used to move the file into place (or to the next free name).
  Fd dir;
  std::string stem, ext;
  int number = 0;  // 0 for the plain name, n for "stem (n)ext"
  SpaceClaim space;
};

// Reserves the first free name of name, "stem (1)ext", … "stem (9999)ext" in
// folder: a name is free when nothing, not even a dangling link, has it and
// its ".part" file can be created new. "нет свободного имени для «{}»".
Result<ReservedFile> free_name(const std::filesystem::path& folder, std::string_view name);
Result<ReservedFile> free_name_at(int dir, const std::filesystem::path& folder, std::string_view name);

// Copies exactly size bytes of the stream into the reserved file and moves
// it to its final name (the next free one if that was taken meanwhile). On
// any failure, and when the copy is cancelled, the ".part" file is removed.
// "передача оборвалась" when the stream ends early.
core::Task<Result<void>> copy_stream_to_file(core::RecvStream& s, ReservedFile& file, std::uint64_t size);

// One top-level item of an offer the person accepted, as it was shown.
struct ApprovedItem {
  std::string name;  // made safe as an entry's first piece is
  bool dir = false;
  std::uint64_t max_bytes = 0;  // of all its files
  std::uint32_t max_files = 0;
};

// Caps of one received batch: entries by count, bytes by the accepted offer.
// With items set, an entry belongs to a listed item by its first piece, of
// the same kind and within its bytes and files, or to one of the `unlisted`
// items the offer counted without naming them, within `unlisted_bytes`;
// anything else is refused before a byte of it is stored. `offered` tells
// whether the count is what an offer announced or the cap of a batch that
// comes without a question.
struct BatchLimits {
  std::uint32_t max_entries = wire::k_max_offer_count;
  std::optional<std::uint64_t> max_bytes;
  std::optional<std::vector<ApprovedItem>> items;
  std::uint32_t unlisted = 0;
  std::uint64_t unlisted_bytes = 0;
  bool offered = true;
};

// One folder batch being received, shared by the receivers of its entries.
class IncomingBatch {
 public:
  explicit IncomingBatch(std::filesystem::path base_dir, BatchLimits limits = {}, SpaceRule space = {});
  const std::filesystem::path& base_dir() const { return base_dir_; }

 private:
  friend struct BatchAccess;
  struct TopLevel {
    std::string name;  // inside base_dir
    bool dir = false;
  };
  struct Used {
    std::uint64_t bytes = 0;
    std::uint32_t files = 0;
  };
  std::filesystem::path base_dir_;
  BatchLimits limits_;
  SpaceRule space_;
  std::mutex mutex_;
  std::unordered_map<std::string, TopLevel> top_level_;  // by the lower-cased first piece
  // What the entries let in so far, under admit_mutex_: the network thread
  // takes it, and mutex_ is held across disk work.
  std::mutex admit_mutex_;
  std::uint32_t entries_ = 0;
  std::uint64_t bytes_ = 0;
  std::vector<Used> used_;                          // by limits_.items
  std::unordered_set<std::string> unlisted_names_;  // lower-cased first pieces
  std::uint64_t unlisted_bytes_ = 0;
};

// Saves a single file under a free name in folder (created when missing);
// SaveError::FolderUnwritable when folder takes nothing new.
core::Task<Result<std::filesystem::path>> receive_file(core::RecvStream& s, const wire::FileHeader& header,
                                                       const std::filesystem::path& folder,
                                                       const SpaceRule& space = {});

// Saves one batch entry; returns the file's final path or the folder's path.
// SaveError::FolderUnwritable when the batch's folder takes nothing new.
core::Task<Result<std::filesystem::path>> receive_batch(core::RecvStream& s, const wire::BatchEntryHeader& header,
                                                        IncomingBatch& batch);

// The safe pieces of a received relative path: split at "/" and "\", empty
// and "." pieces dropped, each other piece trimmed and made a safe file name
// (one empty or "." after trimming gets a replacement name). An
// absolute path, a ".." piece, a NUL, no piece or more than 64 fail with
// "недопустимый путь «{}»".
Result<std::vector<std::string>> entry_pieces(std::string_view path);

}  // namespace zavc::files
