#include "zavc/account/trust.hpp"

#include <fmt/format.h>

#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"

namespace zavc::account::trust {
namespace {

constexpr std::string_view k_log = "zavlink_poc::trust";
constexpr std::string_view k_header =
    "# Zavlink — доверенные устройства. Подписано ключом этого компьютера: правка вручную делает список "
    "недействительным.\n";

}  // namespace

std::string clean_name(std::string_view text) {
  std::string kept;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size() && count < 64;) {
    std::size_t start = i;
    char32_t c = text::decode_one(text, i);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    kept.append(text.substr(start, i - start));
    ++count;
  }
  return std::string(text::trim(kept));
}

std::string compose_trusted_devices(const std::vector<TrustedDevice>& devices) {
  std::string out(k_header);
  for (const auto& d : devices) {
    bool any = d.input || d.clipboard || d.files;
    out += fmt::format("{}\t{}\t{}\t{}{}{}{}\t{}\t{}\n", hex::encode(d.key), clean_name(d.id_text), clean_name(d.name),
                       d.input ? "i" : "", d.clipboard ? "c" : "", d.files ? "f" : "", any ? "" : "-", d.added,
                       d.last_used);
  }
  return out;
}

Result<void> save_trusted_devices(const std::filesystem::path& path, const std::vector<TrustedDevice>& devices,
                                  const sign::DeviceKey& own_key) {
  std::string body = compose_trusted_devices(devices);
  sign::Signed s = sign::crypto::sign(own_key, sign::SignContext::TrustList, body);
  std::string text = std::move(s.payload);
  text += fmt::format("sig\t{}\n", hex::encode(s.signature));
  return core::write_file_atomic(path, text, 0600);
}

Result<bool> remove_device(TrustList& list, std::string_view key_hex) {
  std::lock_guard lock(list.mutex);
  auto& devices = list.devices;
  auto kept_end = std::remove_if(devices.begin(), devices.end(),
                                 [&](const TrustedDevice& d) { return key_hex.size() == 64 && hex::encode(d.key) == key_hex; });
  if (kept_end == devices.end()) return false;
  devices.erase(kept_end, devices.end());
  auto saved = list.own_key ? save_trusted_devices(list.path, devices, *list.own_key)
                            : Result<void>(std::unexpected(Error("нет ключа этого компьютера")));
  if (!saved) ZLOG_WARN(k_log, "список доверенных не сохранён", log::kv("error", saved.error().full()));
  ZLOG_INFO(k_log, "доверие убрано", log::kv("key", key_hex.substr(0, 8)));
  // Shown to the user instead of the removal notice: after a restart the old
  // file would trust the device again.
  if (!saved)
    return fail(Error("Доверие убрано только до перезапуска: список доверенных не сохранён", saved.error()));
  return true;
}

std::optional<std::string> removal_notice(const Result<bool>& removed) {
  if (!removed) return removed.error().full();
  if (*removed) return std::string(k_removed_notice);
  return std::nullopt;
}

}  // namespace zavc::account::trust
