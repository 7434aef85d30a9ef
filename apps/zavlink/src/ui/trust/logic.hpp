// The trusted-devices page's pure parts: its rows from a snapshot of the
// trusted list, the administrator-mode grants, and the revoking of a grant
// in admin-always.txt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zavc/account/trust.hpp"
#include "zavc/core/error.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/ui/trusted_devices_page.hpp"

namespace zavc::ui::trust {

// One row per device, in snapshot order; `now` in Unix seconds. A device
// the book names is shown by the book's name; an ID reads "482 913 053".
std::vector<TrustedDeviceItem> trusted_rows(const std::vector<zavc::account::trust::TrustedDevice>& snapshot,
                                            std::uint64_t now,
                                            const std::vector<zavc::messenger::lists::BookItem>& book = {});

using AdminGrant = std::pair<std::string, std::string>;  // (key text, name)

std::vector<AdminAlwaysEntry> admin_always_rows(const std::vector<AdminGrant>& grants);

// One line per grant: the key text, a space, the name, a line feed.
std::string compose_admin_always(const std::vector<AdminGrant>& grants);

enum class Revoked { None, Revoked, SaveFailed };

// Drops the grants of `key_text` (ASCII case ignored) from admin-always.txt
// in `data_dir`. The file is rewritten, atomically, only when one matched.
Revoked revoke_admin_always(const std::filesystem::path& data_dir, std::string_view key_text);

inline constexpr std::string_view k_admin_always_file = "admin-always.txt";
inline constexpr std::string_view k_revoked_notice = "Право на режим администратора отозвано";
inline constexpr std::string_view k_rights_changed_notice = "Права доверенного устройства изменены";
inline constexpr std::string_view k_not_saved_notice = "Не удалось сохранить";

}  // namespace zavc::ui::trust
