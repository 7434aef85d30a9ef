/*
 * Pins down how chats are read, saved and changed. The loading tests write files into a temporary
 * folder, call store::load and then look at the returned data, the log and what is left on disk,
 * since an unreadable file is renamed and not deleted. The JSON tests work on text without files,
 * and the rest change chats in memory. A log capture must be made before the load it watches,
 * because it collects only while it lives.
 */
#include "zavc/messenger/store.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_files.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::messenger;
using namespace zavc::messenger::test;
namespace fs = std::filesystem;

namespace {

struct LogCapture : LogLines {
  LogCapture() : LogLines("warn") {}
};

const std::string k_msg = R"({"id":"aa","from":1,"at_ms":5,"text":"t"})";

// Wraps the inside of one chat object; the caller closes the messages array itself, as in base +
// k_msg + "]".
std::string chat_with(const std::string& fields) { return R"({"chats":[{)" + fields + R"(}],"blocked":[]})"; }

Msg msg(std::string id, std::uint64_t at = 0, bool system = false) {
  Msg m;
  m.id = std::move(id);
  m.at_ms = at;
  m.system = system;
  return m;
}

}  // namespace

TEST(Store, LoadTable) {
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nothing: no file
    bool readable;
    const char* warning;  // expected log text, or empty
  };
  const std::string base = R"("id":"p:1","members":[1],"messages":[)";
  // A missing file is a fresh start, but an empty one counts as damaged. One bad message here
  // makes the whole file unreadable, while unknown keys and a null voice are let through.
  // 4294967296 is 2^32, one above what 32 bits hold, and must be refused, not wrapped to 0.
  const Case cases[] = {
      {"no file", std::nullopt, true, ""},
      {"empty file", "", false, "чаты не раскрылись — файл отложен"},
      {"sealed marker", "ZLDP1\nxxxx", false, "чаты не прочитаны — файл отложен"},
      {"defaults", chat_with(base + k_msg + "]"), true, ""},
      {"chat without id", chat_with(R"("members":[1],"messages":[])"), false, "чаты не раскрылись"},
      {"chat without members", chat_with(R"("id":"p:1","messages":[])"), false, "чаты не раскрылись"},
      {"chat without messages", chat_with(R"("id":"p:1","members":[1])"), false, "чаты не раскрылись"},
      {"message without text", chat_with(base + R"({"id":"a","from":1,"at_ms":5}])"), false, "не раскрылись"},
      {"message without from", chat_with(base + R"({"id":"a","text":"t","at_ms":5}])"), false, "не раскрылись"},
      {"state in lower case", chat_with(base + R"({"id":"a","from":1,"at_ms":5,"text":"t","state":"sent"}])"), false,
       "не раскрылись"},
      {"negative number", chat_with(base + R"({"id":"a","from":-1,"at_ms":5,"text":"t"}])"), false, "не раскрылись"},
      {"from beyond 32 bits", chat_with(base + R"({"id":"a","from":4294967296,"at_ms":5,"text":"t"}])"), false,
       "не раскрылись"},
      {"fraction", chat_with(base + R"({"id":"a","from":1.5,"at_ms":5,"text":"t"}])"), false, "не раскрылись"},
      {"duplicate key", R"({"chats":[],"chats":[],"blocked":[]})", false, "не раскрылись"},
      {"trailing text", R"({"chats":[],"blocked":[]} x)", false, "не раскрылись"},
      {"voice null and unknown keys",
       chat_with(base + R"({"id":"a","from":1,"at_ms":5,"text":"t","voice":null,"x":1}])"), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zavc::test::TempDir dir;
    if (c.file) put(dir.path() / "messages.json", *c.file);
    LogCapture log;
    auto loaded = store::load(dir.path());
    EXPECT_EQ(fs::exists(dir.path() / "messages.json.broken"), !c.readable);
    // Saving stays allowed even after a damaged file, because its bytes now sit under the .broken
    // name, where a new save does not replace them.
    EXPECT_FALSE(loaded.store_write_blocked);
    if (*c.warning) {
      EXPECT_NE(log.text().find(c.warning), std::string::npos) << log.text();
      EXPECT_TRUE(loaded.store.chats.empty());
    } else {
      EXPECT_EQ(log.text(), "");
    }
  }
}

