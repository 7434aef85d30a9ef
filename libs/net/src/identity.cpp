// Loading and creating device.key.
#include "zavc/net/identity.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"
#include "zavc/sign/bytes.hpp"
#include "zavc/sign/sealed.hpp"

namespace zavc::net::identity {

namespace {

constexpr std::uint64_t k_read_limit = 1u << 20;

std::filesystem::path kept_aside_name(const std::filesystem::path& path) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  long long n = secs.count() < 0 ? 0 : static_cast<long long>(secs.count());
  auto kept = path;
  kept.replace_extension("key.unreadable-" + std::to_string(n));
  return kept;
}

Result<sign::DeviceKey> create(const std::filesystem::path& path) {
  ZAVC_ASSIGN_OR_RETURN(auto key, sign::crypto::generate_device_key());
  auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(Error("создание " + parent.string(), system_reason(ec)));
  }
  // Written beside the target and renamed over it only once it is complete
  // and synced, so a crash mid-write never leaves a short key file behind.
  std::string bytes(reinterpret_cast<const char*>(key.seed().data()), 32);
  auto written = core::write_file_atomic(path, bytes, 0600);
  sign::wipe(bytes);
  if (!written) return fail(Error("создание " + path.string(), std::move(written).error()));
  return key;
}

}  // namespace

Result<sign::DeviceKey> load_or_create(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return create(path);

  auto bytes = core::read_file(path, k_read_limit);
  if (!bytes) return fail(Error("чтение " + path.string(), std::move(bytes).error()));

  auto opened = sign::sealed::unseal(*bytes);
  sign::wipe(*bytes);
  if (!opened) {
    auto kept = kept_aside_name(path);
    if (::rename(path.c_str(), kept.c_str()) != 0) return fail(errno_error("перенос " + path.string(), errno));
    ZLOG_WARN("zavc_net::identity", "ключ устройства не раскрывается — создаю новый (новый ID)",
              log::kv("error", opened.error().text()), log::kv("kept", kept.string()));
    return create(path);
  }
  if (opened->size() != 32) {
    sign::wipe(*opened);
    return fail("файл ключа " + path.string() + " повреждён");
  }
  auto seed = sign::to_array<32>(*opened);
  sign::wipe(*opened);
  auto key = sign::DeviceKey::from_seed(*seed);
  sign::wipe(std::span<std::uint8_t>(*seed));
  return key;
}

p2p::SecretKey endpoint_key(const sign::DeviceKey& key) {
  p2p::SecretKey s;
  std::copy(key.seed().begin(), key.seed().end(), s.seed.begin());
  return s;
}

}  // namespace zavc::net::identity
