// The main window's local lists: address book, deletion marks, recent
// computers and session history, one TAB-separated record per line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::messenger::lists {

inline constexpr std::size_t k_recent_max = 8;
inline constexpr std::size_t k_history_max = 200;

struct BookItem {
  std::string target;
  std::string name;
  std::uint64_t added = 0;    // UNIX seconds
  std::uint64_t changed = 0;  // UNIX seconds
  bool operator==(const BookItem&) const = default;
};

// A contact removed from the book.
struct Tombstone {
  std::string target;
  std::uint64_t at = 0;
  bool operator==(const Tombstone&) const = default;
};

struct RecentEntry {
  std::string target;  // as the user typed it
  std::string peer;
  std::string route;
  std::uint64_t at = 0;
  bool operator==(const RecentEntry&) const = default;
};

struct HistoryEntry {
  std::string peer;
  std::string name;
  std::string route;
  std::string rights;
  std::uint64_t at = 0;
  std::uint64_t duration = 0;  // seconds
  bool incoming = false;
  bool operator==(const HistoryEntry&) const = default;
};

// TAB, LF and CR become spaces.
std::string clean_field(std::string_view text);

// Readers: a missing or unreadable file is an empty list; a line that does
// not fit (broken UTF-8 included) is skipped alone.
std::vector<BookItem> load_book(const std::filesystem::path& folder);
std::vector<Tombstone> load_book_deleted(const std::filesystem::path& folder);
std::vector<RecentEntry> load_recent(const std::filesystem::path& folder);
std::vector<HistoryEntry> load_history(const std::filesystem::path& folder);

// Writers replace the whole file atomically (temp file + rename), creating
// the folder when missing.
Result<void> save_book(const std::filesystem::path& folder, const std::vector<BookItem>& book);
Result<void> save_book_deleted(const std::filesystem::path& folder, const std::vector<Tombstone>& marks);

// The book's two lists as one record, and the edits of upsert_book and
// remove_from_book on it in memory; each returns whether anything changed.
struct Book {
  std::vector<BookItem> items;
  std::vector<Tombstone> deleted;
  bool operator==(const Book&) const = default;
};
bool upsert_entry(Book& book, std::string_view target, std::string_view name, std::uint64_t now_s);
bool remove_entry(Book& book, std::string_view target, std::uint64_t now_s);

std::string recent_line(const RecentEntry& entry);

// One data folder's list files with a lock for each family of them (the
// book's two, recent.txt, history.txt), so that a family's read-modify-write
// stays whole: a contact edit and the book's sync, or two sessions ending at
// once, never interleave. The object that owns a folder's lists holds one;
// every call reads or writes the disk, so none belongs on the UI thread.
class ListFiles {
 public:
  explicit ListFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ListFiles(const ListFiles&) = delete;
  ListFiles& operator=(const ListFiles&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  Book load_book() const;
  // Writes the lists that differ from `before` (both when it is null).
  Result<void> save_book(const Book& book, const Book* before = nullptr);
  // Adds or renames the contact and clears its deletion marks; returns the
  // book as written, or why it could not be written. The target is keyed by
  // normalize_target, so one ID written two ways is one contact. An empty
  // target changes nothing. now_s: UNIX seconds, 0 before 1970.
  Result<std::vector<BookItem>> upsert_book(std::string_view target, std::string_view name, std::uint64_t now_s);
  // Removes every entry of the target (by normalize_target) and leaves one
  // deletion mark for it.
  Result<void> remove_from_book(std::string_view target, std::uint64_t now_s);
  // Puts the entry first, drops older entries for the same normalised
  // target, keeps 8 and writes recent.txt; returns the new list.
  std::vector<RecentEntry> add_recent(RecentEntry entry);
  // Puts the entry first, keeps 200 and writes history.txt; returns the new list.
  std::vector<HistoryEntry> add_history(HistoryEntry entry);

 private:
  std::filesystem::path folder_;
  mutable std::mutex book_mutex_;
  std::mutex recent_mutex_;
  std::mutex history_mutex_;
};

// A device ID as "482-913-053"; any other text trimmed.
std::string normalize_target(std::string_view text);

// The trimmed name of the first entry for this device ID that has one, the
// ID written in any form; empty when the book does not name it.
std::string book_name(const std::vector<BookItem>& book, std::uint32_t id);

}  // namespace zavc::messenger::lists
