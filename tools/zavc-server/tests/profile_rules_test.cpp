// What the server accepts in a profile: nicknames, reserved names, texts and
// avatar pictures.
#include <gtest/gtest.h>

#include "profile/profile_rules.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/wire/jpeg.hpp"

namespace zavc::server::profile {
namespace {

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ProfileRules, Nicknames) {
  struct Case {
    std::string nick;
    NickVerdict verdict;
  };
  const std::vector<Case> cases{
      {"", NickVerdict::Empty},
      {"alice", NickVerdict::Fits},
      {"Alice.B_2", NickVerdict::Fits},  // letter case is the client's to fold
      {"abc", NickVerdict::Fits},
      {repeat("a", 20), NickVerdict::Fits},
      {"ab", NickVerdict::Invalid},
      {repeat("a", 21), NickVerdict::Invalid},
      {"1abc", NickVerdict::Invalid},
      {"abc.", NickVerdict::Invalid},
      {"a..b", NickVerdict::Invalid},
      {"a._b", NickVerdict::Invalid},
      {"вася", NickVerdict::Invalid},
      // The form check would trim these; sent as they are, they break the rules.
      {" alice", NickVerdict::Invalid},
      {"@alice", NickVerdict::Invalid},
      {"alice\n", NickVerdict::Invalid},
      {"zav_support", NickVerdict::Reserved},
      {"adm1n", NickVerdict::Reserved},
      {"the_admin", NickVerdict::Reserved},
      {"rnod", NickVerdict::Reserved},
      {"model", NickVerdict::Fits},
  };
  for (const auto& c : cases) EXPECT_EQ(check_nick(c.nick), c.verdict) << "«" << c.nick << "»";
}

TEST(ProfileRules, LookAlikeNicknamesShareAKey) {
  using account::forms::nick_key;
  EXPECT_EQ(nick_form("Alice.B"), "alice.b");
  EXPECT_EQ(nick_key("bob1"), nick_key("bobi"));
  EXPECT_EQ(nick_key("b.o.b"), nick_key("bob"));
  EXPECT_EQ(nick_key("boob"), nick_key("bob"));
  EXPECT_EQ(nick_key("rnax"), nick_key("max"));
  EXPECT_NE(nick_key("bob"), nick_key("rob"));
  // Digits that look like no letter still tell nicknames apart.
  EXPECT_NE(nick_key("user2"), nick_key("user9"));
  EXPECT_NE(nick_key("user2"), nick_key("user"));
}

TEST(ProfileRules, ReservedDisplayNames) {
  struct Case {
    std::string name;
    bool reserved;
  };
  const std::vector<Case> cases{
      {"Поддержка Zavlink", true},
      {"Служба поддержки", true},
      {"пoддeржкa", true},  // Latin o, e, a among Cyrillic letters
      {"Администратор", true},
      {"Модератор чата", true},
      {"Сотрудник", true},
      {"Admin Ivan", true},
      {"аdmin", true},  // Cyrillic а
      {"ZAV team", true},
      {"Z.A.V", true},
      {"Bot", true},
      {"", false},
      {"Иван Петров", false},
      {"Anna Smith", false},
      {"Мария 🌸", false},
      {"Заводной апельсин", false},  // the brand is Latin; Cyrillic words keep their own
  };
  for (const auto& c : cases) EXPECT_EQ(name_reserved(c.name), c.reserved) << "«" << c.name << "»";
}

TEST(ProfileRules, TextLimitsAndInvisibleCharacters) {
  EXPECT_TRUE(name_acceptable(""));
  EXPECT_TRUE(name_acceptable(repeat("я", 32)));
  EXPECT_FALSE(name_acceptable(repeat("я", 33)));
  EXPECT_TRUE(name_acceptable("Мария 🌸"));
  for (std::string bad : {"a\u200Bb", "a\u202Eb", "\u3164", "a\tb", "a\nb", "a\u2028b", "a\u00ADb", "\xFF\xFE"})
    EXPECT_FALSE(name_acceptable(bad)) << bad;

  EXPECT_TRUE(bio_acceptable(repeat("ж", 300)));
  EXPECT_FALSE(bio_acceptable(repeat("ж", 301)));
  EXPECT_TRUE(bio_acceptable("1\n2\n3\n4\n5\n6"));
  EXPECT_FALSE(bio_acceptable("1\n2\n3\n4\n5\n6\n7"));
  EXPECT_FALSE(bio_acceptable("a\r\nb"));
  EXPECT_FALSE(bio_acceptable("a\u200Db"));
  // Line feeds count as characters towards the limit.
  EXPECT_FALSE(bio_acceptable(repeat("ж", 298) + "\n\n\n"));
}

std::vector<std::uint8_t> jpeg(std::uint16_t w, std::uint16_t h, std::uint8_t quality = 80) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 % 251);
  return *wire::encode_jpeg(rgba, w, h, quality);
}

TEST(ProfileRules, AvatarPictures) {
  auto ok = jpeg(64, 64);
  EXPECT_TRUE(avatar_acceptable(ok));
  EXPECT_TRUE(avatar_acceptable(jpeg(16, 16)));
  EXPECT_TRUE(avatar_acceptable(jpeg(128, 128, 40)));
  EXPECT_FALSE(avatar_acceptable(jpeg(15, 15)));
  EXPECT_FALSE(avatar_acceptable(jpeg(129, 64)));
  EXPECT_FALSE(avatar_acceptable({}));
  EXPECT_FALSE(avatar_acceptable(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  // A header that reads with the picture data cut off.
  EXPECT_FALSE(avatar_acceptable(std::span(ok).first(ok.size() / 3)));

  // The size limit counts the bytes as sent: trailing bytes after the end
  // marker still count.
  ASSERT_LT(ok.size(), k_max_avatar_bytes);
  auto padded = ok;
  padded.resize(k_max_avatar_bytes, 0);
  EXPECT_TRUE(avatar_acceptable(padded));
  padded.push_back(0);
  EXPECT_FALSE(avatar_acceptable(padded));
}

}  // namespace
}  // namespace zavc::server::profile
