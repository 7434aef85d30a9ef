/*
 * Judges what a person types into the contact and nickname fields and answers with a FormHint: a
 * kind number, texts to show and whether the input is acceptable. check_contact_input tries the
 * possible readings in a fixed order (ID, @nick, address, fallback code, bare nick), and the first
 * that matches wins. check_nick applies the spelling rules and then the reserved words, comparing
 * through nick_skeleton so that look-alike spellings count as one. Nothing is kept between calls
 * except the reserved-word lists, which are built on first use.
 */
#include "zavc/account/forms.hpp"

#include <arpa/inet.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "zavc/core/hex.hpp"
#include "zavc/core/text.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::account::forms {
namespace {

constexpr std::string_view k_not_recognised = "Это не похоже ни на ID, ни на ник.";
constexpr std::string_view k_nick_too_short = "Ник — от 3 символов.";
// The kinds of check_nick's hints.
constexpr std::int32_t k_nick_empty = 0, k_nick_fits = 1, k_nick_refused = 2, k_nick_reserved = 3, k_nick_taken = 4;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_latin(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

using sign::device_id::spaced;

// The connect-target parser's answer for an ID: its first rule after
// trimming is the device-ID parser.
std::optional<sign::DeviceId> parse_target_id(std::string_view text) {
  auto id = sign::device_id::parse(text::trim(text));
  if (!id) return std::nullopt;
  return *id;
}

// The fallback code's accepted form: 52 z-base-32 symbols in any case, with
// white space and "-" anywhere, naming a valid Ed25519 key. Mirrors the
// connect-target parser; forms only need to know whether it accepts.
bool is_fallback_code(std::string_view text) {
  std::string kept;
  // decode_one moves i past one character, so start to i covers all of its bytes and a multi-byte
  // character is kept or skipped whole.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t c = text::decode_one(text, i);
    if (text::is_white_space(c) || c == U'-') continue;
    kept.append(text.substr(start, i - start));
  }
  std::string lower = text::to_lower(kept);
  // 52 symbols of 5 bits make 260 bits, just enough for the 256 bits of a 32-byte key. The length
  // is tested after separators are dropped, so a code typed in groups passes.
  if (lower.size() != 52) return false;
  auto bytes = zbase32::decode(lower);
  if (!bytes || bytes->size() != 32) return false;
  sign::Key32 key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  // Not every 32 bytes form a usable public key, so the right length and alphabet alone are not
  // enough.
  return sign::crypto::parse_public_key(key).has_value();
}

bool is_address(std::string_view t) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string s(t);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1 || inet_pton(AF_INET6, s.c_str(), &v6) == 1) return true;
  // Every socket-address form ("1.2.3.4:7844", "[::1]:7844") holds a ":".
  if (t.find(':') != std::string_view::npos) return true;
  return text::ascii_lower(t) == "localhost";
}

// Expects the nick's length in characters as well as its text. The length test must stay first: it
// turns away an empty nick before front() and back() are called.
bool nick_breaks_rules(std::string_view n, std::size_t chars) {
  if (chars < 3 || chars > 20) return true;
  for (char c : n)
    if (!is_latin(c) && !is_digit(c) && c != '_' && c != '.') return true;
  if (!is_latin(n.front())) return true;
  if (n.back() == '.' || n.back() == '_') return true;
  // The four pairs are all the ways two marks can touch, so "a.b_c" passes and "a._b" does not.
  for (std::string_view pair : {"..", "__", "._", "_."})
    if (n.find(pair) != std::string_view::npos) return true;
  return false;
}

// Words in contains are refused anywhere inside a nick, those in equals just as the whole nick.
// That is why "bot" is reserved while "robot" stays free.
struct Reserved {
  std::vector<std::string> contains;
  std::vector<std::string> equals;
};

// The words go through nick_skeleton too, because is_reserved compares skeletons. Skeletons have
// no doubled letters from the input: "supp0rt" becomes "suport". The function-local static is
// built once, even if several threads arrive together.
const Reserved& reserved() {
  static const Reserved r = [] {
    Reserved out;
    for (const char* w : {"admin",    "moderat", "suport",  "helpdesk",   "oficial",   "security", "zavconect",
                          "zavap",    "zavdesk", "zavteam", "techsuport", "verified",  "noreply",  "customerservice",
                          "operator", "sysop",   "police",  "poderzhk",   "podderzhk", "sotrudnik"})
      out.contains.push_back(nick_skeleton(w));
    for (const char* w : {"zav", "mod", "mods", "help", "team", "dev", "devs", "owner", "root", "system", "service",
                          "info", "bot", "zavc", "conect", "staf"})
      out.equals.push_back(nick_skeleton(w));
    return out;
  }();
  return r;
}

bool is_reserved(std::string_view n) {
  std::string s = nick_skeleton(n);
  for (const auto& w : reserved().contains)
    if (s.find(w) != std::string::npos) return true;
  for (const auto& w : reserved().equals)
    if (s == w) return true;
  return false;
}

}  // namespace

