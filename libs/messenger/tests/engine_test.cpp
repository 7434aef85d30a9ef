#include "zavc/messenger/engine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "fake_net.hpp"
#include "test_files.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/sign/mail_seal.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::messenger;
using namespace zavc::messenger::test;
namespace fs = std::filesystem;
using zavc::test::run_task;

namespace {

struct EngineLog : LogLines {
  EngineLog() : LogLines("debug") {}
};

// One device: its folder, key, port and engine.
struct Device {
  Device(std::shared_ptr<FakeServer> server, std::uint32_t id, core::ManualClock& clock)
      : key(std::make_shared<sign::DeviceKey>(*sign::crypto::generate_device_key())),
        port(std::make_shared<FakePort>(server, id, key->public_key())) {
    reopen(clock);
  }
  // With a runtime the engine's writer and passes run as its tasks.
  void reopen(core::ManualClock& clock, core::Executor runtime = {},
              const std::function<void(EngineConfig&)>& adjust = {}) {
    EngineConfig cfg;
    cfg.runtime = std::move(runtime);
    cfg.dir = dir.path();
    cfg.net = port;
    cfg.device_key = key;
    cfg.on_notice = [this](const MessageNotice& n) { notices.push_back(n); };
    cfg.is_contact = [this](std::uint32_t id) { return contacts.contains(id); };
    cfg.clock = &clock;
    if (adjust) adjust(cfg);
    engine = engine::open(std::move(cfg));
  }
  void sync() { run_task(engine::sync_once(engine)); }
  Chat chat(const std::string& id) {
    auto s = engine::snapshot(*engine);
    const Chat* c = store::find_chat(s.chats, id);
    return c ? *c : Chat{};
  }
  std::uint32_t id() const { return port->id(); }

  zavc::test::TempDir dir;
  std::shared_ptr<sign::DeviceKey> key;
  std::shared_ptr<FakePort> port;
  EnginePtr engine;
  std::vector<MessageNotice> notices;
  std::set<std::uint32_t> contacts;
};

class Engines : public ::testing::Test {
 protected:
  Engines() : clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'800'000'000'000))) {}
  std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
  core::ManualClock clock;
  Device a{server, id_from(11111111), clock};
  Device b{server, id_from(22222222), clock};
  Device c{server, id_from(33333333), clock};

  // A sends a text to B and both sync; returns the message id.
  std::string text_a_to_b(const std::string& text) {
    const auto chat = engine::open_direct_chat(a.engine, b.id());
    EXPECT_TRUE(engine::send_text(a.engine, chat, text));
    a.sync();
    b.sync();
    return a.chat(chat).messages.back().id;
  }
};

}  // namespace

TEST_F(Engines, TextWithDeliveryAndReadReceipts) {
  b.contacts.insert(a.id());
  const std::string id = text_a_to_b("  привет  ");
  const std::string at_a = store::direct_id(b.id()), at_b = store::direct_id(a.id());
  EXPECT_EQ(a.chat(at_a).messages.back().state, MsgState::Sent);
  Chat got = b.chat(at_b);
  ASSERT_EQ(got.messages.size(), 1u);
  EXPECT_EQ(got.messages[0].text, "привет");
  EXPECT_EQ(got.messages[0].id, id);
  EXPECT_FALSE(got.request);
  EXPECT_EQ(got.unread, 1u);
  ASSERT_EQ(b.notices.size(), 1u);
  EXPECT_EQ(b.notices[0], (MessageNotice{at_b, "привет", a.id()}));
  a.sync();
  EXPECT_EQ(a.chat(at_a).messages[0].delivered, std::vector<std::uint32_t>{b.id()});
  EXPECT_TRUE(a.chat(at_a).messages[0].read.empty());
  engine::mark_read(b.engine, at_b);
  engine::mark_read(b.engine, at_b);  // a second call sends nothing more
  b.sync();
  a.sync();
  EXPECT_EQ(a.chat(at_a).messages[0].read, std::vector<std::uint32_t>{b.id()});
  EXPECT_EQ(b.chat(at_b).unread, 0u);
  // The files hold what memory holds.
  auto reread = store::load(a.dir.path());
  EXPECT_EQ(reread.store, engine::snapshot(*a.engine));
}

// A message that comes into the chat on screen is read at once: the sender
// gets the read receipt without the chat being opened again; one that comes
// into another chat, or while none is on screen, only says delivered.
TEST_F(Engines, AMessageIntoTheChatOnScreenIsReadThere) {
  b.contacts.insert(a.id());
  b.contacts.insert(c.id());
  const std::string at_a = store::direct_id(b.id()), at_b = store::direct_id(a.id());
  engine::open_direct_chat(b.engine, a.id());
  engine::mark_read(b.engine, at_b);
  text_a_to_b("на экране");
  a.sync();
  Chat sent = a.chat(at_a);
  EXPECT_EQ(sent.messages.back().read, std::vector<std::uint32_t>{b.id()});
  EXPECT_EQ(sent.messages.back().delivered, std::vector<std::uint32_t>{b.id()});
  Chat shown = b.chat(at_b);
  EXPECT_TRUE(shown.messages.back().read_sent);
  EXPECT_EQ(shown.unread, 0u);
  EXPECT_TRUE(b.notices.empty());
  // Opening it again sends nothing more.
  const std::size_t requests = server->requests.size();
  engine::mark_read(b.engine, at_b);
  b.sync();
  std::size_t sends = 0;
  for (std::size_t i = requests; i < server->requests.size(); ++i) sends += server->requests[i].has_mail_send();
  EXPECT_EQ(sends, 0u);

  // C's message while B reads A's chat, and A's while B reads nothing.
  const auto c_chat = engine::open_direct_chat(c.engine, b.id());
  ASSERT_TRUE(engine::send_text(c.engine, c_chat, "в другом чате"));
  c.sync();
  b.sync();
  c.sync();
  EXPECT_EQ(c.chat(c_chat).messages.back().delivered, std::vector<std::uint32_t>{b.id()});
  EXPECT_TRUE(c.chat(c_chat).messages.back().read.empty());
  engine::mark_read(b.engine, std::nullopt);
  text_a_to_b("никто не смотрит");
  a.sync();
  EXPECT_TRUE(a.chat(at_a).messages.back().read.empty());
  EXPECT_EQ(a.chat(at_a).messages.back().delivered, std::vector<std::uint32_t>{b.id()});
  EXPECT_EQ(b.chat(at_b).unread, 1u);
}

// A stranger's chat on screen is a request: it says neither read nor delivered.
TEST_F(Engines, ARequestOnScreenSendsNoReceipt) {
  engine::mark_read(b.engine, store::direct_id(a.id()));
  text_a_to_b("hi");
  a.sync();
  const Chat sent = a.chat(store::direct_id(b.id()));
  EXPECT_TRUE(sent.messages[0].delivered.empty());
  EXPECT_TRUE(sent.messages[0].read.empty());
  EXPECT_TRUE(b.chat(store::direct_id(a.id())).request);
}

