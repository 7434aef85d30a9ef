#include "zavc/account/trust.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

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

// Hexadecimal of either case into exactly n bytes.
std::optional<std::vector<std::uint8_t>> unhex(std::string_view text, std::size_t n) {
  if (text.size() != n * 2) return std::nullopt;
  return hex::decode(text);
}

std::optional<std::uint64_t> unsigned_number(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = text.find(sep);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::vector<TrustedDevice> read_trusted_lines(std::string_view signed_part) {
  std::vector<TrustedDevice> out;
  for (std::string_view line : split(signed_part, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto f = split(line, '\t');
    if (f.size() < 6) continue;
    auto key = unhex(f[0], 32);
    auto added = unsigned_number(f[4]);
    auto used = unsigned_number(f[5]);
    if (!key || !added || !used) continue;
    TrustedDevice d;
    std::copy(key->begin(), key->end(), d.key.begin());
    d.id_text = text::lossy_utf8(f[1]);
    d.name = text::lossy_utf8(f[2]);
    d.input = f[3].find('i') != std::string_view::npos;
    d.clipboard = f[3].find('c') != std::string_view::npos;
    d.files = f[3].find('f') != std::string_view::npos;
    d.added = *added;
    d.last_used = *used;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<TrustedDevice> load_trusted_devices(const std::filesystem::path& path, const sign::DeviceKey& own_key) {
  auto read = core::read_file(path);
  if (!read) return {};
  const std::string& text = *read;
  auto at = text.rfind("sig\t");
  bool valid = false;
  if (at != std::string::npos) {
    auto sig = unhex(text::trim(std::string_view(text).substr(at + 4)), 64);
    valid = sig && sign::crypto::verify(own_key.verifying_key(), sign::SignContext::TrustList,
                                        std::string_view(text).substr(0, at), *sig)
                       .has_value();
  }
  if (!valid) {
    ZLOG_WARN(k_log, "список доверенных устройств не прошёл проверку подписи — доверие сброшено",
              log::kv("path", path.string()));
    auto invalid = path;
    invalid.replace_extension(".txt.invalid");
    std::error_code ec;
    std::filesystem::rename(path, invalid, ec);
    return {};
  }
  return read_trusted_lines(std::string_view(text).substr(0, at));
}

TrustList::TrustList(std::filesystem::path path, std::shared_ptr<const sign::DeviceKey> own_key,
                     std::vector<TrustedDevice> devices)
    : path_(std::move(path)), own_key_(std::move(own_key)), devices_(std::move(devices)) {}

std::vector<TrustedDevice> TrustList::devices() const {
  std::lock_guard lock(mutex_);
  return devices_;
}

void TrustList::set_devices(std::vector<TrustedDevice> devices) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
  ++version_;
}

std::optional<TrustedDevice> TrustList::touch(const sign::Key32& key, std::uint64_t now) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(devices_.begin(), devices_.end(), [&](const TrustedDevice& d) { return d.key == key; });
  if (it == devices_.end()) return std::nullopt;
  it->last_used = now;
  ++version_;
  return *it;
}

Result<void> TrustList::put(const TrustedDevice& device) {
  std::lock_guard lock(mutex_);
  auto found =
      std::find_if(devices_.begin(), devices_.end(), [&](const TrustedDevice& d) { return d.key == device.key; });
  if (found != devices_.end()) {
    auto added = found->added;
    *found = device;
    found->added = added;
  } else {
    if (devices_.size() >= k_max_trusted) {
      return fail(Error(fmt::format("доверенных устройств уже {} — уберите лишние", k_max_trusted)));
    }
    devices_.push_back(device);
  }
  ++version_;
  return {};
}

bool TrustList::remove(std::string_view key_hex) {
  std::lock_guard lock(mutex_);
  auto kept_end = std::remove_if(devices_.begin(), devices_.end(), [&](const TrustedDevice& d) {
    return key_hex.size() == 64 && hex::encode(d.key) == key_hex;
  });
  if (kept_end == devices_.end()) return false;
  devices_.erase(kept_end, devices_.end());
  ++version_;
  return true;
}

Result<void> TrustList::save() {
  if (!own_key_) return fail(Error("нет ключа этого компьютера"));
  std::lock_guard writing(save_mutex_);
  std::vector<TrustedDevice> copy;
  std::uint64_t version = 0;
  {
    std::lock_guard lock(mutex_);
    copy = devices_;
    version = version_;
  }
  // Nothing changed since the last write.
  if (saved_version_ != 0 && version == saved_version_) return {};
  ZAVC_TRY(save_trusted_devices(path_, copy, *own_key_));
  saved_version_ = version;
  return {};
}

Result<void> persist_device(TrustList& list, const TrustedDevice& device) {
  ZAVC_TRY(list.put(device));
  return list.save();
}

bool is_trusted(const TrustList& list, const sign::Key32& key) {
  const auto devices = list.devices();
  return std::any_of(devices.begin(), devices.end(), [&](const TrustedDevice& d) { return d.key == key; });
}

std::vector<TrustedDevice> sorted_snapshot(const TrustList& list) {
  std::vector<TrustedDevice> copy = list.devices();
  std::stable_sort(copy.begin(), copy.end(), [](const TrustedDevice& a, const TrustedDevice& b) {
    return std::max(a.added, a.last_used) > std::max(b.added, b.last_used);
  });
  return copy;
}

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
  if (!list.remove(key_hex)) return false;
  auto saved = list.save();
  if (!saved) ZLOG_WARN(k_log, "список доверенных не сохранён", log::kv("error", saved.error().full()));
  ZLOG_INFO(k_log, "доверие убрано", log::kv("key", key_hex.substr(0, 8)));
  // Shown to the user instead of the removal notice: after a restart the old
  // file would trust the device again.
  if (!saved) return fail(Error("Доверие убрано только до перезапуска: список доверенных не сохранён", saved.error()));
  return true;
}

std::optional<std::string> removal_notice(const Result<bool>& removed) {
  if (!removed) return removed.error().full();
  if (*removed) return std::string(k_removed_notice);
  return std::nullopt;
}

}  // namespace zavc::account::trust
