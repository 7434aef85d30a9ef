/*
 * Checks the profile cache against real files: what load accepts, what it sets aside, what save
 * writes, and when a card is due for another fetch. Each test that touches the disk works in its
 * own temporary folder, usually running load, a change through with_mine, with_cards or
 * store_cards, then save, and compares the file or the cache with exact values. Warnings are
 * counted through WarnLog, which has to exist before the call whose messages are wanted. Card age
 * is tested with times passed in or set on a manual clock, so no test waits.
 */
#include "zavc/messenger/profiles.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "test_files.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::messenger::profiles;
using namespace zavc::messenger::test;
namespace fs = std::filesystem;

namespace {

// Collects log output at warning level for as long as it lives. The log writes into text_ through
// a pointer, so the destructor uninstalls it before that string is destroyed.
class WarnLog {
 public:
  WarnLog() { zavc::log::install_for_tests(*zavc::log::Filter::parse("warn"), false, &text_); }
  ~WarnLog() { zavc::log::uninstall_for_tests(); }
  std::size_t count(const std::string& needle) const {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa". The needle must not be empty.
    for (auto at = text_.find(needle); at != std::string::npos; at = text_.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  std::string text_;
};

// A key with its object but no outer braces, so each case wraps it. Cases that need more keys
// inside "mine" cut off the last character, the closing brace, and append their own text and
// brace.
const std::string k_mine = R"("mine":{"nick":"n","name":"Имя","bio":"b","discoverable":true})";

}  // namespace

// One bad field rejects the whole document: the failing cases expect empty own data and no cards,
// never a partial result. Unknown keys are tolerated, repeated keys are not. The ID limit is
// tested from both sides: 4294967295 loads, 4294967296 does not.
TEST(Profiles, LoadingTable) {
  struct Case {
    const char* what;
    std::string file;
    bool loads;  // false: the cache starts empty and the file is set aside
    // The positional initialisers differ in order: Mine ends with discoverable, avatar, staff,
    // while Card has staff, avatar, fetched_ms.
    Mine mine;
    std::vector<Card> cards;
  } cases[] = {
      {"empty object", "{}", true, {}, {}},
      {"white space and any key order",
       " {\n \"cards\" : [ ] ,\n \"mine\":{\"discoverable\":false,\"bio\":\"\",\"name\":\"x\",\"nick\":\"\"} }\n",
       true,
       {"", "x", "", false, "", false},
       {}},
      {"mine defaults", "{" + k_mine + "}", true, {"n", "Имя", "b", true, "", false}, {}},
      {"card with only id", R"({"cards":[{"id":7}]})", true, {}, {{7, "", "", "", false, "", 0}}},
      {"later duplicate wins",
       R"({"cards":[{"id":7,"nick":"a"},{"id":8},{"id":7,"nick":"b","fetched_ms":5}]})",
       true,
       {},
       {{7, "b", "", "", false, "", 5}, {8, "", "", "", false, "", 0}}},
      {"unknown keys skipped",
       "{" + k_mine.substr(0, k_mine.size() - 1) +
           R"(,"x":[1,{"y":null}]},"cards":[{"id":4294967295,"zzz":{},"staff":true,"avatar":"ab"}],"more":1})",
       true,
       {"n", "Имя", "b", true, "", false},
       {{4294967295u, "", "", "", true, "ab", 0}}},
      {"mine without discoverable", R"({"mine":{"nick":"n","name":"","bio":""}})", false, {}, {}},
      {"repeated key", R"({"cards":[],"cards":[]})", false, {}, {}},
      {"text after the document", "{} x", false, {}, {}},
      {"not UTF-8", "{\"mine\":{\"nick\":\"\xff\",\"name\":\"\",\"bio\":\"\",\"discoverable\":true}}", false, {}, {}},
      {"id beyond 32 bits", R"({"cards":[{"id":4294967296}]})", false, {}, {}},
      {"negative fetched_ms", R"({"cards":[{"id":1,"fetched_ms":-1}]})", false, {}, {}},
      {"fractional id", R"({"cards":[{"id":1.5}]})", false, {}, {}},
      {"card without id", R"({"cards":[{"nick":"x"}]})", false, {}, {}},
      {"text where a flag belongs", "{" + k_mine.substr(0, k_mine.size() - 1) + R"(,"staff":"yes"}})", false, {}, {}},
      {"empty file", "", false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zavc::test::TempDir dir;
    put(dir / "profiles.json", c.file);
    WarnLog log;
    auto cache = load(dir.path(), nullptr);
    EXPECT_EQ(mine(*cache), c.mine);
    EXPECT_EQ(cache->snapshot().cards, c.cards);
    // Setting aside is a move, so exactly one of the two names may exist afterwards, and the moved
    // file must keep its bytes.
    EXPECT_EQ(fs::exists(dir / "profiles.json.broken"), !c.loads);
    EXPECT_EQ(fs::exists(dir / "profiles.json"), c.loads);
    EXPECT_EQ(log.count("профили не прочитаны — файл отложен"), c.loads ? 0u : 1u);
    if (!c.loads) {
      EXPECT_EQ(get(dir / "profiles.json.broken"), c.file);
    }
  }
}

// A reader beside the cache's owner sees the cards as saved and never moves
// or rewrites the file, whatever it holds.
TEST(Profiles, ReadCardsLeavesTheFileAlone) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::vector<std::uint32_t> ids;
  } cases[] = {
      {"no file", std::nullopt, {}},
      {"damaged", std::string("{damaged"), {}},
      {"later duplicate wins", std::string(R"({"cards":[{"id":7,"nick":"a"},{"id":8},{"id":7,"nick":"b"}]})"), {7, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zavc::test::TempDir dir;
    if (c.file) put(dir / "profiles.json", *c.file);
    // Unlike load, this must leave a damaged file under its own name. "{damaged" gives no cards
    // here, and the checks below find the same bytes and no backup.
    const Cards cards = read_cards(dir.path());
    std::vector<std::uint32_t> ids;
    for (const auto& [id, card] : cards) ids.push_back(id);
    EXPECT_EQ(ids, c.ids);
    if (cards.contains(7)) {
      EXPECT_EQ(cards.at(7).nick, "b");
    }
    EXPECT_EQ(fs::exists(dir / "profiles.json"), c.file.has_value());
    if (c.file) {
      EXPECT_EQ(get(dir / "profiles.json"), *c.file);
    }
    EXPECT_FALSE(fs::exists(dir / "profiles.json.broken"));
  }
}

TEST(Profiles, MissingFileGivesEmptyCacheSilently) {
  zavc::test::TempDir dir;
  WarnLog log;
  auto cache = load(dir.path(), nullptr);
  EXPECT_EQ(mine(*cache), Mine{});
  EXPECT_FALSE(card(*cache, 7));
  // Both warnings that other tests look for begin with these letters, so a single search rules out
  // either one.
  EXPECT_EQ(log.count("проф"), 0u);
  EXPECT_FALSE(fs::exists(dir / "profiles.json.broken"));
}

TEST(Profiles, SetAsideFileSurvivesTheNextSave) {
  zavc::test::TempDir dir;
  // Valid JSON, but "mine" lacks discoverable, so load refuses it just as it refuses broken text.
  put(dir / "profiles.json", R"({"mine":{"nick":"precious"}})");
  put(dir / "profiles.json.broken", "older");
  WarnLog log;
  auto cache = load(dir.path(), nullptr);
  save(*cache);
  // An earlier backup stays; this one takes the next free number.
  EXPECT_EQ(get(dir / "profiles.json.broken"), "older");
  EXPECT_EQ(get(dir / "profiles.json.broken.1"), R"({"mine":{"nick":"precious"}})");
  // The original name is free after the move, so the save may write there, and the result has to
  // decode.
  EXPECT_TRUE(decode_disk(get(dir / "profiles.json")));
}

// A damaged file that cannot be moved aside (here: no backup name fits in a
// path) is never replaced by a save.
TEST(Profiles, UnmovableDamagedFileIsNotOverwritten) {
  zavc::test::TempDir dir;
  fs::path folder = dir.path();
  // The file's path is to be 4090 characters long, which still fits Linux's limit of 4096
  // including the final zero. Adding ".broken" makes it 4097, so the backup name cannot be used.
  const std::size_t want = 4090 - std::string("/profiles.json").size();
  while (folder.string().size() < want) {
    // One character is kept back for the separator that the append adds. Pieces of at most 200
    // stay below the usual limit of 255 bytes for a single name.
    const std::size_t room = want - folder.string().size() - 1;
    folder /= std::string(std::min<std::size_t>(room, 200), 'd');
  }
  ASSERT_EQ((folder / "profiles.json").string().size(), 4090u);
  fs::create_directories(folder);
  put(folder / "profiles.json", "{damaged");
  WarnLog log;
  auto cache = load(folder, nullptr);
  save(*cache);
  EXPECT_EQ(get(folder / "profiles.json"), "{damaged");
  EXPECT_EQ(log.count("профили не сохранены"), 1u);
}

TEST(Profiles, SaveWritesTheCompactDocument) {
  zavc::test::TempDir dir;
  // Neither folder exists when load runs; a missing folder counts as an empty cache, and the file
  // must still be there after the save.
  const fs::path folder = dir / "new" / "Zavlink";
  auto cache = load(folder, nullptr);
  save(*cache);
  EXPECT_EQ(get(folder / "profiles.json"),
            R"({"mine":{"nick":"","name":"","bio":"","discoverable":false,"avatar":"","staff":false},"cards":[]})");

  cache->with_mine([](Mine& m) { m = {"ник", "Имя", "a\x01\"\\\n\t\x7f/", true, std::string(64, 'f'), true}; });
  cache->with_cards([](Cards& cards) { cards[123] = {123, "x", "y", "z", true, "00", 1'700'000'000'123}; });
  save(*cache);
  EXPECT_EQ(
      get(folder / "profiles.json"),
      "{\"mine\":{\"nick\":\"ник\",\"name\":\"Имя\",\"bio\":\"a\\u0001\\\"\\\\\\n\\t\x7f/\",\"discoverable\":true,"
      "\"avatar\":\"" +
          std::string(64, 'f') +
          "\",\"staff\":true},"
          "\"cards\":[{\"id\":123,\"nick\":\"x\",\"name\":\"y\",\"bio\":\"z\",\"staff\":true,\"avatar\":\"00\","
          "\"fetched_ms\":1700000000123}]}");
  // What was saved loads back the same.
  auto again = load(folder, nullptr);
  EXPECT_EQ(mine(*again), mine(*cache));
  EXPECT_EQ(card(*again, 123), card(*cache, 123));
}

TEST(Profiles, FailedSaveKeepsFileAndLogsOnce) {
  zavc::test::TempDir dir;
  auto cache = load(dir.path(), nullptr);
  // A non-empty folder in the file's place: the final rename fails.
  fs::create_directories(dir / "profiles.json" / "inside");
  WarnLog log;
  save(*cache);
  EXPECT_EQ(log.count("профили не сохранены"), 1u);
  // A failure is not remembered: the second save tries again and adds one more warning, so the
  // count goes from 1 to 2.
  save(*cache);
  EXPECT_EQ(log.count("профили не сохранены"), 2u);
  EXPECT_TRUE(fs::is_directory(dir / "profiles.json" / "inside"));
  EXPECT_EQ(mine(*cache), Mine{});
}

TEST(Profiles, StoreCardsMarksCardsDue) {
  zavc::test::TempDir dir;
  int changes = 0;
  auto cache = load(dir.path(), [&] { ++changes; });
  cache->with_cards([](Cards& cards) { cards[5] = {5, "old", "", "", false, "aa", 1'700'000'000'000}; });

  zavc::proto::Profile with_photo;
  with_photo.set_device_id(5);
  with_photo.set_nick("new");
  with_photo.set_name("Имя");
  with_photo.set_bio("о себе");
  with_photo.set_staff(true);
  // The length is given because the hash starts with a zero byte, at which a plain literal would
  // end. The four bytes become the lowercase hex "0001abff".
  with_photo.set_avatar_sha256(std::string("\x00\x01\xab\xff", 4));
  zavc::proto::Profile without;
  without.set_device_id(6);
  store_cards(*cache, std::vector{with_photo, without});

  // The stored card replaces the old one entirely, and its fetch time drops from 1,700,000,000,000
  // to 0. That makes it due at once, so the next refresh can fetch the picture its new hash names.
  EXPECT_EQ(card(*cache, 5), (Card{5, "new", "Имя", "о себе", true, "0001abff", 0}));
  EXPECT_EQ(card(*cache, 6), (Card{6, "", "", "", false, "", 0}));
  EXPECT_TRUE(is_due(card(*cache, 5), 1'700'000'000'000, k_card_max_age_ms));
  EXPECT_FALSE(fs::exists(dir / "profiles.json"));  // storing does not save
  // Storing does not call the change callback either; whoever stores cards has to call
  // notify_changed.
  EXPECT_EQ(changes, 0);
  cache->notify_changed();
  EXPECT_EQ(changes, 1);
}

TEST(Profiles, CardAgeWithInjectedClock) {
  zavc::test::TempDir dir;
  const std::int64_t t0 = 1'700'000'000'000;
  zavc::core::ManualClock clock{zavc::core::WallTime(std::chrono::milliseconds(t0))};
  auto cache = load(dir.path(), nullptr);
  cache->with_cards([&](Cards& cards) {
    cards[1] = {1, "", "", "", false, "", static_cast<std::uint64_t>(t0)};
    cards[2] = {2, "", "", "", false, "", static_cast<std::uint64_t>(t0 - 20'000)};
    cards[3] = {3, "", "", "", false, "", static_cast<std::uint64_t>(t0 + 60'000)};  // fetched "in the future"
  });
  // Unsorted and with repeats, while the results are ascending and list each ID once. ID 9 has no
  // card, so it is due at every step.
  const std::vector<std::uint32_t> ids{3, 9, 2, 1, 9, 2};

  // Card 3 lies 60,000 ms ahead of the clock and must count as fresh; a plain unsigned subtraction
  // would wrap to a huge age.
  EXPECT_EQ(due_ids(*cache, ids, k_card_max_age_ms, clock), (std::vector<std::uint32_t>{9}));
  clock.set_wall(zavc::core::WallTime(std::chrono::milliseconds(t0 + 10'000)));
  EXPECT_EQ(due_ids(*cache, ids, k_open_chat_card_max_age_ms, clock), (std::vector<std::uint32_t>{9}));  // 30,000 old
  clock.set_wall(zavc::core::WallTime(std::chrono::milliseconds(t0 + 10'001)));
  // A card is due only when its age exceeds the limit: card 2 is now 30,001 ms old, one past the
  // limit, while card 1 is 10,001.
  EXPECT_EQ(due_ids(*cache, ids, k_open_chat_card_max_age_ms, clock), (std::vector<std::uint32_t>{2, 9}));
  clock.set_wall(zavc::core::WallTime(std::chrono::milliseconds(t0 + 600'000)));
  EXPECT_EQ(due_ids(*cache, ids, k_card_max_age_ms, clock), (std::vector<std::uint32_t>{2, 9}));
  clock.set_wall(zavc::core::WallTime(std::chrono::milliseconds(t0 + 600'001)));
  // Card 1 passes the longer limit of 600,000 by one millisecond. Card 3 is 540,001 old and still
  // fresh.
  EXPECT_EQ(due_ids(*cache, ids, k_card_max_age_ms, clock), (std::vector<std::uint32_t>{1, 2, 9}));

  // A clock before 1970 counts as 0: a card fetched never is not older than that.
  EXPECT_FALSE(is_due(Card{}, -5'000, 0));
  EXPECT_TRUE(is_due(std::nullopt, -5'000, k_card_max_age_ms));
}

TEST(Profiles, FormatIdAndAvatarPath) {
  const std::uint32_t id = id_from(48291305);
  const std::uint32_t zeros = id_from(10000300);
  // The last digit is computed from the first eight, so the expected text takes it from the ID
  // itself. Grouping is three, three and three digits.
  EXPECT_EQ(format_id(id), "482 913 05" + std::to_string(id % 10));
  EXPECT_EQ(format_id(zeros), "100 003 00" + std::to_string(zeros % 10));
  // Changes the last digit alone: 9 goes down and the others go up, so nothing carries into the
  // first eight. With a last digit that does not match, the number is printed without grouping.
  const std::uint32_t wrong = id % 10 == 9 ? id - 1 : id + 1;
  EXPECT_EQ(format_id(wrong), std::to_string(wrong));
  EXPECT_EQ(format_id(12345), "12345");
  EXPECT_EQ(format_id(0), "0");

  EXPECT_EQ(avatar_path("/data", id), fs::path("/data/avatars/" + std::to_string(id) + ".jpg"));
  // The path does not depend on a matching last digit: 42 gets a file name as well, and no ID
  // means the user's own picture.
  EXPECT_EQ(avatar_path("/data", 42), fs::path("/data/avatars/42.jpg"));
  EXPECT_EQ(avatar_path("/data", std::nullopt), fs::path("/data/avatars/me.jpg"));
}