TEST_F(Engines, StrangerMakesARequestWithoutReceipts) {
  text_a_to_b("hi");
  EXPECT_TRUE(b.chat(store::direct_id(a.id())).request);
  a.sync();
  EXPECT_TRUE(a.chat(store::direct_id(b.id())).messages[0].delivered.empty());
}

TEST_F(Engines, EditWindow) {
  const auto chat = engine::open_direct_chat(a.engine, b.id());
  ASSERT_TRUE(engine::send_text(a.engine, chat, "one"));
  const std::string id = a.chat(chat).messages[0].id;
  // Not yet sent anywhere: changed locally, nothing queued.
  ASSERT_TRUE(engine::edit_message(a.engine, chat, id, "two"));
  EXPECT_TRUE(a.engine->lock()->outbox.empty());
  a.sync();
  b.sync();
  EXPECT_EQ(b.chat(store::direct_id(a.id())).messages[0].text, "two");
  clock.set_wall(clock.wall() + std::chrono::milliseconds(120000));
  ASSERT_TRUE(engine::edit_message(a.engine, chat, id, "three"));
  EXPECT_EQ(a.engine->lock()->outbox.size(), 1u);
  clock.set_wall(clock.wall() + std::chrono::milliseconds(1));
  auto late = engine::edit_message(a.engine, chat, id, "four");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "изменить можно в течение 2 минут после отправки");
  a.sync();
  b.sync();
  const Msg got = b.chat(store::direct_id(a.id())).messages[0];
  EXPECT_EQ(got.text, "three");
  EXPECT_TRUE(got.edited);
}

// What a peer writes reaches the window and the notice without control or
// bidirectional formatting characters: a line keeps its line breaks and
// tabs, a group title stays one line.
TEST_F(Engines, TextFromPeersIsCleaned) {
  b.contacts.insert(a.id());
  const auto id = text_a_to_b("photo\u202Egnp.sh\x1b[31m\r\nвторая\tстрока\u2066");
  const auto at_b = store::direct_id(a.id());
  EXPECT_EQ(b.chat(at_b).messages.at(0).text, "photognp.sh[31m\nвторая\tстрока");
  ASSERT_EQ(b.notices.size(), 1u);
  EXPECT_EQ(b.notices[0].text, "photognp.sh[31m\nвторая\tстрока");
  ASSERT_TRUE(engine::edit_message(a.engine, store::direct_id(b.id()), id, "\u200Fновый\x07 текст"));
  a.sync();
  b.sync();
  EXPECT_EQ(b.chat(at_b).messages.at(0).text, "новый текст");

  auto gid = engine::create_group(a.engine, "Ко\u202Eман\nда", {b.id()});
  ASSERT_TRUE(gid);
  a.sync();
  b.sync();
  const Chat g = b.chat(*gid);
  EXPECT_EQ(g.title, "Команда");
  ASSERT_EQ(g.messages.size(), 1u);
  EXPECT_EQ(g.messages[0].text, "{" + std::to_string(a.id()) + "} позвал(а) вас в группу «Команда»");
}

TEST_F(Engines, UserOperationRefusals) {
  const auto chat = engine::open_direct_chat(a.engine, b.id());
  struct Case {
    std::string text;
    const char* error;
  };
  std::string cyr2000;
  for (int i = 0; i < 2000; ++i) cyr2000 += "ж";
  const Case cases[] = {
      {" \n\t ", "пустое сообщение"}, {cyr2000, nullptr}, {cyr2000 + "ж", "сообщение — не длиннее 2000 символов"}};
  for (const auto& c : cases) {
    auto r = engine::send_text(a.engine, chat, c.text);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    } else {
      EXPECT_TRUE(r);
    }
  }
  EXPECT_EQ(engine::send_text(a.engine, "p:1", "x").error().text(), "чат не найден");
  {
    auto held = a.engine->lock();
    store::block_user(held->store, b.id());
    store::direct_chat(held->store.chats, b.id(), false, 0);
  }
  EXPECT_EQ(engine::send_text(a.engine, chat, "x").error().text(), "собеседник заблокирован");
  engine::open_direct_chat(a.engine, b.id());
  EXPECT_TRUE(engine::send_text(a.engine, chat, "x"));
  EXPECT_EQ(engine::send_voice(a.engine, chat, "", 10, {}).error().text(), "слишком короткое");
  EXPECT_EQ(engine::send_voice(a.engine, chat, "x", 180001, {}).error().text(), "не длиннее 3 минут");
  a.port->has_id = false;
  EXPECT_EQ(engine::send_text(a.engine, chat, "x").error().text(), "ещё нет ID — нет связи с сервером");
}

TEST_F(Engines, GroupOfThreeAndOwnerLeaving) {
  b.contacts.insert(a.id());
  c.contacts.insert(a.id());
  auto gid = engine::create_group(a.engine, "  Команда  ", {b.id(), c.id(), b.id()});
  ASSERT_TRUE(gid);
  a.sync();
  b.sync();
  c.sync();
  for (Device* d : {&b, &c}) {
    Chat g = d->chat(*gid);
    EXPECT_EQ(g.title, "Команда");
    EXPECT_EQ(g.members, (std::vector<std::uint32_t>{a.id(), b.id(), c.id()}));
    EXPECT_EQ(g.owner, a.id());
    EXPECT_FALSE(g.request);
    ASSERT_EQ(g.messages.size(), 1u);
    EXPECT_EQ(g.messages[0].text, "{" + std::to_string(a.id()) + "} позвал(а) вас в группу «Команда»");
  }
  ASSERT_TRUE(engine::send_text(b.engine, *gid, "всем"));
  b.sync();
  a.sync();
  c.sync();
  EXPECT_EQ(a.chat(*gid).messages.back().text, "всем");
  EXPECT_EQ(c.chat(*gid).messages.back().text, "всем");
  b.sync();
  EXPECT_EQ(b.chat(*gid).messages.back().delivered.size(), 2u);

  engine::leave_group(a.engine, *gid);
  EXPECT_EQ(engine::send_text(a.engine, *gid, "x").error().text(), "вы больше не в этой группе");
  a.sync();
  b.sync();  // b becomes the owner and sends the new state
  c.sync();
  const Chat at_b = b.chat(*gid), at_c = c.chat(*gid);
  EXPECT_EQ(at_b.owner, b.id());
  EXPECT_EQ(at_c.owner, b.id());
  EXPECT_EQ(at_b.members, (std::vector<std::uint32_t>{b.id(), c.id()}));
  EXPECT_EQ(at_c.version, at_b.version);
  EXPECT_EQ(at_b.version, 2u);
}

