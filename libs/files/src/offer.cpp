/*
 * Turns the chosen paths into a flat list of entries, each folder ahead of its contents, and an
 * offer that sums them up. collect_offer gives each path a unique top-level name and walk_folder
 * adds what lies inside the folders. Too many entries, too deep a path, too large a file or an
 * unreadable chosen path fails the whole collection, while a folder that cannot be listed is
 * logged and goes out empty.
 */
#include "zavc/files/offer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "zavc/files/save.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/wire/names.hpp"

namespace fs = std::filesystem;

namespace zavc::files {

namespace {

constexpr const char* k_log = "zavlink_poc::files";

// Saturates instead of wrapping: 5000000000 becomes 4294967295, where a plain cast would give
// 705032704.
std::uint32_t clamp32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

Error too_many() { return Error(fmt::format("больше {} файлов и папок — отправьте частями", k_max_entries)); }

Error too_deep(const std::string& rel) {
  return Error(fmt::format("«{}» лежит слишком глубоко: больше {} вложенных папок", rel, k_max_path_pieces));
}

struct Child {
  std::string name;
  // Some file systems do not tell the type in the listing; walk_folder then takes it from lstat.
  unsigned char type = DT_UNKNOWN;
};

// The folder's entries sorted by name bytes; nullopt when it cannot be listed.
std::optional<std::vector<Child>> list_folder(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    // Copied at once, since the calls made for the log may change errno.
    int err = errno;
    ZLOG_WARN(k_log, "папка не читается — пропускаю", log::kv("dir", dir.string()),
              log::kv("error", std::strerror(err)));
    return std::nullopt;
  }
  std::vector<Child> out;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (e == nullptr) break;  // the end, or an entry the listing failed on
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.push_back({e->d_name, e->d_type});
  }
  ::closedir(d);
  // readdir promises no order; sorting makes the same folder give the same list each time.
  std::sort(out.begin(), out.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
  return out;
}

// A folder being walked and how far.
struct Frame {
  fs::path dir;
  std::string rel;
  std::vector<Child> children;
  // Index of the next child to visit; once it equals children.size() the folder is done.
  std::size_t next = 0;
};

}  // namespace

// Counts the named pieces, so "a/./b//c" gives 3. A backslash splits as well, as in entry_pieces
// on the receiving side: a file called "x\y" in folder "a" counts as 3 pieces.
std::size_t path_pieces(std::string_view rel) {
  std::size_t n = 0, start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rel.size();
    auto piece = text::trim(rel.substr(start, end - start));
    if (!piece.empty() && piece != ".") ++n;
    start = end + 1;
  }
  return n;
}

// Deep trees are walked with an explicit stack in the order a recursive
// walk would take, so no tree can exhaust the thread's stack.
Result<void> walk_folder(const fs::path& dir, const std::string& rel, std::vector<BatchEntry>& list) {
  std::vector<Frame> stack;
  auto top = list_folder(dir);
  // Not an error: the caller has already listed the folder itself, and it stays there empty.
  if (!top) return {};
  stack.push_back(Frame{dir, rel, std::move(*top)});
  while (!stack.empty()) {
    // f and c refer into the stack, and the push at the end of the loop may move its storage, so
    // neither may be used after it.
    Frame& f = stack.back();
    if (f.next == f.children.size()) {
      stack.pop_back();
      continue;
    }
    const Child& c = f.children[f.next++];
    fs::path path = f.dir / c.name;
    struct stat st {};
    // lstat does not follow links. Links inside a folder are skipped, which keeps the walk from
    // looping or leaving the folder.
    bool have_stat = ::lstat(path.c_str(), &st) == 0;
    unsigned char type = c.type;
    if (type == DT_UNKNOWN) {
      if (!have_stat) continue;
      // DT_LNK stands here for whatever is neither file nor folder; the next check drops it.
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
    }
    if (type != DT_REG && type != DT_DIR) continue;
    std::string child_rel = f.rel + "/" + text::lossy_utf8(c.name);
    if (path_pieces(child_rel) > k_max_path_pieces) return fail(too_deep(child_rel));
    if (type == DT_REG) {
      std::uint64_t size = have_stat ? static_cast<std::uint64_t>(st.st_size) : 0;
      if (size > wire::k_max_file_size) return fail(fmt::format("«{}» больше 8 ГБ", child_rel));
      list.push_back({std::move(path), std::move(child_rel), size, false});
      // Checked after each addition, so a huge tree ends the walk early instead of being read to
      // its end.
      if (list.size() > k_max_entries) return fail(too_many());
      continue;
    }
    // Copied, not moved, because the frame pushed below still needs both.
    list.push_back({path, child_rel, 0, true});
    if (list.size() > k_max_entries) return fail(too_many());
    auto children = list_folder(path);
    if (children) stack.push_back(Frame{std::move(path), std::move(child_rel), std::move(*children)});
  }
  return {};
}