FormHint hint(std::int32_t kind, std::string title, std::string detail, bool valid) {
  return FormHint{std::move(title), std::move(detail), kind, valid};
}

FormHint hint_ok(std::int32_t kind, std::string title, std::string detail) {
  return hint(kind, std::move(title), std::move(detail), true);
}

// The kinds returned here are 0 empty, 1 unfinished, 2 ID, 3 address, 4 fallback code, 5 not
// recognised and 6 nick. They are a separate set from check_nick's k_nick_ values, which reuse the
// same small numbers.
FormHint check_contact_input(std::string_view text) {
  std::string_view t = text::trim(text);
  if (t.empty()) return hint(0, "", "ID — 9 цифр, ник — латиница, цифры, «_» и «.»", false);

  // Taken when the text is digits, white space and "-" alone, and every path inside returns.
  // "123-45" gives five digits and so asks for more instead of being called wrong.
  if (auto digits = collapse_spaces(t)) {
    if (digits->size() < 9) return hint(1, "ID…", "ID состоит из 9 цифр.", false);
    if (auto id = parse_target_id(t)) return hint_ok(2, "Это ID", fmt::format("Добавим по ID {}.", spaced(*id)));
    if (digits->size() == 9 && !is_fallback_code(t)) {
      // Nine digits that the ID parser refuses get the parser's own reason; longer runs of digits
      // get the general text below.
      auto err = sign::device_id::parse(t);
      return hint(5, "Не распознано", fmt::format("{}.", err.error().text()), false);
    }
    return hint(5, "Не распознано", std::string(k_not_recognised), false);
  }

  if (t.front() == '@') {
    std::string_view name = t.substr(1);
    auto nick = check_nick(name);
    // A reserved nick still counts as a nick here: the field looks for somebody's existing nick
    // and does not claim one.
    if (nick.kind == k_nick_fits || nick.kind == k_nick_reserved)
      return hint_ok(6, "Это ник", fmt::format("Добавим по нику @{}.", text::ascii_lower(name)));
    // Three or more characters mean that something other than the length is wrong. A lone "@" or
    // "@ab" is treated as still being typed.
    if (text::count_chars(name) > 2) return hint(5, "Не распознано", std::string(k_not_recognised), false);
    return hint(1, "", std::string(k_nick_too_short), false);
  }

  // Must stay ahead of the nick test: "localhost" is all Latin letters and would be read as a
  // nick. The same goes for a fallback code that starts with a letter.
  if (is_address(t)) return hint_ok(3, "Это адрес", fmt::format("Добавим адрес {} — подключаться напрямую.", t));
  if (is_fallback_code(t)) return hint_ok(4, "Это код запасного режима", "Добавим по коду запасного режима.");
  if (looks_like_nick(t)) {
    if (text::count_chars(t) < 3) return hint(1, "", std::string(k_nick_too_short), false);
    return hint_ok(6, "Это ник", fmt::format("Добавим по нику @{}.", text::ascii_lower(t)));
  }
  return hint(5, "Не распознано", std::string(k_not_recognised), false);
}

FormHint check_nick(std::string_view text) {
  std::string_view s = text::trim(text);
  while (!s.empty() && s.front() == '@') s.remove_prefix(1);
  // An empty nick is valid, unlike empty contact input; callers can tell it from a fitting one by
  // its kind.
  if (s.empty()) return hint(k_nick_empty, "", "Латиница, цифры, «_» и «.» — от 3 до 20 символов.", true);
  std::string n = text::ascii_lower(s);
  std::size_t c = text::count_chars(n);
  if (nick_breaks_rules(n, c)) {
    // Length problems are named first: "ab" gets the minimum, 21 characters get the maximum, and
    // "1bob" gets the text about letters and marks.
    std::string detail = c < 3    ? "Ник — от 3 символов."
                         : c > 20 ? "Ник — не длиннее 20 символов."
                                  : "Только латиница, цифры, «_» и «.», начинается с буквы.";
    return hint(k_nick_refused, "Не подходит", std::move(detail), false);
  }
  if (is_reserved(n))
    return hint(k_nick_reserved, "Недоступен", "Похоже на служебный ник — такие закрыты для защиты от мошенников.",
                false);
  return hint_ok(k_nick_fits, "Подходит", fmt::format("По нему вас найдут как @{}.", n));
}

FormHint check_nick(std::string_view text, std::string_view taken) {
  FormHint h = check_nick(text);
  // Being taken matters just for a nick that would otherwise fit, so the other hints pass through
  // unchanged, as they do when no taken nick is given.
  if (h.kind != k_nick_fits || text::trim(taken).empty()) return h;
  std::string_view s = text::trim(text);
  while (!s.empty() && s.front() == '@') s.remove_prefix(1);
  std::string_view t = text::trim(taken);
  while (!t.empty() && t.front() == '@') t.remove_prefix(1);
  // Keys are compared, not spellings: with "bob" taken, "B0b" is refused as well, since both give
  // the key "bob/".
  if (nick_key(text::ascii_lower(s)) != nick_key(text::ascii_lower(t))) return h;
  return hint(k_nick_taken, "Ник занят", "Этот ник (или очень похожий) уже у другого человека — выберите другой.",
              false);
}

