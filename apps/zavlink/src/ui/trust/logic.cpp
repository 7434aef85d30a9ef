#include "ui/trust/logic.hpp"

#include <algorithm>

#include "host/operations.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/text.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/messenger/time_text.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::ui::trust {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::vector<TrustedDeviceItem> trusted_rows(const std::vector<zavc::account::trust::TrustedDevice>& snapshot,
                                            std::uint64_t now,
                                            const std::vector<zavc::messenger::lists::BookItem>& book) {
  std::vector<TrustedDeviceItem> rows;
  rows.reserve(snapshot.size());
  for (const auto& d : snapshot) {
    const auto id = sign::device_id::parse(d.id_text);
    const std::string canonical = id ? sign::device_id::spaced(*id) : d.id_text;
    // The user's own name for the device wins over the one it gave itself.
    const std::string book_name = id ? zavc::messenger::lists::book_name(book, id->value()) : std::string();
    const std::string_view name = book_name.empty() ? text::trim(d.name) : std::string_view(book_name);
    TrustedDeviceItem row;
    // A name of spaces alone is no name: the row would start with its separator.
    if (!name.empty()) {
      row.name = q(std::string(name));
      row.device_id = q(canonical);
    } else {
      row.name = canonical.empty() ? QStringLiteral("Без ID") : q(canonical);
    }
    row.key_hex = q(hex::encode(d.key));
    row.activity_text = d.last_used != 0 ? q("подключалось " + messenger::time_text::ago(d.last_used, now))
                                         : q("добавлено " + messenger::time_text::ago(d.added, now));
    row.allow_control = d.input;
    row.allow_clipboard = d.clipboard;
    row.allow_files = d.files;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<AdminAlwaysEntry> admin_always_rows(const std::vector<AdminGrant>& grants) {
  std::vector<AdminAlwaysEntry> rows;
  rows.reserve(grants.size());
  for (const auto& [key, name] : grants) rows.push_back({q(key), q(name)});
  return rows;
}

std::string compose_admin_always(const std::vector<AdminGrant>& grants) {
  std::string out;
  for (const auto& [key, name] : grants) out += key + ' ' + name + '\n';
  return out;
}

Revoked revoke_admin_always(const std::filesystem::path& data_dir, std::string_view key_text) {
  auto grants = host::read_admin_always(data_dir);
  const auto before = grants.size();
  std::erase_if(grants, [&](const AdminGrant& g) { return same_ascii_case_blind(g.first, key_text); });
  if (grants.size() == before) return Revoked::None;
  auto written = core::write_file_atomic(data_dir / k_admin_always_file, compose_admin_always(grants));
  return written ? Revoked::Revoked : Revoked::SaveFailed;
}

}  // namespace zavc::ui::trust
