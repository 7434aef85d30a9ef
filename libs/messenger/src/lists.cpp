// The local list files: line formats, readers and whole-file writers.
#include "zavc/messenger/lists.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>

#include "zavc/core/fs.hpp"
#include "zavc/core/text.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::messenger::lists {
namespace fs = std::filesystem;

namespace {

// Stores contacts, deletion marks, recent targets and history in four text files of tab-separated
// lines. Readers skip lines they cannot parse, and each save rebuilds a whole file from the list
// in memory. The free functions take no lock, while the ListFiles methods hold a mutex across
// load, edit and write, so two changes through one object cannot overwrite each other. Text goes
// through clean_field on its way out, because a tab or line break inside a field would split the
// record.
constexpr std::string_view k_book = "book.txt";
constexpr std::string_view k_book_deleted = "book-deleted.txt";
constexpr std::string_view k_recent = "recent.txt";
constexpr std::string_view k_history = "history.txt";

// Digits with at most one leading '+', within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  // from_chars does not accept a plus sign, so it is cut here: "+5" reads as 5, while "++5" fails
  // the digit check below.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t v = 0;
  // Digits alone can still overflow: 18446744073709551616 (2^64) sets ec, and the result is
  // nullopt instead of a wrapped number.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits at TAB into at most max_fields fields (0: no limit); the last
// field keeps the rest of the line.
std::vector<std::string_view> split_tabs(std::string_view line, std::size_t max_fields = 0) {
  std::vector<std::string_view> out;
  for (;;) {
    // With a limit of 4 the loop ends after three fields, so "1 TAB a TAB b TAB c TAB d" leaves "c
    // TAB d" together as the last one.
    if (max_fields != 0 && out.size() + 1 == max_fields) break;
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    out.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  // Runs for an empty line too, so the result has at least one field and f[0] is valid for
  // callers.
  out.push_back(line);
  return out;
}

// Calls on_line for each line of the file that is valid UTF-8, CR before LF
// dropped, until it returns false.
template <class F>
void for_each_line(const fs::path& path, F on_line) {
  // The lines passed to on_line are views into this buffer, so a callback must copy whatever it
  // keeps. A file that cannot be read counts as having no lines, which makes the loaders return an
  // empty list.
  auto bytes = core::read_file(path);
  if (!bytes) return;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    // On a last line without LF, lf is npos and substr takes all that remains; a CR at its end is
    // then kept as data.
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // One damaged line is dropped by itself, and reading goes on with the next.
    if (!text::is_valid_utf8(line)) continue;
    if (!on_line(line)) return;
  }
}

Result<void> write_list(const fs::path& folder, std::string_view name, const std::string& text) {
  // The folder comes first because the file is written inside it; an error here returns before the
  // list file is touched.
  ZAVC_TRY(core::create_private_dir(folder));
  return core::write_file_atomic(folder / name, text);
}

// The column order added, target, name, changed must stay in step with the indexes 0 to 3 that the
// reader uses.
std::string book_text(const std::vector<BookItem>& book) {
  std::string out;
  for (const BookItem& b : book)
    out += fmt::format("{}\t{}\t{}\t{}\n", b.added, clean_field(b.target), clean_field(b.name), b.changed);
  return out;
}

std::string deleted_text(const std::vector<Tombstone>& marks) {
  std::string out;
  for (const Tombstone& t : marks) out += fmt::format("{}\t{}\n", t.at, clean_field(t.target));
  return out;
}

// Writes seven columns; load_history picks them up by position and refuses shorter lines, so a
// change here needs the same change there.
std::string history_line(const HistoryEntry& e) {
  return fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\n", e.at, e.incoming ? "in" : "out", clean_field(e.peer),
                     clean_field(e.name), clean_field(e.route), e.duration, clean_field(e.rights));
}

}  // namespace

// Swaps characters one for one, so the length stays the same and a tab between two words still
// separates them as a space.
std::string clean_field(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return out;
}

std::vector<BookItem> load_book(const fs::path& folder) {
  std::vector<BookItem> out;
  for_each_line(folder / k_book, [&](std::string_view line) {
    const auto f = split_tabs(line, 4);
    // Time and target are required; name and change time may be absent. Returning true here skips
    // just this line, since false would end the reading of the file.
    if (f.size() < 2) return true;
    const auto added = parse_number(f[0]);
    const std::string_view target = text::trim(f[1]);
    if (!added || target.empty()) return true;
    BookItem b;
    b.target = target;
    if (f.size() >= 3) b.name = f[2];
    b.added = *added;
    // A missing or unreadable change time falls back to the time added: a line holding only 100
    // and a target gets changed = 100.
    b.changed = f.size() == 4 ? parse_number(text::trim(f[3])).value_or(*added) : *added;
    out.push_back(std::move(b));
    return true;
  });
  return out;
}