// A group edit's note says what changed, from the editor's side and from
// every other member's.
TEST(GroupChangeNote, SaysWhatChanged) {
  using store::GroupShape;
  const GroupShape before{"Дача", {1, 2, 3}};
  struct Case {
    const char* what;
    std::optional<std::uint32_t> by;
    GroupShape after;
    const char* note;
  } cases[] = {
      {"renamed", 1, {"Дача 2025", {1, 2, 3}}, "{1} переименовал(а) группу в «Дача 2025»"},
      {"one removed", 1, {"Дача", {1, 3}}, "{1}: {2} больше не в группе"},
      {"two removed", 1, {"Дача", {1}}, "{1}: {2}, {3} больше не в группе"},
      {"two added, this device among them", 1, {"Дача", {1, 2, 3, 9, 4}}, "{1} добавил(а) вас, {4}"},
      {"all three",
       1,
       {"Сад", {1, 3, 4}},
       "{1} переименовал(а) группу в «Сад»; добавил(а) {4}; {2} больше не в группе"},
      {"nothing shown changed", 1, {"Дача", {1, 2, 3}}, ""},
      {"by this device", std::nullopt, {"Сад", {1, 2}}, "Вы переименовали группу в «Сад»; убрали {3} из группы"},
      {"added by this device", std::nullopt, {"Дача", {1, 2, 3, 4}}, "Вы добавили {4}"},
  };
  for (const auto& c : cases) EXPECT_EQ(store::group_change_note(c.by, 9, before, c.after), c.note) << c.what;
}

TEST_F(Engines, AGroupEditSaysWhatChangedToEveryMember) {
  b.contacts.insert(a.id());
  c.contacts.insert(a.id());
  auto gid = engine::create_group(a.engine, "Команда", {b.id(), c.id()});
  ASSERT_TRUE(gid);
  a.sync();
  b.sync();
  c.sync();
  engine::update_group(a.engine, *gid, "Дача", {}, {c.id()});
  const std::string who = "{" + std::to_string(a.id()) + "}", gone = "{" + std::to_string(c.id()) + "}";
  EXPECT_EQ(a.chat(*gid).messages.back().text, "Вы переименовали группу в «Дача»; убрали " + gone + " из группы");
  a.sync();
  b.sync();
  c.sync();
  EXPECT_EQ(b.chat(*gid).messages.back().text,
            who + " переименовал(а) группу в «Дача»; " + gone + " больше не в группе");
  EXPECT_EQ(c.chat(*gid).messages.back().text, who + ": вы больше не в группе");

  engine::update_group(a.engine, *gid, std::nullopt, {c.id()}, {});
  a.sync();
  c.sync();
  EXPECT_EQ(c.chat(*gid).messages.back().text, who + " добавил(а) вас");
  EXPECT_FALSE(c.chat(*gid).left);
}

TEST_F(Engines, CreateGroupLimits) {
  std::vector<std::uint32_t> nineteen, twenty;
  for (std::uint32_t i = 0; i < 20; ++i) (i < 19 ? nineteen : twenty).push_back(id_from(40000000 + i));
  twenty.insert(twenty.begin(), nineteen.begin(), nineteen.end());
  auto ok = engine::create_group(a.engine, std::string(60, 'x'), nineteen);
  ASSERT_TRUE(ok);
  EXPECT_EQ(a.chat(*ok).members.size(), 20u);
  EXPECT_EQ(a.chat(*ok).title, std::string(48, 'x'));
  EXPECT_EQ(engine::create_group(a.engine, "t", twenty).error().text(), "в группе не больше 20 участников");
  EXPECT_EQ(engine::create_group(a.engine, "t", std::vector<std::uint32_t>(20, b.id())).error().text(),
            "в группе не больше 20 участников");
  EXPECT_EQ(engine::create_group(a.engine, "t", {a.id()}).error().text(), "выберите, кого позвать");
  EXPECT_EQ(engine::create_group(a.engine, " ", {b.id()}).error().text(), "назовите группу");
}