TEST(Store, DefaultsOfMissingFields) {
  auto s = store::from_json(chat_with(R"("id":"p:1","members":[1],"messages":[)" + k_msg + "]"));
  ASSERT_TRUE(s);
  ASSERT_EQ(s->chats.size(), 1u);
  const Chat& c = s->chats[0];
  EXPECT_EQ(c.title, "");
  EXPECT_EQ(c.owner, 0u);
  EXPECT_EQ(c.version, 0u);
  EXPECT_EQ(c.unread, 0u);
  EXPECT_FALSE(c.request || c.left);
  EXPECT_EQ(c.updated_ms, 0u);
  // A missing state reads as Pending, whereas a state that is present but misspelled fails the
  // load, as the lower-case row above shows.
  EXPECT_EQ(c.messages[0].state, MsgState::Pending);
  EXPECT_FALSE(c.messages[0].voice);
}

TEST(Store, EarlierBackupsAreKept) {
  zavc::test::TempDir dir;
  put(dir.path() / "messages.json.broken", "first");
  put(dir.path() / "messages.json.broken.1", "second");
  put(dir.path() / "messages.json", "third");
  store::load(dir.path());
  EXPECT_EQ(get(dir.path() / "messages.json.broken"), "first");
  EXPECT_EQ(get(dir.path() / "messages.json.broken.1"), "second");
  // The first free name is taken: .broken and .broken.1 exist, so this file becomes .broken.2 and
  // no earlier backup is overwritten.
  EXPECT_EQ(get(dir.path() / "messages.json.broken.2"), "third");
  EXPECT_FALSE(fs::exists(dir.path() / "messages.json"));
}

TEST(Store, DamagedOutboxIsSetAsideAndLogged) {
  zavc::test::TempDir dir;
  put(dir.path() / "messages-outbox.json", R"([{"to":1}])");
  LogCapture log;
  auto loaded = store::load(dir.path());
  EXPECT_TRUE(loaded.outbox.empty());
  EXPECT_EQ(get(dir.path() / "messages-outbox.json.broken"), R"([{"to":1}])");
  EXPECT_NE(log.text().find("очередь сообщений не прочитана — файл отложен"), std::string::npos);
}

// Compares the text byte for byte, so key order, number form and state names are all part of the
// saved format. The first message shows that voice and edited are written only when set; its other
// keys are written even when empty or false.
TEST(Store, ExactSavedShape) {
  Store s;
  EXPECT_EQ(store::to_json(s), R"({"chats":[],"blocked":[]})");
  EXPECT_EQ(store::outbox_to_json({}), "[]");
  Chat c;
  c.id = "p:1";
  c.members = {1};
  Msg m = msg("ab", 7);
  m.from = 1;
  m.text = "при\"вет";
  c.messages.push_back(m);
  m.id = "cd";
  m.voice = Voice{"x.opus", 1500, {0, 255}};
  m.edited = true;
  m.state = MsgState::Failed;
  c.messages.push_back(m);
  s.chats.push_back(c);
  s.blocked = {5};
  const std::string want =
      R"({"chats":[{"id":"p:1","title":"","members":[1],"owner":0,"version":0,"messages":[)"
      R"({"id":"ab","from":1,"at_ms":7,"text":"при\"вет","system":false,"state":"Pending","error":"","sent_to":[],"delivered":[],"read":[],"read_sent":false},)"
      R"({"id":"cd","from":1,"at_ms":7,"text":"при\"вет","system":false,"state":"Failed","error":"","sent_to":[],"delivered":[],"read":[],"read_sent":false,"voice":{"file":"x.opus","duration_ms":1500,"waveform":[0,255]},"edited":true}],)"
      R"("unread":0,"request":false,"left":false,"updated_ms":0}],"blocked":[5]})";
  EXPECT_EQ(store::to_json(s), want);
  auto back = store::from_json(want);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
  EXPECT_EQ(store::outbox_to_json({{7, "0a"}}), R"([{"to":7,"plain":"0a"}])");
}