std::vector<Tombstone> load_book_deleted(const fs::path& folder) {
  std::vector<Tombstone> out;
  for_each_line(folder / k_book_deleted, [&](std::string_view line) {
    // With a limit of two, anything after the first tab belongs to the target.
    const auto f = split_tabs(line, 2);
    if (f.size() < 2) return true;
    const auto at = parse_number(f[0]);
    const std::string_view target = text::trim(f[1]);
    if (at && !target.empty()) out.push_back(Tombstone{std::string(target), *at});
    return true;
  });
  return out;
}

std::vector<RecentEntry> load_recent(const fs::path& folder) {
  std::vector<RecentEntry> out;
  for_each_line(folder / k_recent, [&](std::string_view line) {
    const auto f = split_tabs(line);
    // The field count is tested before f[0] to f[2] are used. The route in the fourth column is
    // optional and becomes empty when absent.
    const auto at = f.size() >= 3 ? parse_number(f[0]) : std::nullopt;
    if (at && !f[1].empty())
      out.push_back(RecentEntry{std::string(f[1]), std::string(f[2]), f.size() >= 4 ? std::string(f[3]) : "", *at});
    // Counts accepted entries only, so bad lines do not use up the limit. add_recent puts new
    // entries first, so stopping here leaves out the oldest.
    return out.size() < k_recent_max;
  });
  return out;
}

std::vector<HistoryEntry> load_history(const fs::path& folder) {
  std::vector<HistoryEntry> out;
  for_each_line(folder / k_history, [&](std::string_view line) {
    const auto f = split_tabs(line);
    // Seven fields are needed because the highest index read below is 6.
    const auto at = f.size() >= 7 ? parse_number(f[0]) : std::nullopt;
    if (at) {
      // A bad duration does not cost the entry: it becomes 0. Any direction other than "in" is
      // read as outgoing.
      out.push_back(HistoryEntry{std::string(f[2]), std::string(f[3]), std::string(f[4]), std::string(f[6]), *at,
                                 parse_number(f[5]).value_or(0), f[1] == "in"});
    }
    return out.size() < k_history_max;
  });
  return out;
}

Result<void> save_book(const fs::path& folder, const std::vector<BookItem>& book) {
  return write_list(folder, k_book, book_text(book));
}

Result<void> save_book_deleted(const fs::path& folder, const std::vector<Tombstone>& marks) {
  return write_list(folder, k_book_deleted, deleted_text(marks));
}

Book ListFiles::load_book() const {
  // One lock spans both reads, so a save through this object cannot land between them and pair new
  // contacts with old deletion marks.
  std::lock_guard lock(book_mutex_);
  return Book{lists::load_book(folder_), load_book_deleted(folder_)};
}

Result<void> ListFiles::save_book(const Book& book, const Book* before) {
  std::lock_guard lock(book_mutex_);
  // A null before forces both files out; otherwise only a half that differs from it is written. A
  // failure on the contacts returns before the deletion marks are tried.
  if (!before || before->items != book.items) ZAVC_TRY(write_list(folder_, k_book, book_text(book.items)));
  if (!before || before->deleted != book.deleted)
    ZAVC_TRY(write_list(folder_, k_book_deleted, deleted_text(book.deleted)));
  return {};
}

bool upsert_entry(Book& book, std::string_view target, std::string_view name, std::uint64_t now_s) {
  const std::string t = clean_field(normalize_target(target));
  const std::string n = clean_field(text::trim(name));
  // A line with an empty target would not read back.
  if (t.empty()) return false;
  // An ID written another way ("482 913 053") is the same contact: it takes
  // the one form, so it can be renamed and removed by it.
  auto& items = book.items;
  // Stored targets are normalised for the comparison as well, so entries saved in an older
  // spelling are still found.
  auto it =
      std::find_if(items.begin(), items.end(), [&](const BookItem& b) { return normalize_target(b.target) == t; });
  if (it != items.end()) {
    it->target = t;
    it->name = n;
    // The change time never moves back: with 200 stored and a clock saying 150, it stays 200. The
    // time added is left as it was.
    it->changed = std::max(it->changed, now_s);
  } else {
    items.push_back(BookItem{t, n, now_s, now_s});
  }
  // A target that is in the book again must not also be marked as deleted.
  std::erase_if(book.deleted, [&](const Tombstone& m) { return normalize_target(m.target) == t; });
  return true;
}

