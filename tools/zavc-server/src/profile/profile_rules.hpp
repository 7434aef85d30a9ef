// What the server accepts in a profile: the nickname rules and reserved
// words (shared with the client's form check), reserved display names, the
// length and character rules of the texts, and the avatar picture's limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zavc::server::profile {

inline constexpr std::size_t k_max_name_chars = 32;
inline constexpr std::size_t k_max_bio_chars = 300;
inline constexpr std::size_t k_max_bio_lines = 6;
inline constexpr std::size_t k_max_avatar_bytes = 12'288;
inline constexpr std::size_t k_min_avatar_side = 16;
inline constexpr std::size_t k_max_avatar_side = 128;

enum class NickVerdict : std::uint8_t { Empty, Fits, Invalid, Reserved };

// Judges the nickname exactly as sent (the client lower-cases it and drops
// "@" and white space first): anything the form check would change is
// invalid, except letter case.
NickVerdict check_nick(std::string_view nick);
// The stored form of an acceptable nickname (ASCII lower case); its key is
// account::forms::nick_key, which the client's field shares.
std::string nick_form(std::string_view nick);

// A display name that passes for the service or its staff ("Поддержка",
// "admin", "ZAV…"), Latin look-alikes in Cyrillic words included.
bool name_reserved(std::string_view name);

// Valid UTF-8 without control, format or blank-filler characters; the bio
// alone may hold line feeds.
bool name_acceptable(std::string_view name);
bool bio_acceptable(std::string_view bio);

// A JPEG of at most 12 KiB with sides of 16 to 128 that decodes whole.
bool avatar_acceptable(std::span<const std::uint8_t> jpeg);

}  // namespace zavc::server::profile
