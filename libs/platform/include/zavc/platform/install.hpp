// Installing a copy of the program's bundle and the removal hint of
// --uninstall.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "zavc/core/error.hpp"

namespace zavc::macos {

// Always false here: a Linux program never runs from a mounted disk image,
// so there is nothing to install from one.
bool offer_install_from_dmg();

// File operations of copy_bundle; tests make them fail.
struct BundleOps {
  std::function<void(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec)> rename;
};

// Copies the bundle under a temporary name beside the destination, moves an
// older copy aside, renames the new one into place and then deletes the old
// one; on a failed swap the older copy is put back.
Result<void> copy_bundle(const std::filesystem::path& source, const std::filesystem::path& destination);
Result<void> copy_bundle(const std::filesystem::path& source, const std::filesystem::path& destination,
                         const BundleOps& ops);

// "/Volumes/<name>" for a path on a mounted volume, else nothing.
std::optional<std::filesystem::path> volume_of(const std::filesystem::path& path);

// The two lines --uninstall prints: what removes the program here (its
// bundle folder, or the executable when it runs outside one, and the
// autostart entry) and where its data stays.
std::string uninstall_text();
std::string uninstall_text(const std::optional<std::filesystem::path>& bundle, const std::filesystem::path& executable,
                           const std::filesystem::path& autostart, const std::filesystem::path& data);
void print_uninstall();

}  // namespace zavc::macos