TEST_F(Engines, VoiceNoteInThreeParts) {
  b.contacts.insert(a.id());
  std::string note;
  for (int i = 0; i < 30; ++i) {
    note += std::string("\x03\xe8", 2);  // a record of 1000 bytes
    note += std::string(1000, static_cast<char>('a' + i % 26));
  }
  ASSERT_EQ(engine::split_voice(note).size(), 3u);
  const auto chat = engine::open_direct_chat(a.engine, b.id());
  ASSERT_TRUE(engine::send_voice(a.engine, chat, note, 61001, {1, 2, 3}));
  a.sync();
  b.sync();
  const Msg got = b.chat(store::direct_id(a.id())).messages.at(0);
  ASSERT_TRUE(got.voice);
  EXPECT_EQ(got.text, "Голосовое · 1:02");
  EXPECT_EQ(got.voice->waveform, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(get(*engine::voice_file_path(*b.engine, got.voice->file)), note);
  EXPECT_EQ(a.chat(chat).messages[0].state, MsgState::Sent);
  // No part or side file is left.
  for (const auto& entry : fs::directory_iterator(b.dir.path() / "voice"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("in-")) << entry.path();
}

TEST_F(Engines, ServerTroubleLosesNothing) {
  b.contacts.insert(a.id());
  const auto chat = engine::open_direct_chat(a.engine, b.id());
  server->offline = true;
  ASSERT_TRUE(engine::send_text(a.engine, chat, "one"));
  a.sync();
  EXPECT_EQ(a.chat(chat).messages[0].state, MsgState::Pending);
  EXPECT_EQ(a.chat(chat).messages[0].error, "");
  server->offline = false;
  server->rate_limit_sends = 1;
  a.sync();
  EXPECT_EQ(a.chat(chat).messages[0].state, MsgState::Pending);
  // Restart the engine from its files, then deliver.
  a.reopen(clock);
  a.sync();
  // The receipt survives an answer without statuses, in memory and on disk.
  server->short_status = 1;
  b.sync();
  EXPECT_EQ(b.chat(store::direct_id(a.id())).messages.size(), 1u);
  EXPECT_EQ(b.engine->lock()->outbox.size(), 1u);
  EXPECT_EQ(store::load(b.dir.path()).outbox.size(), 1u);
  b.sync();
  EXPECT_TRUE(b.engine->lock()->outbox.empty());
  a.sync();
  EXPECT_EQ(a.chat(chat).messages[0].delivered.size(), 1u);
}

TEST_F(Engines, FailedAckFetchesAgainWithoutDuplicates) {
  b.contacts.insert(a.id());
  server->fail_acks = 1;
  text_a_to_b("once");
  EXPECT_TRUE(b.notices.empty());
  b.sync();
  EXPECT_EQ(b.chat(store::direct_id(a.id())).messages.size(), 1u);
  EXPECT_TRUE(server->boxes[b.id()].empty());
}

TEST_F(Engines, ReceivingRefusals) {
  // Each case seals one valid text from a to b, then damages one thing.
  struct Case {
    const char* what;
    std::function<void(proto::MailIn&)> tamper;
    const char* error;
  };
  const auto other_key = *sign::crypto::generate_device_key();
  const Case cases[] = {
      {"short server key", [](proto::MailIn& m) { m.set_from_key("abc"); }, "сервер не сообщил ключ отправителя"},
      {"key not a point", [](proto::MailIn& m) { m.set_from_key(std::string(1, '\x02') + std::string(31, '\0')); },
       "некорректный ключ отправителя"},
      {"short envelope", [](proto::MailIn& m) { m.set_blob(m.blob().substr(0, 48)); }, "конверт не открывается"},
      {"other version", [](proto::MailIn& m) { m.mutable_blob()->at(0) = 2; }, "конверт не открывается"},
      {"changed last byte", [](proto::MailIn& m) { m.mutable_blob()->back() ^= 1; }, "конверт не открывается"},
      {"forged from_key",
       [&](proto::MailIn& m) { m.set_from_key(std::string(sign::ByteView(other_key.public_key()).str())); },
       "подпись отправителя не сходится"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server->tamper = c.tamper;
    EngineLog log;
    text_a_to_b("x");
    EXPECT_TRUE(log.has(c.error)) << log.text();
    EXPECT_TRUE(b.chat(store::direct_id(a.id())).messages.empty());
    EXPECT_FALSE(b.port->pin_get(a.id()));
  }
  server->tamper = nullptr;
  text_a_to_b("ok");
  EXPECT_EQ(b.port->pin_get(a.id()), a.port->key());
  // A changed key after the pin: refused with a warning in the chat.
  server->tamper = [&](proto::MailIn& m) { m.set_from_key(std::string(sign::ByteView(other_key.public_key()).str())); };
  EngineLog log;
  text_a_to_b("x");
  EXPECT_TRUE(log.has("ключ отправителя сменился — сообщение не принято"));
  const Chat got = b.chat(store::direct_id(a.id()));
  ASSERT_EQ(got.messages.size(), 2u);
  EXPECT_TRUE(got.messages[1].system);
  EXPECT_EQ(got.messages[1].text, "Сообщение не принято: у этого ID сменился ключ устройства — возможна подмена.");
}

// Strangers' mail that did not get through, refused by the server for want
// of room or dropped here as it does not open, is told to the owner in one
// notice of the pass; junk from a contact is not counted, nor is anything
// heard twice.
TEST_F(Engines, TheOwnerHearsOfStrangersMailThatDidNotGetThrough) {
  b.contacts.insert(a.id());
  server->refused[b.id()] = 1980;
  int from_a = 0;
  server->tamper = [&](proto::MailIn& m) {
    if (m.from() == c.id() || (m.from() == a.id() && from_a++ == 0)) m.mutable_blob()->back() ^= 1;
  };
  const auto c_to_b = engine::open_direct_chat(c.engine, b.id());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine::send_text(c.engine, c_to_b, "junk"));
  c.sync();
  const auto a_to_b = engine::open_direct_chat(a.engine, b.id());
  ASSERT_TRUE(engine::send_text(a.engine, a_to_b, "сломано"));
  a.sync();
  ASSERT_TRUE(engine::send_text(a.engine, a_to_b, "привет"));
  a.sync();
  server->tamper = nullptr;
  EngineLog log;
  b.sync();
  const MessageNotice told{{},
                           "Сообщения от незнакомых не дошли: сервер не принял 1980 (ящик был полон), отброшено "
                           "повреждённых — 3.",
                           0};
  EXPECT_EQ(b.notices, (std::vector<MessageNotice>{{store::direct_id(a.id()), "привет", a.id()}, told}));
  EXPECT_TRUE(log.has("сообщения не приняты")) << log.text();
  b.notices.clear();
  b.sync();
  EXPECT_TRUE(b.notices.empty()) << "heard once";

  // Told on a page without items.
  server->refused[b.id()] = 7;
  b.sync();
  EXPECT_EQ(
      b.notices,
      (std::vector<MessageNotice>{{{}, "Сообщения от незнакомых не дошли: сервер не принял 7 (ящик был полон).", 0}}));
  b.notices.clear();
  b.sync();
  EXPECT_TRUE(b.notices.empty());
}

TEST(Messenger, StrangersNotice) {
  EXPECT_EQ(engine::strangers_notice(0, 0), "");
  EXPECT_EQ(engine::strangers_notice(0, 1), "Сообщения от незнакомых не дошли: отброшено повреждённых — 1.");
  EXPECT_EQ(engine::strangers_notice(2500, 0),
            "Сообщения от незнакомых не дошли: сервер не принял 2500 (ящик был полон).");
}

TEST_F(Engines, BlockedSenderIsDropped) {
  {
    auto held = b.engine->lock();
    store::block_user(held->store, a.id());
  }
  EngineLog log;
  text_a_to_b("x");
  EXPECT_TRUE(log.has("сообщение от заблокированного — пропущено"));
  EXPECT_TRUE(engine::snapshot(*b.engine).chats.empty());
  EXPECT_FALSE(b.port->pin_get(a.id()));
}

TEST_F(Engines, SealUsesThePinnedKeyWhenTheServerDisagrees) {
  // b has pinned a's real key; the server's directory now names another.
  text_a_to_b("first");
  a.sync();
  const auto forged = *sign::crypto::generate_device_key();
  b.engine->lock()->peer_keys.clear();
  server->keys[a.id()] = forged.public_key();
  const auto out = run_task(engine::seal_mail(*b.engine, b.id(), a.id(), proto::MailPlain{}));
  ASSERT_TRUE(out);
  // Only a's own key opens it.
  EXPECT_TRUE(sign::crypto::open_mail(sign::ByteView(out->blob()), *a.key, *sign::device_id::check(a.id())));
}

TEST_F(Engines, ReceiptsFromNonMembersAreIgnored) {
  auto gid = engine::create_group(a.engine, "g", {b.id()});
  ASSERT_TRUE(engine::send_text(a.engine, *gid, "x"));
  const std::string id = a.chat(*gid).messages.back().id;
  {
    auto held = a.engine->lock();
    store::apply_receipt(held->store.chats, *gid, c.id(), true, {id});
    store::apply_receipt(held->store.chats, *gid, b.id(), true, {id});
  }
  EXPECT_EQ(a.chat(*gid).messages.back().read, std::vector<std::uint32_t>{b.id()});
}

TEST(Messenger, SplitVoice) {
  auto rec = [](std::size_t len) {
    std::string r{static_cast<char>(len >> 8), static_cast<char>(len & 255)};
    return r + std::string(len, 'x');
  };
  EXPECT_TRUE(engine::split_voice("").empty());
  EXPECT_TRUE(engine::split_voice("\x00").empty());
  // A record running past the end is left out.
  EXPECT_EQ(engine::split_voice(rec(3) + std::string("\x00\x09zz", 4)), std::vector<std::string>{rec(3)});
  // 48 parts exactly, then one more record.
  std::string full;
  for (int i = 0; i < 48; ++i) full += rec(11262);
  EXPECT_EQ(engine::split_voice(full).size(), 48u);
  EXPECT_EQ(engine::split_voice(full + rec(1)).size(), 49u);
  // A record larger than a part makes a part of its own.
  EXPECT_EQ(engine::split_voice(rec(1) + rec(20000) + rec(1)).size(), 3u);
}

TEST(Messenger, MembersAndIds) {
  EXPECT_EQ(engine::members_without({1, 2, 1, 3}, 1), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_FALSE(engine::group_id_of("p:123"));
  EXPECT_FALSE(engine::group_id_of("g:00"));
  EXPECT_EQ(engine::group_id_of("g:" + std::string(32, 'A'))->size(), 16u);
  core::ManualClock before_1970(std::chrono::system_clock::time_point(std::chrono::milliseconds(-5)));
  EXPECT_EQ(engine::now_ms(before_1970), 0u);
}

namespace {
std::vector<proto::RdvClientMsg::MsgCase> kinds(const FakeServer& s) {
  std::vector<proto::RdvClientMsg::MsgCase> out;
  for (const auto& r : s.requests) out.push_back(r.msg_case());
  return out;
}
}  // namespace

TEST_F(Engines, NoSessionNoPass) {
  a.port->connected = false;
  a.sync();
  EXPECT_TRUE(server->requests.empty());
  EXPECT_FALSE(a.engine->sync_again.load());
  a.port->connected = true;
  a.port->has_id = false;
  a.sync();
  EXPECT_TRUE(server->requests.empty());
}

// A flood of mail is written once per round of pages and raises one notice
// per chat, whatever the number of items.
TEST_F(Engines, FetchedMailIsWrittenOncePerRoundWithOneNoticePerChat) {
  b.contacts.insert(a.id());
  b.contacts.insert(c.id());
  const auto to_b = engine::open_direct_chat(a.engine, b.id());
  for (int i = 0; i < 110; ++i) ASSERT_TRUE(engine::send_text(a.engine, to_b, "m" + std::to_string(i)));
  a.sync();
  const auto c_to_b = engine::open_direct_chat(c.engine, b.id());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine::send_text(c.engine, c_to_b, "c" + std::to_string(i)));
  c.sync();
  server->requests.clear();
  const auto writes = b.engine->store_writes.load();
  b.sync();
  std::vector<std::uint64_t> afters, acks;
  for (const auto& r : server->requests) {
    if (r.has_mail_fetch()) afters.push_back(r.mail_fetch().after_id());
    if (r.has_mail_ack()) acks.push_back(r.mail_ack().up_to_id());
  }
  // Pages of 50, 50, 13 after the cursor, the first from 0; one acknowledgement up to the last.
  ASSERT_EQ(afters.size(), 3u);
  EXPECT_EQ(afters[0], 0u);
  EXPECT_LT(afters[1], afters[2]);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_TRUE(server->boxes[b.id()].empty());
  EXPECT_EQ(b.chat(store::direct_id(a.id())).messages.size(), 110u);
  // The round's write, and the pass's after its receipts went.
  EXPECT_LE(b.engine->store_writes.load() - writes, 2u);
  EXPECT_EQ(b.notices, (std::vector<MessageNotice>{{store::direct_id(a.id()), "m109", a.id()},
                                                   {store::direct_id(c.id()), "c2", c.id()}}));
  // A pass with nothing waiting sends no acknowledgement and writes nothing.
  server->requests.clear();
  const auto idle = b.engine->store_writes.load();
  b.sync();
  const auto k = kinds(*server);
  EXPECT_EQ(std::count(k.begin(), k.end(), proto::RdvClientMsg::kMailAck), 0);
  EXPECT_EQ(b.engine->store_writes.load(), idle);
}

TEST_F(Engines, NoAckAfterAFailedSave) {
  b.contacts.insert(a.id());
  // A folder where the store file belongs: every save fails.
  fs::create_directories(b.dir.path() / "messages.json");
  const auto chat = engine::open_direct_chat(a.engine, b.id());
  ASSERT_TRUE(engine::send_text(a.engine, chat, "keep me"));
  a.sync();
  server->requests.clear();
  b.sync();
  const auto k = kinds(*server);
  EXPECT_EQ(std::count(k.begin(), k.end(), proto::RdvClientMsg::kMailAck), 0);
  EXPECT_EQ(server->boxes[b.id()].size(), 1u);
}

// A write the disk refuses is reported and tried again after the retry
// wait with no new change; the first that works is reported too.
TEST_F(Engines, ARefusedWriteIsReportedAndTriedAgainUntilItLands) {
  core::Runtime rt(2);
  std::mutex mutex;
  std::vector<bool> saved;
  a.reopen(clock, rt.executor(), [&](EngineConfig& cfg) {
    cfg.on_saved = [&](const Result<void>& r) {
      std::lock_guard lock(mutex);
      saved.push_back(r.has_value());
    };
  });
  auto heard = [&] {
    std::lock_guard lock(mutex);
    return saved;
  };
  // A folder where the store file belongs: the write fails.
  const fs::path file = a.dir.path() / "messages.json";
  fs::create_directories(file);
  const auto chat = engine::open_direct_chat(a.engine, b.id());
  ASSERT_TRUE(engine::send_text(a.engine, chat, "keep me"));
  ASSERT_TRUE(zavc::test::wait_until([&] { return clock.sleepers() > 0; }));
  clock.advance(a.engine->cfg.save_delay);
  ASSERT_TRUE(zavc::test::wait_until([&] { return !heard().empty(); }));
  EXPECT_FALSE(heard().front());
  fs::remove(file);
  // The writer waits out the retry, then writes what it still holds.
  ASSERT_TRUE(zavc::test::wait_until([&] {
    clock.advance(a.engine->cfg.save_delay);
    const auto h = heard();
    return h.back();
  }));
  const auto h = heard();
  EXPECT_EQ(std::count(h.begin(), h.end(), true), 1) << "the first write that works is the last needed";
  const auto on_disk = store::load(a.dir.path()).store;
  ASSERT_EQ(on_disk.chats.size(), 1u);
  EXPECT_EQ(on_disk.chats[0].messages.back().text, "keep me");
  zavc::core::block_on(rt.executor(), engine::stop(a.engine));
}

// A group message tells each recipient's refusal, in the order met and
// joined with "; "; those the server took are in sent_to, and one it only
// asked to wait for keeps the message waiting.
TEST_F(Engines, EachRecipientsRefusalIsToldInTheMessage) {
  auto group = engine::create_group(a.engine, "Отдел", {b.id(), c.id()});
  ASSERT_TRUE(group);
  a.sync();  // the group's state is out
  using S = proto::MailSent;
  const struct {
    int to_b, to_c;
    MsgState state;
    std::string error;
    std::vector<std::uint32_t> sent_to;
  } cases[] = {
      {S::NotFound, S::MailboxFull, MsgState::Failed, "такого ID нет; ящик получателя переполнен", {}},
      {S::MailboxFull, S::NotFound, MsgState::Failed, "ящик получателя переполнен; такого ID нет", {}},
      {S::Ok, S::NotFound, MsgState::Failed, "такого ID нет", {b.id()}},
      {S::Disabled, S::Ok, MsgState::Failed, "сообщения на сервере выключены", {c.id()}},
      {S::TooBig, S::Unspecified, MsgState::Failed, "сообщение слишком длинное; сервер не ответил", {}},
      {S::RateLimited, S::Ok, MsgState::Pending, "", {c.id()}},
      {S::Ok, S::Ok, MsgState::Sent, "", {b.id(), c.id()}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.error);
    server->status_for = [&](const proto::MailOut& out) { return out.to_id() == b.id() ? k.to_b : k.to_c; };
    ASSERT_TRUE(engine::send_text(a.engine, *group, "всем"));
    a.sync();
    const Msg sent = a.chat(*group).messages.back();
    EXPECT_EQ(sent.state, k.state);
    EXPECT_EQ(sent.error, k.error);
    EXPECT_EQ(sent.sent_to, k.sent_to);
  }
}

TEST_F(Engines, DrainPutsBackOnlyRetries) {
  proto::MailPlain receipt;
  receipt.mutable_chat_receipt()->set_kind(proto::ChatReceipt::Read);
  const std::uint32_t gone = id_from(77777777);
  {
    // Its key is known, but the server has no such device.
    auto held = a.engine->lock();
    held->peer_keys[gone] = b.port->key();
  }
  engine::queue_ctrl(*a.engine, b.id(), receipt);
  engine::queue_ctrl(*a.engine, c.id(), receipt);
  engine::queue_ctrl(*a.engine, gone, receipt);
  {
    auto held = a.engine->lock();
    held->outbox.push_back(Ctrl{b.id(), "abc"});  // odd hex: dropped
  }
  const auto kept_for_c = a.engine->lock()->outbox[1];
  server->status_for = [&](const proto::MailOut& out) { return out.to_id() == c.id() ? 4 : -1; };
  EngineLog log;
  a.sync();
  EXPECT_EQ(a.engine->lock()->outbox, std::vector<Ctrl>{kept_for_c});
  EXPECT_EQ(server->boxes[b.id()].size(), 1u);
  EXPECT_FALSE(log.has("не запечатано"));
}

TEST_F(Engines, VoicePartsInAnyOrder) {
  const std::string id(16, '\x07');
  auto part = [](std::uint32_t i, std::uint32_t n, std::string data, std::uint32_t dur = 5000) {
    proto::ChatVoice v;
    v.set_part(i);
    v.set_parts(n);
    v.set_duration_ms(dur);
    v.set_data(std::move(data));
    if (i == 0) v.set_waveform(std::string(100, '\x05'));
    return v;
  };
  // Refused parts write nothing.
  const proto::ChatVoice refused[] = {part(0, 0, "x"), part(0, 49, "x"), part(2, 2, "x"), part(0, 1, "x", 180001)};
  for (const auto& p : refused) EXPECT_FALSE(engine::save_voice_note(*b.engine, a.id(), id, p));
  EXPECT_FALSE(engine::save_voice_note(*b.engine, a.id(), std::string(15, 'x'), part(0, 1, "x")));
  EXPECT_FALSE(fs::exists(b.dir.path() / "voice"));
  EXPECT_TRUE(engine::save_voice_note(*b.engine, a.id(), std::string(16, '\x01'), part(47, 48, "x", 180000)) ==
              std::nullopt);

  EXPECT_FALSE(engine::save_voice_note(*b.engine, a.id(), id, part(2, 3, "C")));
  EXPECT_FALSE(engine::save_voice_note(*b.engine, a.id(), id, part(0, 3, "A")));
  EXPECT_FALSE(engine::save_voice_note(*b.engine, a.id(), id, part(0, 3, "A")));
  auto done = engine::save_voice_note(*b.engine, a.id(), id, part(1, 3, "B"));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->label, "Голосовое · 0:05");
  EXPECT_EQ(done->voice.waveform.size(), 64u);
  EXPECT_EQ(get(*engine::voice_file_path(*b.engine, done->voice.file)), "ABC");
  // Late repeats change nothing; another sender with the same id gets its own note.
  EXPECT_FALSE(engine::save_voice_note(*b.engine, a.id(), id, part(1, 3, "Z")));
  auto other = engine::save_voice_note(*b.engine, c.id(), id, part(0, 1, "Q"));
  ASSERT_TRUE(other);
  EXPECT_NE(other->voice.file, done->voice.file);
  EXPECT_EQ(get(*engine::voice_file_path(*b.engine, done->voice.file)), "ABC");
}

TEST_F(Engines, DamagedVoiceSideFileGivesAnEmptyNote) {
  const std::string id(16, '\x09');
  proto::ChatVoice first;
  first.set_parts(2);
  first.set_duration_ms(3000);
  first.set_data("A");
  EXPECT_FALSE(engine::save_voice_note(*b.engine, a.id(), id, first));
  put(b.dir.path() / "voice" / ("in-" + std::to_string(a.id()) + "-" + engine::hex(id) + ".meta"), "[1]");
  proto::ChatVoice second = first;
  second.set_part(1);
  second.set_data("B");
  auto done = engine::save_voice_note(*b.engine, a.id(), id, second);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->voice.duration_ms, 0u);
  EXPECT_EQ(done->label, "Голосовое · 0:00");
}

