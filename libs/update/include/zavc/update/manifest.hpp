// The update manifest: version triples, the records of latest.json, their
// validation and the check of the manifest's detached signature.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zavc/core/error.hpp"

namespace zavc::update {

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const Version&) const = default;
};

// "0.31", " 1.2.3\n", "+1.2"; nothing for "1", "1.2.3.4", "1..2", "v1.2" or a part past 32 bits.
std::optional<Version> parse_dotted_version(std::string_view text);
// Major and minor, and the patch only when it is not 0: "0.30", "0.31.2".
std::string display_version(const Version& v);
// This program's own version: the build's, or the one its program file was
// stamped with when it was packed for the update site.
Version own_version();

// The program file's version stamp: "zavc-version=" and the version, NUL
// padded to this size.
inline constexpr std::size_t k_version_stamp_size = 48;
// The version a program file carries.
Result<std::string> stamped_version(std::string_view program);
// Writes another dotted version into a program file's stamp.
Result<void> stamp_version(std::string& program, std::string_view version);

struct Asset {
  std::string url;
  std::string sha256;  // 64 hex digits, either case
  std::uint64_t size = 0;
};

struct Manifest {
  std::string version;
  std::string notes;
  Asset setup;               // the other system's installer: validated, never installed
  Asset portable;            // the other system's single-file build: validated, never installed
  std::optional<Asset> mac;  // the other system's archive: validated, never installed here
  // "linux": the zipped Zavlink.app of this system, the one archive this
  // program installs; a newer version without it is no newer version here.
  std::optional<Asset> linux_bundle;
};

inline constexpr const char* k_linux_asset_key = "linux";

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

inline constexpr std::string_view k_manifest_label = "zavc/v1/update-manifest\n";
inline constexpr std::uint64_t k_max_asset_size = 209'715'200;
inline constexpr std::size_t k_max_notes_bytes = 2000;
inline constexpr std::size_t k_max_manifest_bytes = 65'536;

// The bytes a signature covers: the label, then the manifest unchanged.
std::string signed_message(std::string_view manifest);

// The signature file: UTF-8, white space around allowed, canonical padded
// Base64 of exactly 64 bytes.
Result<Signature> decode_signature(std::string_view sig_file);

Result<void> verify_manifest(const PublicKey& key, std::string_view manifest, std::string_view sig_file);
Result<Manifest> read_manifest(std::string_view bytes);
Result<void> validate_manifest(const Manifest& m, std::string_view base_url);

// Signature, reading, validation and the comparison with own_version():
// the manifest when it is newer, nullopt when it is not.
Result<std::optional<Manifest>> check_manifest(const PublicKey& key, std::string_view base_url,
                                               std::string_view manifest, std::string_view sig_file);

// The url lies under the site: it continues the base address with "/" and
// holds no "..".
bool is_on_site(std::string_view url, std::string_view base_url);

// The error's text and each cause's text after ": ", skipping a cause whose
// text is already part of the line.
std::string error_chain_text(const Error& e);

}  // namespace zavc::update
