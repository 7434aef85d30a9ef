// Form checks: pure text functions the windows call as the user types. They
// classify an add-contact entry, judge a nickname, bring IDs into their
// display forms and pick an avatar's initial. None keeps state or fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zavc::account::forms {

// What a form shows under a field.
struct FormHint {
  std::string title;
  std::string detail;
  std::int32_t kind = 0;
  bool valid = false;
  bool operator==(const FormHint&) const = default;
};

FormHint hint(std::int32_t kind, std::string title, std::string detail, bool valid);
FormHint hint_ok(std::int32_t kind, std::string title, std::string detail);

// Kinds: 0 empty, 1 too short, 2 ID, 3 address, 4 fallback code,
// 5 not recognised, 6 username; 2, 3, 4 and 6 are valid.
FormHint check_contact_input(std::string_view text);
// Kinds: 0 empty (valid), 1 fits, 2 refused by the rules, 3 reserved,
// 4 taken (only the overload below).
FormHint check_nick(std::string_view text);
// As above, once the server has refused `taken` as another's nickname: that
// nickname and its look-alikes (nick_key) are "Ник занят".
FormHint check_nick(std::string_view text, std::string_view taken);

// An ID as "482 913 053"; any other target trimmed.
std::string normalize_target(std::string_view text);
// The digits of a typed ID with white space and "-" removed; nothing when
// anything else is left or nothing at all.
std::optional<std::string> collapse_spaces(std::string_view text);
// For the clipboard: the digits alone when the text has only digits, spaces
// and "-"; otherwise the trimmed text.
std::string digits_only(std::string_view text);
// Every free-standing "ddd-ddd-ddd" becomes "ddd ddd ddd".
std::string ids_with_spaces(std::string_view text);
// The first character after spaces and "@", upper-cased ("ß" gives "SS"); "?" when none.
std::string clean_nick(std::string_view text);
// A Latin letter first, then Latin letters, digits, "." and "_".
bool looks_like_nick(std::string_view text);
// Lower case, look-alikes mapped (1 → i, 0 → o, …), other characters dropped,
// runs collapsed, "rn" read as "m".
std::string nick_skeleton(std::string_view text);
// The key look-alike nicknames share ("bob1" and "bobi", "b.o.b" and "bob"):
// the server gives each key to one device.
std::string nick_key(std::string_view nick);
// The reserved-word rule of check_nick alone, on any text's skeleton: it
// holds a word of the contains-list or equals a word of the equals-list.
bool reserved_nick(std::string_view text);

}  // namespace zavc::account::forms