std::optional<std::string> last_name(const fs::path& path) {
  // Trailing "/" and "/." are peeled off in turn: "/a/b/./" becomes "/a/b/.", then "/a/b", and
  // gives "b". "/" and ".." have no last name.
  std::string s = path.native();
  for (;;) {
    if (s.size() > 1 && s.ends_with('/')) {
      s.pop_back();
    } else if (s.size() > 2 && s.ends_with("/.")) {
      s.resize(s.size() - 2);
    } else {
      break;
    }
  }
  auto slash = s.rfind('/');
  std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return text::lossy_utf8(last);
}

namespace {

std::string item_name(const fs::path& path) {
  if (auto n = last_name(path)) return *n;
  const std::string& raw = path.native();
  if (!text::is_valid_utf8(raw)) return "файл";
  std::string s = raw;
  while (!s.empty() && (s.back() == '/' || s.back() == '\\' || s.back() == ':')) s.pop_back();
  return s.empty() ? "файл" : s;
}

}  // namespace

Result<CollectedOffer> collect_offer(std::span<const fs::path> paths) {
  CollectedOffer out;
  auto& list = out.entries;
  // The receiver keys top-level names lower-cased, so unique means unique
  // without regard to case.
  std::unordered_set<std::string> used;
  std::vector<wire::OfferItem> items;
  for (const auto& path : paths) {
    struct stat st {};
    // stat follows links, so a link chosen directly is sent as what it points to, unlike links
    // found inside a folder.
    if (::stat(path.c_str(), &st) != 0) {
      return fail(Error(fmt::format("«{}» не читается", text::lossy_utf8(path.native())), system_reason(errno)));
    }
    std::string name = item_name(path);
    std::string safe = wire::sanitize_file_name(name);
    std::string unique = safe;
    // "Doc.txt" followed by "doc.TXT" makes the second "doc.TXT (2)": the number goes behind the
    // whole name, extension included.
    for (int n = 2; used.contains(text::to_lower(unique)); ++n) unique = fmt::format("{} ({})", safe, n);
    used.insert(text::to_lower(unique));

    if (S_ISREG(st.st_mode)) {
      auto size = static_cast<std::uint64_t>(st.st_size);
      if (size > wire::k_max_file_size) return fail(fmt::format("«{}» больше 8 ГБ", name));
      list.push_back({path, unique, size, false});
      if (list.size() > k_max_entries) return fail(too_many());
      items.push_back({unique, size, 1, false});
    } else if (S_ISDIR(st.st_mode)) {
      // Marks where this folder's entries begin, so the loop below sums them alone. The folder's
      // own entry adds neither bytes nor files.
      std::size_t start = list.size();
      list.push_back({path, unique, 0, true});
      if (list.size() > k_max_entries) return fail(too_many());
      ZAVC_TRY(walk_folder(path, unique, list));
      wire::OfferItem item{unique, 0, 0, true};
      std::uint64_t files = 0;
      for (std::size_t i = start; i < list.size(); ++i) {
        item.bytes += list[i].size;
        files += list[i].dir ? 0 : 1;
      }
      item.files = clamp32(files);
      items.push_back(std::move(item));
    }
  }
  // Also reached when the paths were all of other kinds, such as sockets or devices, which add no
  // entry.
  if (list.empty()) return fail("нечего отправлять");

  auto& offer = out.offer;
  std::uint64_t files = 0;
  for (const auto& e : list) {
    offer.bytes += e.size;
    files += e.dir ? 0 : 1;
  }
  offer.count = clamp32(list.size());
  offer.files = clamp32(files);
  // Only the named items are cut. count, files and bytes still cover the whole list, and
  // approved_limits takes the listed bytes from the total to find what the unnamed items may use.
  if (items.size() > wire::k_offer_items) {
    offer.more = clamp32(items.size() - wire::k_offer_items);
    items.resize(wire::k_offer_items);
  }
  offer.items = std::move(items);
  return out;
}

}  // namespace zavc::files
