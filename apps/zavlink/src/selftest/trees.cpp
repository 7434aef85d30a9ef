/*
 * Reads each folder into a sorted list and walks two trees in step. Names and kinds are compared
 * first, then files by their bytes and folders by recursion, and the first difference ends the
 * walk.
 */
#include "selftest/trees.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "zavc/core/fs.hpp"
#include "zavc/core/text.hpp"

namespace zavc::selftest {

namespace fs = std::filesystem;

namespace {

// The path is kept beside the name because a name with replaced bytes no longer opens the file it
// came from.
struct Entry {
  std::string name;
  bool dir = false;
  fs::path path;  // as it lies on disk, whatever its name's bytes
};

Result<std::vector<Entry>> entries_of(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(errno_error(fmt::format("папка «{}» не читается", folder.string()), ec.value()));
  std::vector<Entry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // A separate error code keeps an entry whose kind cannot be told, such as a dangling link,
    // from ending the loop; it is listed as a file.
    std::error_code kind;
    const bool dir = fs::is_directory(it->path(), kind);
    out.push_back(Entry{text::lossy_utf8(it->path().filename().string()), !kind && dir, it->path()});
  }
  // Directory order is unspecified, so without sorting equal folders could give different lists.
  // false sorts before true, which puts a file ahead of a folder of the same name.
  std::sort(out.begin(), out.end(),
            [](const Entry& a, const Entry& b) { return std::tie(a.name, a.dir) < std::tie(b.name, b.dir); });
  return out;
}

// Leaves out the paths, which differ between two trees even when their contents agree.
Listing listing_of(const std::vector<Entry>& entries) {
  Listing out;
  for (const auto& e : entries) out.emplace_back(e.name, e.dir);
  return out;
}

}  // namespace

Result<Listing> sorted_listing(const fs::path& folder) {
  ZAVC_ASSIGN_OR_RETURN(auto entries, entries_of(folder));
  return listing_of(entries);
}

std::string debug_form(const Listing& listing) {
  std::string out = "[";
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("(\"{}\", {})", listing[i].first, listing[i].second);
  }
  return out + "]";
}

Result<void> compare_trees(const fs::path& reference, const fs::path& copy) {
  ZAVC_ASSIGN_OR_RETURN(auto want, entries_of(reference));
  ZAVC_ASSIGN_OR_RETURN(auto got, entries_of(copy));
  const Listing l_want = listing_of(want), l_got = listing_of(got);
  // Equal listings mean equal length and the same kind at each position. The loop below relies on
  // this when it uses one index for both lists.
  if (l_want != l_got) {
    return fail(fmt::format("в «{}» не то: {} вместо {}", copy.string(), debug_form(l_got), debug_form(l_want)));
  }
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i].dir) {
      ZAVC_TRY(compare_trees(want[i].path, got[i].path));
      continue;
    }
    ZAVC_ASSIGN_OR_RETURN(std::string a, core::read_file(want[i].path));
    ZAVC_ASSIGN_OR_RETURN(std::string b, core::read_file(got[i].path));
    if (a != b) return fail(fmt::format("«{}» отличается", want[i].name));
  }
  return {};
}

}  // namespace zavc::selftest
