/*
 * Splits byte strings into UTF-8 characters, repairs or trims them, and words sizes and counts for
 * display. valid_seq_len and invalid_seq_len measure the next step, and decode_one uses one or the
 * other, so a loop over it moves at least one byte forward and ends on malformed input too.
 * lossy_utf8, trim and sanitize_for_terminal rest on that loop. No state is kept between calls.
 * Functions that return a string_view hand back a slice of an argument or one of the arguments, so
 * the caller's bytes must outlive the result.
 */
#include "zavc/core/text.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace zavc::text {
namespace {

// Length of a valid UTF-8 sequence starting at s[i], or 0.
std::size_t valid_seq_len(std::string_view s, std::size_t i) {
  // char may be signed, so bytes pass through unsigned char; otherwise 0xD0 would be negative and
  // count as ASCII below. The caller ensures i < s.size().
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = s.size() - i;
  // 0xC0 and 0xC1 are left out: they could only spell values below 0x80, which fit in one byte.
  if (c >= 0xC2 && c <= 0xDF) return n >= 2 && (b(i + 1) & 0xC0) == 0x80 ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3) return 0;
    unsigned char c1 = b(i + 1);
    if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4) return 0;
    unsigned char c1 = b(i + 1);
    if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80) return 0;
    // F0 8F BF BF would be U+FFFF, which fits in three bytes; F4 90 would start past U+10FFFF, the
    // last code point.
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// Length of the maximal subpart of an ill-formed sequence at s[i]: the lead
// byte and the continuation bytes that could still have begun a valid
// character. It becomes one U+FFFD, the common practice of decoders.
std::size_t invalid_seq_len(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t need;
  // The narrowed range applies to the first continuation byte alone. E2 82 followed by "A" gives
  // 2, so one replacement; E0 80 80 stops at once because 80 < A0 and gives 1, and the two stray
  // bytes then count singly.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t n = 1;
  for (std::size_t k = 0; k < need && i + n < s.size(); ++k) {
    unsigned char d = b(i + n);
    if (k == 0 ? (d < lo || d > hi) : (d & 0xC0) != 0x80) break;
    ++n;
  }
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = valid_seq_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Backs up from the limit to the start of the character it would split. "да" is D0 B4 D0 B0: with
// a limit of 3, s[3] is a continuation byte and s[2] a lead, so the result is "д". Reading
// s[max_bytes] is in range because shorter input has already returned.
std::string_view cut_utf8(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// Needs i < s.size() and moves i past what it read. U+FFFD can also be a genuine character in the
// text, so the return value alone does not prove an error.
char32_t decode_one(std::string_view s, std::size_t& i) {
  std::size_t n = valid_seq_len(s, i);
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  char32_t c;
  switch (n) {
    case 1:
      c = b(i);
      break;
    case 2:
      c = ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
      break;
    case 3:
      c = ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
      break;
    case 4:
      c = ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
      break;
    default:
      i += invalid_seq_len(s, i);
      return 0xFFFD;
  }
  i += n;
  return c;
}

// The value is not checked: surrogates and numbers above 0x10FFFF must be kept out by the caller.
// decode_one yields neither.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) append_utf8(out, decode_one(bytes, i));
  return out;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Picks the Russian form: 1 and 21 take one, 22 takes few, and 0, 5, 11 and 112 take many, since
// the last two digits 11 to 14 override the last digit.
std::string_view plural(std::uint64_t n, std::string_view one, std::string_view few, std::string_view many) {
  if (n % 10 == 1 && n % 100 != 11) return one;
  if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)) return few;
  return many;
}

std::string format_size(std::uint64_t bytes) {
  constexpr std::uint64_t k = 1024, m = k * 1024, g = m * 1024;
  if (bytes < k) return fmt::format("{} Б", bytes);
  // Whole division drops the remainder, so 1535 bytes show as 1 КБ.
  if (bytes < m) return fmt::format("{} КБ", bytes / k);
  // The unit is chosen before rounding, so one byte short of a gigabyte reads "1024,0 МБ".
  const bool giga = bytes >= g;
  // fmt rounds the double's exact value, ties to the even digit.
  std::string text = fmt::format("{:.1f}", static_cast<double>(bytes) / static_cast<double>(giga ? g : m));
  std::replace(text.begin(), text.end(), '.', ',');
  return text + (giga ? " ГБ" : " МБ");
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    // start follows i only once the character proved to be white space, so the first other one
    // stays in the slice.
    std::size_t i = start;
    char32_t c = decode_one(s, i);
    if (!is_white_space(c)) break;
    start = i;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Finds the lead byte first, because decoding works forwards: a no-break space at the end is
    // C2 A0, and A0 alone would decode as U+FFFD and stay.
    std::size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    std::size_t i = b;
    char32_t c = decode_one(s, i);
    if (!is_white_space(c)) break;
    end = b;
  }
  return s.substr(start, end - start);
}

std::string_view trim_ascii(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

std::string to_lower(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result independent of the user's language; Turkish rules would turn
  // "I" into a dotless "ı".
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_format_char(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR; }

bool is_line_separator(char32_t c) { return c == 0x2028 || c == 0x2029; }

std::string sanitize_for_terminal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = decode_one(s, i);
    // Tab must be tested before the control range, which holds it too. Other controls vanish
    // without a space, so "a\nb" becomes "ab", and an escape sequence loses its ESC and leaves its
    // printable rest.
    if (c == '\t') {
      out += ' ';
      continue;
    }
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || is_line_separator(c)) continue;
    // Bidirectional embeddings, overrides and isolates.
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) continue;
    append_utf8(out, c);
  }
  return out;
}

}  // namespace zavc::text
