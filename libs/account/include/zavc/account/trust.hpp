// Trusted devices: the signed list (trusted.txt) that lets a peer connect
// without the confirmation window, its writer, and the removal of a device.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/sign/bytes.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::account::trust {

struct TrustedDevice {
  std::string id_text;  // "111-222-333", empty when the device had no ID
  std::string name;
  sign::Key32 key{};
  std::uint64_t added = 0;      // Unix seconds
  std::uint64_t last_used = 0;  // Unix seconds
  bool input = false;
  bool clipboard = false;
  bool files = false;
  bool operator==(const TrustedDevice&) const = default;
};

// The running application's list, shared by every reader and writer. Its
// lock guards the entries only: a save signs and writes a copy outside it,
// on the caller's thread (the network's callers hand that to the blocking
// pool), and a save of an older copy never overwrites a newer one.
class TrustList {
 public:
  TrustList(std::filesystem::path path, std::shared_ptr<const sign::DeviceKey> own_key,
            std::vector<TrustedDevice> devices = {});

  const std::filesystem::path& path() const { return path_; }
  const std::shared_ptr<const sign::DeviceKey>& own_key() const { return own_key_; }
  // A copy of the entries, in list order.
  std::vector<TrustedDevice> devices() const;
  // Replaces the entries in memory only (a list read from elsewhere).
  void set_devices(std::vector<TrustedDevice> devices);

  // The device's entry with `last_used` set to now, in memory; none when it
  // is not on the list. save() writes it.
  std::optional<TrustedDevice> touch(const sign::Key32& key, std::uint64_t now);
  // Adds the device or updates its entry (keeping its `added` and place),
  // in memory. A new device beyond the limit is refused and nothing changes.
  Result<void> put(const TrustedDevice& device);
  // Removes every device whose key, in lower-case hex, is key_hex; false
  // when none matched.
  bool remove(std::string_view key_hex);
  // Signs and writes the entries as they are now (blocking: file I/O).
  Result<void> save();

 private:
  const std::filesystem::path path_;
  const std::shared_ptr<const sign::DeviceKey> own_key_;
  mutable std::mutex mutex_;
  std::vector<TrustedDevice> devices_;
  std::uint64_t version_ = 0;  // counts changes, under mutex_
  std::mutex save_mutex_;      // one write at a time
  std::uint64_t saved_version_ = 0;
};

inline constexpr std::string_view k_removed_notice = "Доверие убрано: дальше — только с подтверждением";

// The list's text without the signature line.
std::string compose_trusted_devices(const std::vector<TrustedDevice>& devices);
// Composes, signs under "zavc/v1/trust-list" and replaces the file (0600,
// temp file and rename); on failure the file keeps its old contents.
Result<void> save_trusted_devices(const std::filesystem::path& path, const std::vector<TrustedDevice>& devices,
                                  const sign::DeviceKey& own_key);

// Removes every device whose key, in lower-case hex, is key_hex, and saves the
// list (blocking). false: nothing matched, nothing written. An error: the
// devices are removed for this run but the file still trusts them.
Result<bool> remove_device(TrustList& list, std::string_view key_hex);

// The text to flash after remove_device: the notice, the failure, or nothing.
std::optional<std::string> removal_notice(const Result<bool>& removed);

// Control characters dropped, at most 64 characters kept, then trimmed.
std::string clean_name(std::string_view text);

inline constexpr std::size_t k_max_trusted = 20;

// The entries of the signed part of trusted.txt; empty lines, "#" lines and
// damaged lines are skipped.
std::vector<TrustedDevice> read_trusted_lines(std::string_view signed_part);

// The list as stored at path. A missing file gives an empty list; a file
// whose signature by own_key does not hold is set aside as trusted.txt.invalid
// (with a warning) and gives an empty list too.
std::vector<TrustedDevice> load_trusted_devices(const std::filesystem::path& path, const sign::DeviceKey& own_key);

// TrustList::put, then the save (blocking). A failed save leaves the change
// in memory.
Result<void> persist_device(TrustList& list, const TrustedDevice& device);

// Whether a device with this key is in the list.
bool is_trusted(const TrustList& list, const sign::Key32& key);

// A copy for display, newest first by the later of `added` and `last_used`
// (equal ones in list order).
std::vector<TrustedDevice> sorted_snapshot(const TrustList& list);

}  // namespace zavc::account::trust