std::string nick_key(std::string_view nick) {
  // The skeleton drops the digits that pass for no letter (2, 6, 9); kept
  // after it, "user2" and "user9" stay two nicknames while "bob1" and
  // "bobi" are one.
  std::string key = nick_skeleton(nick) + "/";
  for (char c : nick)
    if (c == '2' || c == '6' || c == '9') key.push_back(c);
  return key;
}

bool reserved_nick(std::string_view text) { return is_reserved(text); }

// Puts an ID into its one display form however it was typed; any other text is just trimmed.
std::string normalize_target(std::string_view text) {
  if (auto id = parse_target_id(text)) return spaced(*id);
  return std::string(text::trim(text));
}

// Returns the bare digits, so "12-3 4" gives "1234". Any other character gives nullopt, and so
// does text with no digit at all, such as "--".
std::optional<std::string> collapse_spaces(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t c = text::decode_one(text, i);
    if (text::is_white_space(c) || c == U'-') continue;
    if (c < U'0' || c > U'9' || i - start != 1) return std::nullopt;
    out += static_cast<char>(c);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string digits_only(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (is_digit(c)) {
      digits += c;
    } else if (c != ' ' && c != '-') {
      // One foreign character cancels the whole clean-up, and the text comes back trimmed but
      // otherwise as typed: "12 34" gives "1234", while "12-a" stays "12-a".
      return std::string(text::trim(text));
    }
  }
  return digits;
}

// Rewrites "123-456-789" as "123 456 789" inside longer text. The length does not change, and
// bytes outside an ID are copied as they are, so UTF-8 text survives.
std::string ids_with_spaces(std::string_view text) {
  auto id_at = [&](std::size_t i) {
    if (i + 11 > text.size()) return false;
    for (std::size_t k = 0; k < 11; ++k) {
      char c = text[i + k];
      if (k == 3 || k == 7 ? c != '-' : !is_digit(c)) return false;
    }
    // A digit on either side means that the match is part of a longer number: in "1123-456-789"
    // nothing is replaced.
    if (i > 0 && is_digit(text[i - 1])) return false;
    if (i + 11 < text.size() && is_digit(text[i + 11])) return false;
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (id_at(i)) {
      std::string id(text.substr(i, 11));
      id[3] = ' ';
      id[7] = ' ';
      out += id;
      i += 11;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Returns just the first character in upper case, or "?" when nothing is left after trimming and
// removing "@".
std::string clean_nick(std::string_view text) {
  std::string_view s = text::trim(text);
  while (!s.empty() && s.front() == '@') s.remove_prefix(1);
  if (s.empty()) return "?";
  std::size_t i = 0;
  text::decode_one(s, i);
  icu::UnicodeString first = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(i)));
  // The root locale keeps the result independent of the user's language; a Turkish locale would
  // turn "i" into a dotted capital. Upper-casing can lengthen the text: "ß" becomes "SS".
  first.toUpper(icu::Locale::getRoot());
  std::string out;
  first.toUTF8String(out);
  return out;
}

// Looser than nick_breaks_rules: it looks at the first letter and the character set, not at the
// length or at where the marks stand.
bool looks_like_nick(std::string_view text) {
  if (text.empty() || !is_latin(text.front())) return false;
  for (char c : text)
    if (!is_latin(c) && !is_digit(c) && c != '.' && c != '_') return false;
  return true;
}

// Folds a nick to the letters it appears to show: "B0bb!" becomes "bobi". The result is for
// comparing, not for display, and can be empty.
std::string nick_skeleton(std::string_view text) {
  std::string mapped;
  for (char raw : text) {
    char c = (raw >= 'A' && raw <= 'Z') ? static_cast<char>(raw - 'A' + 'a') : raw;
    char m = 0;
    switch (c) {
      case '!':
      case '1':
      case '|':
        m = 'i';
        break;
      case '$':
      case '5':
        m = 's';
        break;
      case '0':
        m = 'o';
        break;
      case '3':
        m = 'e';
        break;
      case '4':
      case '@':
        m = 'a';
        break;
      case '7':
        m = 't';
        break;
      case '8':
        m = 'b';
        break;
      default:
        if (c >= 'a' && c <= 'z') m = c;
    }
    // Characters that stand for no letter are skipped before the repeat test, so they do not keep
    // equal letters apart: "a.a" folds to "a".
    if (m == 0) continue;
    if (!mapped.empty() && mapped.back() == m) continue;
    mapped += m;
  }
  // A second pass reads "rn" as "m", so "modern" becomes "modem". It runs on the collapsed text,
  // which lets "rrn" match as well.
  std::string out;
  for (std::size_t i = 0; i < mapped.size(); ++i) {
    if (mapped[i] == 'r' && i + 1 < mapped.size() && mapped[i + 1] == 'n') {
      out += 'm';
      ++i;
    } else {
      out += mapped[i];
    }
  }
  return out;
}

}  // namespace zavc::account::forms