TEST(Messenger, ApplyHelpers) {
  std::vector<Chat> chats;
  store::direct_chat(chats, 5, false, 0);
  Msg m;
  m.id = "aa";
  m.from = 5;
  m.at_ms = 1000;
  m.text = "old";
  chats[0].messages.push_back(m);
  store::apply_edit(chats, "p:5", 5, "aa", "late", 1000 + 180001);
  EXPECT_EQ(chats[0].messages[0].text, "old");
  store::apply_edit(chats, "p:5", 6, "aa", "other author", 1000);
  EXPECT_EQ(chats[0].messages[0].text, "old");
  store::apply_edit(chats, "p:5", 5, "aa", "new", 1000 + 180000);
  EXPECT_EQ(chats[0].messages[0].text, "new");
  EXPECT_TRUE(chats[0].messages[0].edited);
  chats[0].unread = 1;
  EXPECT_TRUE(store::remove_messages(chats, "p:5", 6, {"aa"}, 1000, 180000).empty());
  EXPECT_TRUE(store::remove_messages(chats, "p:5", 5, {"aa"}, 1000 + 180001, 180000).empty());
  EXPECT_EQ(store::remove_messages(chats, "p:5", 5, {"aa"}, 1000, 180000).size(), 1u);
  EXPECT_EQ(chats[0].unread, 0u);

  // Group states: an invitation cleans members; the same version changes nothing.
  proto::GroupState gs;
  gs.set_owner(1);
  gs.set_version(3);
  for (std::uint32_t i = 1; i <= 25; ++i) gs.add_members(i);
  gs.add_members(1);
  using store::GroupOutcome;
  EXPECT_EQ(store::apply_group_state(chats, "g:x", 1, gs, 2, false, 9), GroupOutcome::Invited);
  const Chat* g = store::find_chat(chats, "g:x");
  EXPECT_EQ(g->members.size(), 20u);
  EXPECT_TRUE(g->request);
  EXPECT_EQ(store::apply_group_state(chats, "g:x", 1, gs, 2, false, 9), GroupOutcome::None);
  gs.set_version(4);
  EXPECT_EQ(store::apply_group_state(chats, "g:x", 3, gs, 2, false, 9), GroupOutcome::None);  // not the owner
  gs.clear_members();
  gs.add_members(1);
  gs.add_members(3);
  EXPECT_EQ(store::apply_group_state(chats, "g:x", 1, gs, 2, false, 9), GroupOutcome::Removed);
  EXPECT_TRUE(store::find_chat(chats, "g:x")->left);
  proto::GroupState leave;
  leave.set_left(true);
  EXPECT_EQ(store::apply_group_state(chats, "g:x", 1, leave, 2, false, 9), GroupOutcome::Left);
  EXPECT_EQ(store::find_chat(chats, "g:x")->owner, 3u);
  EXPECT_EQ(store::apply_group_state(chats, "g:y", 1, leave, 2, false, 9), GroupOutcome::None);
}

