// The saved login, account.json in the data folder: e-mail, session token,
// account number and the address-book key as text. The token and the key are
// protected only by the file's permissions (0600, in a 0700 folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "zavc/core/error.hpp"

namespace zavc::account {

inline constexpr std::string_view k_saved_file = "account.json";

struct Saved {
  Saved() = default;
  Saved(const Saved&) = default;
  Saved(Saved&&) noexcept = default;
  Saved& operator=(const Saved&) = default;
  Saved& operator=(Saved&&) noexcept = default;
  ~Saved();  // wipes the token and the key digits

  std::string email;  // normalised: trimmed, lower case
  std::string token;
  std::uint64_t account_id = 0;
  std::string book_key;  // 64 lower-case hexadecimal digits
  bool operator==(const Saved&) const = default;
};

// Pretty JSON with exactly the four keys in field order, written 0600
// through a temp file and a rename; missing folders are created (0700).
Result<void> store_saved(const Saved& saved, const std::filesystem::path& path);

// Nothing for a missing, unreadable, Windows-sealed or malformed file.
std::optional<Saved> load_saved(const std::filesystem::path& path);

// Forgets the login on this computer; a failure to remove is ignored.
void forget_saved(const std::filesystem::path& path);

}  // namespace zavc::account