bool remove_entry(Book& book, std::string_view target, std::uint64_t now_s) {
  const std::string t = clean_field(normalize_target(target));
  if (t.empty()) return false;
  std::erase_if(book.items, [&](const BookItem& b) { return normalize_target(b.target) == t; });
  // Old marks for this target go before the new one is added, leaving a single mark with the
  // latest call's time. The mark is made even if no contact matched.
  std::erase_if(book.deleted, [&](const Tombstone& m) { return normalize_target(m.target) == t; });
  book.deleted.push_back(Tombstone{t, now_s});
  return true;
}

Result<std::vector<BookItem>> ListFiles::upsert_book(std::string_view target, std::string_view name,
                                                     std::uint64_t now_s) {
  std::lock_guard lock(book_mutex_);
  // The mutex is already held here, so the free loaders and write_list are used rather than the
  // ListFiles methods that lock it themselves.
  Book book{lists::load_book(folder_), load_book_deleted(folder_)};
  const Book before = book;
  // An empty target writes nothing, and the caller gets the contacts as loaded.
  if (!upsert_entry(book, target, name, now_s)) return book.items;
  ZAVC_TRY(write_list(folder_, k_book, book_text(book.items)));
  if (book.deleted != before.deleted) ZAVC_TRY(write_list(folder_, k_book_deleted, deleted_text(book.deleted)));
  return book.items;
}

Result<void> ListFiles::remove_from_book(std::string_view target, std::uint64_t now_s) {
  std::lock_guard lock(book_mutex_);
  Book book{lists::load_book(folder_), load_book_deleted(folder_)};
  const Book before = book;
  if (!remove_entry(book, target, now_s)) return {};
  // The contacts are rewritten only if one was removed, but the marks are written every time
  // because remove_entry has just added one.
  if (book.items != before.items) ZAVC_TRY(write_list(folder_, k_book, book_text(book.items)));
  return write_list(folder_, k_book_deleted, deleted_text(book.deleted));
}

std::string recent_line(const RecentEntry& e) {
  return fmt::format("{}\t{}\t{}\t{}\n", e.at, clean_field(e.target), clean_field(e.peer), clean_field(e.route));
}

std::vector<RecentEntry> ListFiles::add_recent(RecentEntry entry) {
  // Fields are cleaned before the entry joins the list, so the returned list holds the same text
  // as the file.
  entry.target = clean_field(entry.target);
  entry.peer = clean_field(entry.peer);
  entry.route = clean_field(entry.route);
  std::lock_guard lock(recent_mutex_);
  std::vector<RecentEntry> list = load_recent(folder_);
  // Comparing normalised targets lets two spellings of one device ID share a single entry, which
  // moves to the front.
  const std::string key = normalize_target(entry.target);
  std::erase_if(list, [&](const RecentEntry& e) { return normalize_target(e.target) == key; });
  list.insert(list.begin(), std::move(entry));
  if (list.size() > k_recent_max) list.resize(k_recent_max);
  std::string text;
  for (const RecentEntry& e : list) text += recent_line(e);
  (void)write_list(folder_, k_recent, text);
  // The outcome of the write is ignored, so the caller receives the updated list even when the
  // disk refused it.
  return list;
}

std::string normalize_target(std::string_view text) {
  // The ID rule of the connect-target parser: after trimming, a device ID
  // wins over every other kind of target.
  const std::string_view t = text::trim(text);
  // Text that parses as a device ID takes the library's one written form, which makes plain string
  // comparison enough elsewhere. Other text is only trimmed.
  if (auto id = sign::device_id::parse(t)) return sign::device_id::fmt(*id);
  return std::string(t);
}

std::string book_name(const std::vector<BookItem>& book, std::uint32_t id) {
  for (const auto& b : book) {
    const auto parsed = sign::device_id::parse(text::trim(b.target));
    if (!parsed || parsed->value() != id) continue;
    const std::string_view name = text::trim(b.name);
    // A matching contact with a blank name does not end the search, since a later line for the
    // same ID may carry one. No name at all gives an empty string.
    if (!name.empty()) return std::string(name);
  }
  return {};
}

std::vector<HistoryEntry> ListFiles::add_history(HistoryEntry entry) {
  entry.peer = clean_field(entry.peer);
  entry.name = clean_field(entry.name);
  entry.route = clean_field(entry.route);
  entry.rights = clean_field(entry.rights);
  std::lock_guard lock(history_mutex_);
  std::vector<HistoryEntry> list = load_history(folder_);
  // Nothing is merged here, unlike in the recent list: two sessions with one peer stay two
  // entries. The newest goes first, so the resize below cuts the oldest.
  list.insert(list.begin(), std::move(entry));
  if (list.size() > k_history_max) list.resize(k_history_max);
  std::string text;
  for (const HistoryEntry& e : list) text += history_line(e);
  (void)write_list(folder_, k_history, text);
  return list;
}

}  // namespace zavc::messenger::lists