// The user's operations mark the store and return; one writer task writes
// what a burst changed, on the pool, after the gathering window; stopping
// writes what is still pending.
TEST_F(Engines, ChangesAreWrittenTogetherOffTheCallersThread) {
  core::Runtime rt(2);
  a.reopen(clock, rt.executor());
  const fs::path file = a.dir.path() / "messages.json";
  const auto chat = engine::open_direct_chat(a.engine, b.id());
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(engine::send_text(a.engine, chat, "line " + std::to_string(i)));
  ASSERT_TRUE(engine::edit_message(a.engine, chat, a.chat(chat).messages[0].id, "edited"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(a.engine->store_writes.load(), 0u);
  ASSERT_TRUE(zavc::test::wait_until([&] { return clock.sleepers() > 0; }));
  clock.advance(a.engine->cfg.save_delay);
  ASSERT_TRUE(zavc::test::wait_until([&] { return a.engine->store_writes.load() > 0; }));
  EXPECT_EQ(a.engine->store_writes.load(), 1u);
  auto on_disk = store::load(a.dir.path()).store;
  ASSERT_EQ(on_disk.chats.size(), 1u);
  ASSERT_EQ(on_disk.chats[0].messages.size(), 20u);
  EXPECT_EQ(on_disk.chats[0].messages[0].text, "edited");
  // The passes the sends started end with one more write at most. A send
  // that timed out on a loaded machine waits for the next pass, which the
  // periodic sync would start, and passes close together wait a second of
  // the engine's clock: start one and let that second pass here. Each such
  // second may let one more write through.
  auto kicked = std::chrono::steady_clock::now();
  unsigned seconds_passed = 0;
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        // Twenty lines, and the edit as a mail of its own unless it went
        // out inside the first line: everything left the outbox.
        const bool sent = a.engine->lock()->outbox.empty();
        {
          std::lock_guard lock(server->mutex);
          if (sent && server->boxes[b.id()].size() >= 20) return true;
        }
        if (std::chrono::steady_clock::now() - kicked > std::chrono::seconds(2)) {
          clock.advance(std::chrono::seconds(1));
          ++seconds_passed;
          engine::kick(a.engine);
          kicked = std::chrono::steady_clock::now();
        }
        return false;
      },
      std::chrono::seconds(60)))
      << "lines in the box: " <<
      [&] {
        std::lock_guard lock(server->mutex);
        return server->boxes[b.id()].size();
      }()
      << ", outbox: " << a.engine->lock()->outbox.size();
  ASSERT_TRUE(engine::send_text(a.engine, chat, "last"));
  zavc::core::block_on(rt.executor(), engine::stop(a.engine));
  EXPECT_LE(a.engine->store_writes.load(), 3u + seconds_passed);
  on_disk = store::load(a.dir.path()).store;
  EXPECT_EQ(on_disk, engine::snapshot(*a.engine));
  EXPECT_EQ(on_disk.chats[0].messages.back().text, "last");
}

