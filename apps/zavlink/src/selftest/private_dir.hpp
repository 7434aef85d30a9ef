// The self-test's own folder for keys and test files: one per user in the
// temporary folder, mode 0700, owned by this user and no link, so another
// local user can neither read the keys nor plant files or links in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "zavc/core/error.hpp"

namespace zavc::selftest {

struct PrivateDir {
  std::filesystem::path path;
  // Why the usual folder was not taken, when a fresh one stands in for it.
  std::optional<Error> instead;
};

// "zavc-selftest-<uid>" in `base` (the system's temporary folder when
// empty): created 0700 when missing. When it cannot be ours (a link, not a
// folder, another user's, or one that will not close to others) a fresh
// "zavc-selftest-<uid>-XXXXXX" beside it is made instead: another local
// user who took the name first cannot stop the self-test.
Result<PrivateDir> private_dir(std::filesystem::path base = {});

// Writes the whole file, created 0600 (an existing one is replaced, never
// followed when it is a link).
Result<void> write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace zavc::selftest
