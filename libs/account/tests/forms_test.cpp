/*
 * Checks the form helpers that classify typed text as a device id, an address, a nickname or a
 * fallback code, and that judge a nickname someone wants to take. Most tests are tables of input
 * and expected kind, with the user-visible wording compared exactly, so a change of text must be
 * made here as well. Valid ids and codes are computed by small builders rather than written out,
 * which keeps their check digits and padding right.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "zavc/account/forms.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/device_id.hpp"

using namespace zavc;
using namespace zavc::account::forms;

namespace {

// Nine digits with a good check digit, and the same with a wrong one.
std::string good_id() { return fmt::format("48291305{}", sign::device_id::damm_digit(48291305)); }
// Adding one modulo ten gives a digit that always differs from the right one: 3 becomes 4, and 9
// becomes 0.
std::string bad_id() { return fmt::format("48291305{}", (sign::device_id::damm_digit(48291305) + 1) % 10); }
std::string hyphened(const std::string& d) { return d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6); }
// Groups of three separated by spaces are the display form, while the hyphened form serves as
// input.
std::string spaced(const std::string& d) { return d.substr(0, 3) + " " + d.substr(3, 3) + " " + d.substr(6); }

// The written fallback code of a device key: 13 groups of 4 z-base-32 symbols.
std::string fallback_code() {
  std::array<std::uint8_t, 32> seed;
  seed.fill(9);
  auto key = sign::DeviceKey::from_seed(seed).public_key();
  static constexpr char alphabet[] = "ybndrfg8ejkmcpqxot1uwisza345h769";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : key) {
    // At most four bits are waiting when a byte arrives, so no more than twelve matter at a time.
    // Older bits shift off the top of the 32-bit buffer without harm.
    acc = acc << 8 | b;
    bits += 8;
    while (bits >= 5) {
      out += alphabet[(acc >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  // 32 bytes are 256 bits: 51 full symbols use 255, and the last bit is shifted up by four to fill
  // symbol 52. That makes 13 groups of four.
  out += alphabet[(acc << (5 - bits)) & 31];
  std::string grouped;
  // The space goes before each group but the first, so the code has none at its end.
  for (std::size_t i = 0; i < out.size(); i += 4) grouped += (i ? " " : "") + out.substr(i, 4);
  return grouped;
}

}  // namespace

TEST(Forms, ContactInputKinds) {
  const std::string generic = "Это не похоже ни на ID, ни на ник.";
  // Kinds as the table uses them: 0 nothing typed, 1 not finished yet, 2 id, 3 address, 4 fallback
  // code, 5 not recognised, 6 nickname. A port settles doubtful names: pc.local:7844 is an
  // address, while pc.local alone is a nickname. @admin is accepted here, though check_nick
  // refuses it to someone choosing a name.
  struct Case {
    std::string input;
    int kind;
    std::string title;
    std::string detail;
  } cases[] = {
      {"", 0, "", "ID — 9 цифр, ник — латиница, цифры, «_» и «.»"},
      {" \t ", 0, "", "ID — 9 цифр, ник — латиница, цифры, «_» и «.»"},
      {" " + hyphened(good_id()) + " ", 2, "Это ID", "Добавим по ID " + spaced(good_id()) + "."},
      {"12345", 1, "ID…", "ID состоит из 9 цифр."},
      {bad_id(), 5, "Не распознано", "Проверьте ID — похоже, опечатка."},
      {"123 456\t789", 5, "Не распознано", "В ID допустимы только цифры."},
      {"1234567890", 5, "Не распознано", generic},
      {"@Alice", 6, "Это ник", "Добавим по нику @alice."},
      {"@admin", 6, "Это ник", "Добавим по нику @admin."},
      {"@ab", 1, "", "Ник — от 3 символов."},
      {"@", 1, "", "Ник — от 3 символов."},
      {"@a..b", 5, "Не распознано", generic},
      {"localhost", 3, "Это адрес", "Добавим адрес localhost — подключаться напрямую."},
      {"LOCALHOST", 3, "Это адрес", "Добавим адрес LOCALHOST — подключаться напрямую."},
      {"10.0.0.5", 3, "Это адрес", "Добавим адрес 10.0.0.5 — подключаться напрямую."},
      {"[::1]:7844", 3, "Это адрес", "Добавим адрес [::1]:7844 — подключаться напрямую."},
      {"pc.local:7844", 3, "Это адрес", "Добавим адрес pc.local:7844 — подключаться напрямую."},
      {"pc.local", 6, "Это ник", "Добавим по нику @pc.local."},
      {"Bob.Smith", 6, "Это ник", "Добавим по нику @bob.smith."},
      {"ab", 1, "", "Ник — от 3 символов."},
      {"Вася", 5, "Не распознано", generic},
      {fallback_code(), 4, "Это код запасного режима", "Добавим по коду запасного режима."},
  };
  for (const auto& c : cases) {
    auto h = check_contact_input(c.input);
    EXPECT_EQ(h.kind, c.kind) << c.input;
    EXPECT_EQ(h.title, c.title) << c.input;
    EXPECT_EQ(h.detail, c.detail) << c.input;
    // Valid means the input can be added as it stands, so unfinished input is as invalid as
    // unrecognised input.
    EXPECT_EQ(h.valid, c.kind == 2 || c.kind == 3 || c.kind == 4 || c.kind == 6) << c.input;
  }
  // A code with its last symbol's low bits set is no code.
  std::string broken = fallback_code();
  // The last symbol carries one key bit above four zero bits, so it can be "y" (0) or "o" (16).
  // "n" is 2, which sets one of the bits that must be zero.
  broken.back() = broken.back() == 'n' ? 'y' : 'n';
  EXPECT_NE(check_contact_input(broken).kind, 4);
}

TEST(Forms, NickRules) {
  const std::string rules = "Только латиница, цифры, «_» и «.», начинается с буквы.";
  const std::string reserved = "Похоже на служебный ник — такие закрыты для защиты от мошенников.";
  // Kinds here: 0 empty, 1 fine, 2 breaks a rule, 3 reserved. Reserved names are caught through
  // digits, separators and repeated letters, as in adm1n, a.d.m.i.n and suppport2. A reserved word
  // as a mere beginning does not count, so model and zavcx pass.
  struct Case {
    std::string nick;
    int kind;
    std::string detail;
  } cases[] = {
      {"  ", 0, "Латиница, цифры, «_» и «.» — от 3 до 20 символов."},
      {"ab", 2, "Ник — от 3 символов."},
      {std::string(21, 'a'), 2, "Ник — не длиннее 20 символов."},
      {"1abc", 2, rules},
      {"abc.", 2, rules},
      {"abc_", 2, rules},
      {"a__b", 2, rules},
      {"a._b", 2, rules},
      {"a..b", 2, rules},
      {"Вася", 2, rules},
      {"@@Bob", 1, "По нему вас найдут как @bob."},
      {"model", 1, "По нему вас найдут как @model."},
      {"mod", 3, reserved},
      {"the_admin", 3, reserved},
      {"adm1n", 3, reserved},
      {"a.d.m.i.n", 3, reserved},
      {"rnod", 3, reserved},
      {"Root", 3, reserved},
      {"suppport2", 3, reserved},
      {"podderzhka", 3, reserved},
      {"poderzhka", 3, reserved},
      {"z4v_team", 3, reserved},
      {"zavc", 3, reserved},
      {"zavcx", 1, "По нему вас найдут как @zavcx."},
  };
  for (const auto& c : cases) {
    auto h = check_nick(c.nick);
    EXPECT_EQ(h.kind, c.kind) << c.nick;
    EXPECT_EQ(h.detail, c.detail) << c.nick;
    // An empty field counts as valid too, even though it names nobody.
    EXPECT_EQ(h.valid, c.kind <= 1) << c.nick;
  }
  EXPECT_EQ(check_nick("ab").title, "Не подходит");
  EXPECT_EQ(check_nick("mod").title, "Недоступен");
  EXPECT_EQ(check_nick("bob").title, "Подходит");
}

// Once the server has said a nickname is another's, the field says so for
// it and every look-alike the server would refuse as well.
TEST(Forms, NickTakenOnTheServer) {
  // Kind 4 means taken. Look-alikes match because the dot in a.lice drops out and the 1 in al1ce
  // reads as "i", but alice2 remains a different name. The other checks come first: ab stays too
  // short and admin stays reserved even when the same text is given as taken.
  struct Case {
    const char* text;
    const char* taken;
    std::int32_t kind;
  } cases[] = {
      {"alice", "alice", 4},  {" @Alice", "alice", 4}, {"a.lice", "alice", 4}, {"al1ce", "alice", 4},
      {"alice2", "alice", 1}, {"bob", "alice", 1},     {"alice", "", 1},       {"ab", "ab", 2},
      {"admin", "admin", 3},  {"", "alice", 0},
  };
  for (const auto& c : cases) {
    auto h = check_nick(c.text, c.taken);
    EXPECT_EQ(h.kind, c.kind) << c.text << " / " << c.taken;
    EXPECT_EQ(h.valid, c.kind <= 1) << c.text << " / " << c.taken;
  }
  EXPECT_EQ(check_nick("alice", "alice").title, "Ник занят");
}

TEST(Forms, Skeleton) {
  // Look-alike symbols become letters, separators and non-ASCII letters vanish, repeats shrink to
  // one, and "rn" becomes "m". The order shows in two cases: "rrn" shrinks to "rn" and then gives
  // "m", whereas "rnrn" has no repeats and gives "mm", which is not shrunk again.
  struct Case {
    const char* text;
    const char* skeleton;
  } cases[] = {
      {"adm1n", "admin"}, {"the_admin", "theadmin"},
      {"4DM!N", "admin"}, {"$y$0p", "sysop"},
      {"rnod", "mod"},    {"rnrn", "mm"},
      {"rrn", "m"},       {"ppp-o", "po"},
      {"ëabc", "abc"},    {"7e8|3", "tebie"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nick_skeleton(c.text), c.skeleton) << c.text;
}

TEST(Forms, DisplayForms) {
  const std::string id = good_id();
  EXPECT_EQ(normalize_target(" " + hyphened(id) + "\n"), spaced(id));
  EXPECT_EQ(normalize_target(" pc.local:7844 "), "pc.local:7844");
  // An id with a wrong check digit is left ungrouped, so it is not shown as if it were a real one.
  EXPECT_EQ(normalize_target(bad_id()), bad_id());

  // Spaces, hyphens and the no-break space are dropped. Anything else, or no digit at all, gives
  // no value.
  EXPECT_EQ(collapse_spaces(" 482 913-053\u00a0"), "482913053");
  EXPECT_EQ(collapse_spaces("12a"), std::nullopt);
  EXPECT_EQ(collapse_spaces(" - -"), std::nullopt);
  EXPECT_EQ(collapse_spaces("\uff11"), std::nullopt);  // a full-width digit is no digit

  EXPECT_EQ(digits_only("482-913 053"), "482913053");
  // Unlike collapse_spaces, this keeps the no-break space and trims just the ends.
  EXPECT_EQ(digits_only(" 482\u00a0913 "), "482\u00a0913");
  EXPECT_EQ(digits_only(""), "");

  const std::string h = hyphened(id);
  EXPECT_EQ(ids_with_spaces("ID " + h + "."), "ID " + spaced(id) + ".");
  EXPECT_EQ(ids_with_spaces(h), spaced(id));
  // A digit touching either end means that the nine digits belong to a longer number, so the text
  // is left alone. Quotes and full stops beside an id do not prevent the change.
  EXPECT_EQ(ids_with_spaces("ID " + h + "7"), "ID " + h + "7");
  EXPECT_EQ(ids_with_spaces("1" + h), "1" + h);
  EXPECT_EQ(ids_with_spaces("«" + h + "» и " + h), "«" + spaced(id) + "» и " + spaced(id));
  EXPECT_EQ(ids_with_spaces("12-345-678"), "12-345-678");

  // The result is the upper-case initial after spaces and "@" are stripped. It may be longer than
  // one letter, since "ß" becomes "SS", and it is "?" when nothing remains.
  EXPECT_EQ(clean_nick("@@bob"), "B");
  EXPECT_EQ(clean_nick("  ßtraße"), "SS");
  EXPECT_EQ(clean_nick("яна"), "Я");
  EXPECT_EQ(clean_nick(""), "?");
  EXPECT_EQ(clean_nick(" @@ "), "?");

  EXPECT_TRUE(looks_like_nick("a.b_1"));
  EXPECT_FALSE(looks_like_nick("1ab"));
  EXPECT_FALSE(looks_like_nick("a-b"));
}

TEST(FormHint, MadeFromTexts) {
  // The functions take the kind first, while FormHint holds it third, after the two texts. hint_ok
  // sets valid to true, and hint takes it as its last argument.
  EXPECT_EQ(hint_ok(2, "Это ID", ""), (FormHint{"Это ID", "", 2, true}));
  EXPECT_EQ(hint(5, "Не распознано", "Проверьте ввод", false), (FormHint{"Не распознано", "Проверьте ввод", 5, false}));
}
