// Folder trees compared entry by entry, as the folder checks see them.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::selftest {

// (name, is folder): invalid UTF-8 in a name replaced, a link followed;
// sorted by the name's bytes, files before folders of the same name.
using Listing = std::vector<std::pair<std::string, bool>>;
Result<Listing> sorted_listing(const std::filesystem::path& folder);
std::string debug_form(const Listing& listing);

// Nothing when `copy` holds the same names, kinds and file bytes as `reference`.
Result<void> compare_trees(const std::filesystem::path& reference, const std::filesystem::path& copy);

}  // namespace zavc::selftest
