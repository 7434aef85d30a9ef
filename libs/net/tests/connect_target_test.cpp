// Connect targets: IDs, addresses, fallback codes and the errors for
// everything else; the code's round trip and its strict decoding.
#include <gtest/gtest.h>

#include "zavc/net/connect_target.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net::target {
namespace {

// Checks how free text typed by a user becomes a device ID, an address or a fallback code, and
// which error text the rest gets. One table drives parse over IDs, addresses and near misses. The
// fallback code tests start from freshly generated keys, go through format_fallback_code, and then
// vary or damage the result. The last test covers the step after a connection, where a host's key
// is compared with the one pinned earlier.
sign::DeviceId make_id(std::uint32_t first_eight) {
  return *sign::device_id::check(first_eight * 10 + sign::device_id::damm_digit(first_eight));
}

std::string digits(sign::DeviceId id) { return std::to_string(id.value()); }

TEST(Target, IdsAddressesAndErrors) {
  auto id = make_id(48291305);
  auto d = digits(id);
  // Raises the check digit by one, with 9 wrapping to 0 so that it stays one digit. The first
  // eight digits no longer match it, which makes a typo of the right length.
  auto bad_check = d.substr(0, 8) + std::to_string((d[8] - '0' + 1) % 10);
  struct Case {
    std::string in;
    std::variant<sign::DeviceId, Address, std::string> want;  // string: error text
  };
  const std::string generic = "не похоже ни на ID, ни на адрес, ни на код запасного режима";
  std::vector<Case> cases = {
      {d, id},
      {d.substr(0, 3) + " " + d.substr(3, 3) + " " + d.substr(6), id},
      {d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6), id},
      {d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6), id},
      {"\t" + d + " ", id},
      {bad_check, std::string("Проверьте ID — похоже, опечатка")},
      {"12345", std::string("В ID должно быть 9 цифр")},
      {"1.2.3", std::string("В ID должно быть 9 цифр")},
      {"myhost:7844", std::string("В ID допустимы только цифры")},
      {"my-host", generic},
      {"", generic},
      {"   ", generic},
      {"192.168.1.20", Address{"192.168.1.20"}},
      {"192.168.1.20:7844", Address{"192.168.1.20:7844"}},
      {"::1", Address{"::1"}},
      {"[::1]:7844", Address{"[::1]:7844"}},
      {"[::1]", std::string("В ID допустимы только цифры")},
      {"host.example.com", Address{"host.example.com"}},
      {"host.example.com:7000", Address{"host.example.com:7000"}},
      {"  host.example.com  ", Address{"host.example.com"}},
      {"300.1.2.3", Address{"300.1.2.3"}},
      {"LOCALHOST", Address{"LOCALHOST"}},
      {"localhost:7844", Address{"localhost:7844"}},
      {"LOCALHOST:7844", std::string("В ID допустимы только цифры")},
      {"192.168.1.20:70000", std::string("неверный порт «70000»")},
      {"host.example.com:99999", std::string("неверный порт «99999»")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = parse(c.in);
    if (auto* err = std::get_if<std::string>(&c.want)) {
      // ASSERT leaves the test at once, which is needed because the next line reads the error of a
      // result that must have failed.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), *err);
    } else if (auto* want_id = std::get_if<sign::DeviceId>(&c.want)) {
      ASSERT_TRUE(r) << r.error().full();
      ASSERT_TRUE(std::holds_alternative<sign::DeviceId>(*r));
      EXPECT_EQ(std::get<sign::DeviceId>(*r), *want_id);
    } else {
      ASSERT_TRUE(r) << r.error().full();
      ASSERT_TRUE(std::holds_alternative<Address>(*r));
      EXPECT_EQ(std::get<Address>(*r), std::get<Address>(c.want));
    }
  }
}

TEST(FallbackCode, ATypoIsCalledOneInTheCodeNotInAnId) {
  auto code = format_fallback_code(sign::crypto::generate_device_key()->public_key());
  const std::string typo_note = "код запасного режима не сходится — проверьте, нет ли в нём опечатки";
  // One symbol lost, and one doubled.
  EXPECT_EQ(parse(code.substr(1)).error().text(), typo_note);
  // A code is 64 characters with its spaces, so the input above has 63 and this one 65. Both are
  // still close enough to a code to get the code's error.
  EXPECT_EQ(parse(code.substr(0, 1) + code).error().text(), typo_note);
  // The last symbol holds the check bits: one outside them is refused.
  std::string wrong = code;
  wrong.back() = wrong.back() == 'y' ? 'b' : 'y';
  // The swap does not always break the code. A last 'y' becomes 'b', which sets a bit that must be
  // zero, but a last 'o' becomes 'y', which keeps those bits zero and may give another valid key.
  // In that case there is no error to look at.
  if (!parse_fallback_code(wrong)) {
    EXPECT_EQ(parse(wrong).error().text(), typo_note);
  }
}