TEST(Store, VoiceFileOutsideTheFolderIsDropped) {
  for (const char* name : {"../x.opus", "a/b.opus", ".."}) {
    auto s = store::from_json(chat_with(
        std::string(
            R"("id":"p:1","members":[1],"messages":[{"id":"a","from":1,"at_ms":5,"text":"t","voice":{"file":")") +
        name + R"(","duration_ms":1}}])"));
    ASSERT_TRUE(s) << name;
    // The message itself stays; only the voice goes, since a separator or ".." in its name could
    // lead out of the folder.
    EXPECT_FALSE(s->chats[0].messages[0].voice) << name;
  }
}

TEST(Store, AppendMessage) {
  std::vector<Chat> chats;
  store::direct_chat(chats, 1, false, 100);
  EXPECT_FALSE(store::append_message(chats, "p:2", msg("a"), false));
  EXPECT_TRUE(store::append_message(chats, "p:1", msg("a", 500), false));
  EXPECT_EQ(chats[0].unread, 1u);
  EXPECT_EQ(chats[0].updated_ms, 500u);
  // A duplicate changes nothing.
  EXPECT_FALSE(store::append_message(chats, "p:1", msg("a", 900), false));
  EXPECT_EQ(chats[0].unread, 1u);
  EXPECT_EQ(chats[0].updated_ms, 500u);
  // Older-dated, system and quiet messages.
  EXPECT_TRUE(store::append_message(chats, "p:1", msg("b", 10, true), false));
  EXPECT_TRUE(store::append_message(chats, "p:1", msg("c", 20), true));
  EXPECT_EQ(chats[0].unread, 1u);
  EXPECT_EQ(chats[0].updated_ms, 500u);
  // The cap drops the earliest appended.
  for (int i = 0; i < 2000; ++i) store::append_message(chats, "p:1", msg("m" + std::to_string(i)), true);
  // Together with a, b and c that makes 2003 messages, so the cap of 2000 drops those three and m0
  // comes first. Dates play no part: a is dated 500 and m0 is dated 0.
  EXPECT_EQ(chats[0].messages.size(), 2000u);
  EXPECT_EQ(chats[0].messages.front().id, "m0");
  EXPECT_EQ(chats[0].unread, 1u);
}

TEST(Store, DirectChatBlockAndDelete) {
  Store s;
  store::direct_chat(s.chats, 7, true, 1);
  // An existing chat comes back untouched: request stays true and the time stays 1. The reference
  // points into s.chats, so don't use it after the push_back below, which may move the elements.
  Chat& again = store::direct_chat(s.chats, 7, false, 2);
  EXPECT_TRUE(again.request);
  EXPECT_EQ(again.updated_ms, 1u);
  Chat g;
  g.id = "g:00";
  s.chats.push_back(g);
  store::block_user(s, 7);
  store::direct_chat(s.chats, 7, false, 3);
  // The user is blocked already, but a chat was made again: it goes a second time, and 7 is still
  // listed once.
  store::block_user(s, 7);
  EXPECT_EQ(s.blocked, std::vector<std::uint32_t>{7});
  ASSERT_EQ(s.chats.size(), 1u);
  store::delete_chat(s, "g:00");
  store::delete_chat(s, "g:00");
  EXPECT_TRUE(s.chats.empty());
}

TEST(Store, VoiceLabel) {
  // Seconds round up before they are split into minutes: 59999 ms becomes 60 s and so 1:00, 61001
  // ms becomes 62 s and so 1:02.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0:00"}, {1, "0:01"}, {1000, "0:01"}, {1001, "0:02"}, {59999, "1:00"}, {61001, "1:02"}, {600000, "10:00"}};
  for (auto [ms, want] : cases) EXPECT_EQ(engine::voice_label(ms), std::string("Голосовое · ") + want) << ms;
}