namespace {
// A voice note of one record of two bytes.
const std::string k_note(
    "\x00\x02"
    "ab",
    4);

proto::MailPlain voice_part(std::uint8_t id, std::string group, std::string data) {
  proto::MailPlain plain;
  plain.set_msg_id(std::string(16, static_cast<char>(id)));
  plain.set_group_id(std::move(group));
  auto* v = plain.mutable_chat_voice();
  v->set_parts(1);
  v->set_duration_ms(1000);
  v->set_data(std::move(data));
  return plain;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

// An own note's file is written on the pool, privately; the pass sends it once it is there.
TEST_F(Engines, OwnNoteIsWrittenOnThePool) {
  core::Runtime rt(2);
  a.reopen(clock, rt.executor());
  b.contacts.insert(a.id());
  const auto chat = engine::open_direct_chat(a.engine, b.id());
  ASSERT_TRUE(engine::send_voice(a.engine, chat, k_note, 1000, {}));
  ASSERT_TRUE(zavc::test::wait_until([&] { return a.chat(chat).messages[0].state == MsgState::Sent; }));
  const auto file = *engine::voice_file_path(*a.engine, a.chat(chat).messages[0].voice->file);
  EXPECT_EQ(get(file), k_note);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);
  zavc::core::block_on(rt.executor(), engine::stop(a.engine));
  b.sync();
  ASSERT_TRUE(b.chat(store::direct_id(a.id())).messages.at(0).voice);
}

// A note for a group this device is not in, or has left, writes nothing.
TEST_F(Engines, NotesThatWouldNotBeStoredLeaveNoFile) {
  b.contacts.insert(a.id());
  auto gid = engine::create_group(a.engine, "g", {b.id()});
  ASSERT_TRUE(gid);
  a.sync();
  b.sync();
  engine::leave_group(b.engine, *gid);
  b.sync();
  for (std::uint8_t i = 1; i <= 5; ++i)
    engine::queue_ctrl(*a.engine, b.id(), voice_part(i, std::string(16, static_cast<char>(0x40 + i)), "data"));
  engine::queue_ctrl(*a.engine, b.id(), voice_part(9, *engine::group_id_of(*gid), "data"));
  a.sync();
  b.sync();
  EXPECT_TRUE(server->boxes[b.id()].empty());
  EXPECT_EQ(names_in(b.dir.path() / "voice"), std::vector<std::string>{});
  EXPECT_EQ(engine::snapshot(*b.engine).chats.size(), 1u);
}

// A note's file goes once the store without its message is written: deleted
// by its sender, trimmed from a full chat, or with its whole chat.
TEST_F(Engines, NoteFilesGoWithTheirMessages) {
  b.contacts = {a.id(), c.id()};
  for (Device* from : {&a, &c}) {
    const auto chat = engine::open_direct_chat(from->engine, b.id());
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(engine::send_voice(from->engine, chat, k_note, 1000, {}));
    from->sync();
  }
  b.sync();
  const auto from_a = b.chat(store::direct_id(a.id())).messages;
  ASSERT_EQ(from_a.size(), 2u);
  ASSERT_EQ(names_in(b.dir.path() / "voice").size(), 4u);
  // A deletes its first note for everyone.
  proto::MailPlain del;
  del.mutable_chat_delete()->add_msg_ids(*engine::unhex(from_a[0].id));
  del.set_sent_at_ms(engine::now_ms(clock));
  engine::queue_ctrl(*a.engine, b.id(), del);
  a.sync();
  b.sync();
  EXPECT_FALSE(fs::exists(*engine::voice_file_path(*b.engine, from_a[0].voice->file)));
  // A's chat overflows; C's chat is deleted.
  {
    auto held = b.engine->lock();
    for (std::size_t i = 0; i < k_max_messages; ++i) {
      Msg m;
      m.id = "t" + std::to_string(i);
      m.from = a.id();
      m.text = "x";
      store::append_message(held->store.chats, store::direct_id(a.id()), std::move(m), true);
    }
    store::delete_chat(held->store, store::direct_id(c.id()));
  }
  engine::save_store(*b.engine);
  run_task(engine::stop(b.engine));
  EXPECT_EQ(names_in(b.dir.path() / "voice"), std::vector<std::string>{});
}

// At start, notes no message refers to and leftovers of interrupted writes
// go; parts of notes still arriving stay; a damaged store removes nothing.
TEST_F(Engines, StartSweepsOrphanNotes) {
  b.contacts.insert(a.id());
  const auto chat = engine::open_direct_chat(a.engine, b.id());
  ASSERT_TRUE(engine::send_voice(a.engine, chat, k_note, 1000, {}));
  a.sync();
  b.sync();
  const std::string kept = b.chat(store::direct_id(a.id())).messages.at(0).voice->file;
  const fs::path voice = b.dir.path() / "voice";
  const std::string hex32(32, 'a');
  for (const std::string& name : std::vector<std::string>{"123-" + hex32 + ".opus", hex32 + ".opus",
                                                          "in-123-" + hex32 + ".0", ".messages.json.x1.tmp"})
    put(voice / name, "x");
  b.reopen(clock);
  EXPECT_EQ(names_in(voice), (std::vector<std::string>{kept, "in-123-" + hex32 + ".0"}));
  // What stays counts against its senders' caps.
  EXPECT_EQ(b.engine->voice_files.total, k_note.size() + 1);
  put(voice / ("123-" + hex32 + ".opus"), "x");
  put(b.dir.path() / "messages.json", "{damaged");
  b.reopen(clock);
  EXPECT_EQ(names_in(voice).size(), 3u);
}

// What received notes take on disk is capped per sender and in all; parts
// past a cap are refused and written nowhere.
TEST_F(Engines, ReceivedNotesAreCappedPerSenderAndInAll) {
  b.reopen(clock, {}, [](EngineConfig& cfg) {
    cfg.voice_sender_bytes = 3000;
    cfg.voice_total_bytes = 5000;
  });
  auto part = [](std::string data) {
    proto::ChatVoice v;
    v.set_parts(1);
    v.set_duration_ms(1000);
    v.set_data(std::move(data));
    return v;
  };
  const std::string data(1400, 'v');
  EXPECT_TRUE(engine::save_voice_note(*b.engine, a.id(), std::string(16, '\x01'), part(data)));
  EXPECT_TRUE(engine::save_voice_note(*b.engine, a.id(), std::string(16, '\x02'), part(data)));
  EXPECT_FALSE(engine::save_voice_note(*b.engine, a.id(), std::string(16, '\x03'), part(data)));
  EXPECT_TRUE(engine::save_voice_note(*b.engine, c.id(), std::string(16, '\x04'), part(data)));
  EXPECT_FALSE(engine::save_voice_note(*b.engine, c.id(), std::string(16, '\x05'), part(data)));
  EXPECT_EQ(names_in(b.dir.path() / "voice").size(), 3u);
}

// A pass sends what waits before it fetches: a line leaves at once.
TEST_F(Engines, APassSendsBeforeItFetches) {
  const auto chat = engine::open_direct_chat(a.engine, b.id());
  ASSERT_TRUE(engine::send_text(a.engine, chat, "x"));
  server->requests.clear();
  a.sync();
  const auto k = kinds(*server);
  const auto send = std::find(k.begin(), k.end(), proto::RdvClientMsg::kMailSend);
  ASSERT_NE(send, k.end());
  EXPECT_LT(send, std::find(k.begin(), k.end(), proto::RdvClientMsg::kMailFetch));
}

// New-mail pushes start a pass each, but no more than five a second.
TEST_F(Engines, PassesWokenByPushesAreSpaced) {
  core::Runtime rt(2);
  a.reopen(clock, rt.executor());
  auto fetches = [&] {
    std::lock_guard lock(server->mutex);
    const auto k = kinds(*server);
    return std::count(k.begin(), k.end(), proto::RdvClientMsg::kMailFetch);
  };
  auto signal = a.port->session_signal();
  a.engine->tasks().spawn(rt.executor(), engine::periodic_sync(a.engine));
  for (long n = 1; n <= 5; ++n) {
    ASSERT_TRUE(zavc::test::wait_until([&] { return fetches() == n; })) << n;
    signal->modify([](std::uint64_t& v) {
      ++v;
      return true;
    });
  }
  // The sixth waits out the second since the first.
  ASSERT_TRUE(zavc::test::wait_until([&] { return clock.next_deadline() == clock.now() + std::chrono::seconds(1); }));
  EXPECT_EQ(fetches(), 5);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(zavc::test::wait_until([&] { return fetches() == 6; }));
  zavc::core::block_on(rt.executor(), engine::stop(a.engine));
}