TEST(FallbackCode, RoundTripAndAcceptedForms) {
  for (int i = 0; i < 16; ++i) {
    auto key = sign::crypto::generate_device_key()->public_key();
    auto code = format_fallback_code(key);
    // 52 symbols of five bits carry the 256 bits of the key. In groups of four they make 13
    // groups, and the 12 spaces between them bring the length to 64.
    ASSERT_EQ(code.size(), 64u);
    EXPECT_EQ(parse_fallback_code(code), key);
    std::string upper, dashed, lines;
    for (std::size_t j = 0; j < code.size(); ++j) {
      char ch = code[j];
      upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      dashed += ch == ' ' ? '-' : ch;
      // Spaces sit at 4, 9, 14, 19 and so on, so this turns those at 19, 39 and 59 into line
      // breaks: four groups to a line, as in a wrapped message.
      lines += ch == ' ' && j % 20 == 19 ? '\n' : ch;
    }
    EXPECT_EQ(parse_fallback_code(upper), key);
    EXPECT_EQ(parse_fallback_code(dashed), key);
    EXPECT_EQ(parse_fallback_code(lines), key);
    auto target = parse(" " + code + "\n");
    ASSERT_TRUE(target);
    EXPECT_EQ(std::get<Key32>(*target), key);
  }
}

TEST(FallbackCode, StrictDecoding) {
  auto key = sign::crypto::generate_device_key()->public_key();
  std::string code;
  for (char c : format_fallback_code(key))
    if (c != ' ') code += c;
  ASSERT_EQ(code.size(), 52u);
  // The Kelvin sign lower-cases to "k", a symbol of the alphabet.
  auto k_at = code.find('k');
  if (k_at != std::string::npos) {
    // The sign takes three bytes in UTF-8 yet has to count as one symbol. A random code may hold
    // no 'k', and then this check is skipped.
    auto kelvin = code.substr(0, k_at) + "\u212A" + code.substr(k_at + 1);
    EXPECT_EQ(parse_fallback_code(kelvin), key);
  }
  auto last = code.back();
  std::string alphabet = "ybndrfg8ejkmcpqxot1uwisza345h769";
  // A symbol's place in the alphabet is its five-bit value. 52 symbols hold 260 bits, four more
  // than the key, so the last value is 0 or 16 with its low four bits zero. The table sets the
  // lowest of these with | 1 and the highest with | 8.
  auto value = alphabet.find(last);
  struct Case {
    const char* name;
    std::string code;
  };
  std::vector<Case> cases = {
      {"one symbol short", code.substr(0, 51)},
      {"one symbol more", code + "y"},
      {"letter l", code.substr(0, 51) + "l"},
      {"letter v", "v" + code.substr(1)},
      {"digit 0", "0" + code.substr(1)},
      {"digit 2", "2" + code.substr(1)},
      {"low bits set", code.substr(0, 51) + alphabet[value | 1]},
      {"last bit set in low half", code.substr(0, 51) + alphabet[value | 8]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_fallback_code(c.code), std::nullopt);
  }
  // 32 bytes that are no curve point.
  std::optional<Key32> not_point;
  for (int b = 2; b < 256 && !not_point; ++b) {
    Key32 k{};
    k.fill(static_cast<std::uint8_t>(b));
    // In the Ed25519 encoding the top bit of the last byte is the sign of x. Clearing it makes
    // sure that a refusal is about the y coordinate itself.
    k[31] &= 0x7f;
    if (!sign::crypto::parse_public_key(k)) not_point = k;
  }
  ASSERT_TRUE(not_point);
  // Formatting takes any 32 bytes; it is parsing that must notice that they are no usable key.
  EXPECT_EQ(parse_fallback_code(format_fallback_code(*not_point)), std::nullopt);
}

// The first grant pins the host's key, the second shows the same key and passes, and the third
// comes with another key and must fail.
TEST(PinHostKey, ChangedKeyDropsTheGrant) {
  test::TempDir dir;
  KeyPins pins(dir / "known_hosts.txt");
  auto id = make_id(48291305);
  proto::SessionGrant g;
  g.host_id = id.value();
  g.host_key.fill(1);
  EXPECT_TRUE(pairing::pin_host_key(pins, g));
  EXPECT_TRUE(pairing::pin_host_key(pins, g));
  g.host_key.fill(2);
  auto r = pairing::pin_host_key(pins, g);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "у 482-913-05" + std::to_string(id.value() % 10) +
                " другой ключ, чем при прошлых подключениях — возможна подмена. Подключение отменено");
  // This grant has no host ID set, so there is nothing to pin its key under: it passes, and the
  // store still holds the one earlier entry.
  proto::SessionGrant anonymous;
  anonymous.host_key.fill(3);
  EXPECT_TRUE(pairing::pin_host_key(pins, anonymous));
  EXPECT_EQ(pins.snapshot().size(), 1u);
}

}  // namespace
}  // namespace zavc::net::target
