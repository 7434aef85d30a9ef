// Profile acceptance rules of the server.
#include "profile/profile_rules.hpp"

#include <unicode/uchar.h>

#include <array>
#include <utility>

#include "zavc/account/forms.hpp"
#include "zavc/core/text.hpp"
#include "zavc/wire/jpeg.hpp"

namespace zavc::server::profile {

namespace {

// Cyrillic letters that pass for Latin ones, and the reverse, so that a name
// mixing the two scripts is judged by how it reads.
constexpr std::array<std::pair<char32_t, char>, 14> k_cyrillic_as_latin{{
    {U'а', 'a'},
    {U'в', 'b'},
    {U'е', 'e'},
    {U'ё', 'e'},
    {U'к', 'k'},
    {U'м', 'm'},
    {U'н', 'h'},
    {U'о', 'o'},
    {U'р', 'p'},
    {U'с', 'c'},
    {U'т', 't'},
    {U'у', 'y'},
    {U'х', 'x'},
    {U'і', 'i'},
}};
constexpr std::array<std::pair<char, char32_t>, 16> k_latin_as_cyrillic{{
    {'a', U'а'},
    {'b', U'в'},
    {'c', U'с'},
    {'e', U'е'},
    {'h', U'н'},
    {'k', U'к'},
    {'m', U'м'},
    {'o', U'о'},
    {'p', U'р'},
    {'t', U'т'},
    {'x', U'х'},
    {'y', U'у'},
    {'u', U'и'},
    {'3', U'з'},
    {'0', U'о'},
    {'6', U'б'},
}};

// Collapsed like the nickname skeleton: "поддержка" reads "подержка".
constexpr std::array<std::u32string_view, 6> k_reserved_cyrillic{U"подержк",   U"админ",    U"модер",
                                                                 U"сотрудник", U"оператор", U"официал"};

// The brand's own prefix, reserved anywhere in a display name.
constexpr std::string_view k_brand = "zav";

std::u32string cyrillic_skeleton(std::string_view lower) {
  std::u32string out;
  for (std::size_t i = 0; i < lower.size();) {
    char32_t c = text::decode_one(lower, i);
    if (c == U'ё') c = U'е';
    if (c < 0x80) {
      char32_t mapped = 0;
      for (auto [l, cy] : k_latin_as_cyrillic)
        if (static_cast<char32_t>(l) == c) mapped = cy;
      c = mapped;
    }
    if (c < U'а' || c > U'я') continue;
    if (out.empty() || out.back() != c) out.push_back(c);
  }
  return out;
}

std::string latin_reading(std::string_view lower) {
  std::string out;
  for (std::size_t i = 0; i < lower.size();) {
    char32_t c = text::decode_one(lower, i);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    for (auto [cy, l] : k_cyrillic_as_latin)
      if (cy == c) out.push_back(l);
  }
  return out;
}

// Characters a reader cannot see or that change how the text around them is
// shown: controls, format characters (zero-width, direction marks), line and
// paragraph separators, and the blank fillers some scripts have.
bool invisible(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return true;
    default:
      break;
  }
  return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x2800 || c == 0x034F;
}

bool text_acceptable(std::string_view s, std::size_t max_chars, bool line_feeds) {
  if (!text::is_valid_utf8(s)) return false;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++chars) {
    char32_t c = text::decode_one(s, i);
    if (c == U'\n' && line_feeds) continue;
    if (invisible(c)) return false;
  }
  return chars <= max_chars;
}

}  // namespace

NickVerdict check_nick(std::string_view nick) {
  if (nick.empty()) return NickVerdict::Empty;
  // The form check trims and drops "@"; here that counts as a broken rule.
  if (text::trim(nick).size() != nick.size() || nick.front() == '@') return NickVerdict::Invalid;
  switch (account::forms::check_nick(nick).kind) {
    case 1:
      return NickVerdict::Fits;
    case 3:
      return NickVerdict::Reserved;
    default:
      return NickVerdict::Invalid;
  }
}

std::string nick_form(std::string_view nick) { return text::ascii_lower(nick); }

bool name_reserved(std::string_view name) {
  std::string lower = text::to_lower(name);
  std::string latin = latin_reading(lower);
  if (account::forms::reserved_nick(latin)) return true;
  if (account::forms::nick_skeleton(latin).find(k_brand) != std::string::npos) return true;
  std::u32string cyr = cyrillic_skeleton(lower);
  for (auto w : k_reserved_cyrillic)
    if (cyr.find(w) != std::u32string::npos) return true;
  return false;
}

bool name_acceptable(std::string_view name) { return text_acceptable(name, k_max_name_chars, false); }

bool bio_acceptable(std::string_view bio) {
  std::size_t lines = 1;
  for (char c : bio) lines += c == '\n';
  return lines <= k_max_bio_lines && text_acceptable(bio, k_max_bio_chars, true);
}

bool avatar_acceptable(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 3 || jpeg.size() > k_max_avatar_bytes) return false;
  if (jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[2] != 0xFF) return false;
  auto header = wire::read_jpeg_header(jpeg);
  if (!header) return false;
  auto side_ok = [](std::size_t s) { return s >= k_min_avatar_side && s <= k_max_avatar_side; };
  if (!side_ok(header->width) || !side_ok(header->height)) return false;
  // Small enough to decode whole, so a picture that breaks after its header
  // is never handed to other devices.
  return wire::decode_jpeg(jpeg).has_value();
}

}  // namespace zavc::server::profile
