// The new-chat dialog, the stranger actions and the voice notes on a
// detached facade, with engines on the scripted mail server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <map>
#include <set>

#include "fake_net.hpp"
#include "test_files.hpp"
#include "ui/messenger/chat_tools.hpp"
#include "zavc/audio/note.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/messenger/avatar.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::messenger_ui {
namespace {

namespace engine = zavc::messenger::engine;
namespace profiles = zavc::messenger::profiles;
using zavc::messenger::test::FakePort;
using zavc::messenger::test::FakeServer;
using zavc::messenger::test::id_from;
using zavc::test::run_task;

struct PeerDevice {
  PeerDevice(std::shared_ptr<FakeServer> server, std::uint32_t id)
      : key(std::make_shared<sign::DeviceKey>(*sign::crypto::generate_device_key())),
        port(std::make_shared<FakePort>(server, id, key->public_key())) {}
  void open(core::ManualClock& clock, core::Executor ex, std::function<void()> change = {}, bool contacts = true) {
    zavc::messenger::EngineConfig cfg;
    cfg.runtime = std::move(ex);
    cfg.dir = dir.path();
    cfg.net = port;
    cfg.device_key = key;
    cfg.on_change = std::move(change);
    cfg.is_contact = [contacts](std::uint32_t) { return contacts; };
    cfg.clock = &clock;
    engine = engine::open(std::move(cfg));
  }
  void sync() { run_task(engine::sync_once(engine)); }
  std::uint32_t id() const { return port->id(); }
  QString id_text() const { return QString::fromStdString(profiles::format_id(id())); }

  zavc::test::TempDir dir;
  std::shared_ptr<sign::DeviceKey> key;
  std::shared_ptr<FakePort> port;
  zavc::messenger::EnginePtr engine;
};

// Sound devices the test drives: the microphone's sink and the output's
// source are kept to be fed and drained by hand.
struct FakeAudio final : audio::AudioIo {
  struct Live final : audio::StreamHandle::Stream {
    explicit Live(std::atomic<int>& n) : open(n) { ++open; }
    ~Live() override { --open; }
    std::atomic<int>& open;
  };
  Result<audio::SystemSound> open_system_sound(audio::SoundSink) override { return std::unexpected(Error("нет")); }
  Result<audio::StreamHandle> open_microphone(bool, audio::SoundSink s) override {
    if (no_microphone) return std::unexpected(Error("микрофона нет"));
    std::lock_guard lock(mutex);
    sink = std::move(s);
    return audio::StreamHandle(std::make_unique<Live>(mics));
  }
  Result<audio::StreamHandle> open_output(bool, audio::SoundSource s) override {
    std::lock_guard lock(mutex);
    source = std::move(s);
    return audio::StreamHandle(std::make_unique<Live>(outputs));
  }
  // ms of a 440 Hz tone into the microphone.
  void speak(int ms) {
    std::vector<float> block(static_cast<std::size_t>(ms) * 48);
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = 0.3f * std::sin(2.0f * 3.14159f * 440.0f * static_cast<float>(i) / 48000.0f);
    std::lock_guard lock(mutex);
    if (sink) sink(block);
  }
  // Stereo frames drained from the output.
  void drain(std::size_t frames) {
    std::vector<float> out(frames * 2);
    std::lock_guard lock(mutex);
    if (source) source(out);
  }
  std::mutex mutex;
  audio::SoundSink sink;
  audio::SoundSource source;
  std::atomic<int> mics{0};
  std::atomic<int> outputs{0};
  bool no_microphone = false;
};

class ChatToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::test::ensure_gui();
    window_ = MainWindow::create_detached();
    ui::test::check_model(dialog().candidate_rows());
    MessengerDeps deps;
    deps.data_dir = a_.dir.path();
    deps.now_ms = [this] { return engine::now_ms(clock_); };
    deps.window_focused = [] { return true; };
    deps.notify = [](const Notice&) {};
    deps.executor = rt_.executor();
    messages_ = MessagesController::attach(window_, std::move(deps));
    a_.open(clock_, rt_.executor(), messages_->change_hook());
    b_.open(clock_, rt_.executor());
    c_.open(clock_, rt_.executor());
    stranger_.open(clock_, rt_.executor());
    messages_->attach_engine({a_.engine, {}});
    new_chat_ = NewChatController::attach(
        window_, messages_, [this](std::string query) { return lookup(query); }, 0);
    strangers_ = StrangerActions::attach(window_, messages_, [this](const std::string& n) { notices_.push_back(n); });
    VoiceDeps vd;
    vd.provider = audio_;
    vd.now_ms = [this] { return steady_ms_; };
    vd.tick_ms = 1;
    voice_ = VoiceNotes::attach(window_, messages_, vd);
  }

  // The engines send and the controllers work on the runtime's threads, with
  // the clock, the devices and the fixture's lookup: their passes end and
  // the runtime stops before any of those goes.
  void TearDown() override {
    for (PeerDevice* d : {&a_, &b_, &c_, &stranger_}) {
      if (!d->engine) continue;
      d->engine->tasks().cancel();
      EXPECT_TRUE(d->engine->tasks().wait_blocking(std::chrono::seconds(30)));
    }
    rt_.shutdown();
  }

  // Syncs until the device's mailbox is empty: what was sent to it is read
  // and acknowledged. A pass of its own may run at that time, so one sync
  // may do nothing.
  void deliver(PeerDevice& to) {
    until([&] {
      to.sync();
      std::lock_guard lock(server_->mutex);
      auto it = server_->boxes.find(to.id());
      return (it == server_->boxes.end() || it->second.empty()) && !to.engine->sync_running.load();
    });
  }

  core::Task<Result<std::vector<proto::Profile>>> lookup(std::string query) {
    queries_.push_back(query);
    std::vector<proto::Profile> out;
    if (query == "@bor") {
      proto::Profile p;
      p.set_device_id(b_.id());
      p.set_nick("boris");
      out.push_back(p);
    }
    co_return out;
  }

  // A's profile cache with the server's profiles: a card that comes
  // refreshes the page, as the run's cache does.
  std::shared_ptr<profiles::ProfileCache> serve_profiles() {
    auto cache = profiles::load(a_.dir.path() / "profiles", messages_->change_hook());
    if (cache) messages_->attach_engine({a_.engine, {}, cache});
    a_.port->profiles = true;
    return cache;
  }
  // How many times the server was asked for id's card.
  int asks_for(std::uint32_t id) {
    int n = 0;
    std::lock_guard lock(server_->mutex);
    for (const auto& r : server_->requests)
      if (r.has_profile_get())
        for (auto got : r.profile_get().device_ids()) n += got == id;
    return n;
  }

  NewChatDialogFacade& dialog() { return *window_->new_chat_dialog(); }
  MessengerPageFacade& page() { return *window_->messenger(); }
  template <class P>
  void until(P pred) {
    for (int i = 0; i < 1500 && !pred(); ++i) QTest::qWait(10);
    ASSERT_TRUE(pred());
  }
  std::vector<QString> row_ids() {
    std::vector<QString> out;
    for (const auto& r : dialog().candidate_rows().rows()) out.push_back(r.id_text);
    return out;
  }
  const zavc::messenger::Chat* chat_of(PeerDevice& d, const std::string& id) {
    snap_ = engine::snapshot(*d.engine);
    return zavc::messenger::store::find_chat(snap_.chats, id);
  }

  ui::LoopScope loop_;
  core::Runtime rt_{2};
  core::ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::milliseconds(1'800'000'000'000))};
  std::shared_ptr<FakeServer> server_ = std::make_shared<FakeServer>();
  PeerDevice a_{server_, id_from(11111111)};
  PeerDevice b_{server_, id_from(22222222)};
  PeerDevice c_{server_, id_from(33333333)};
  PeerDevice stranger_{server_, id_from(44444444)};
  std::shared_ptr<FakeAudio> audio_ = std::make_shared<FakeAudio>();
  std::uint64_t steady_ms_ = 1'000'000;
  std::shared_ptr<MainWindow> window_;
  std::shared_ptr<MessagesController> messages_;
  std::shared_ptr<NewChatController> new_chat_;
  std::shared_ptr<StrangerActions> strangers_;
  std::shared_ptr<VoiceNotes> voice_;
  std::vector<std::string> queries_;
  std::vector<std::string> notices_;
  zavc::messenger::Store snap_;
};

TEST_F(ChatToolsTest, AGroupMadeFromFoundPeopleReachesThemAndItsMembersCanChange) {
  Q_EMIT page().new_chat();
  EXPECT_TRUE(window_->new_chat_dialog_open());
  EXPECT_FALSE(dialog().new_chat_edits_group());
  // Two letters: the book only. "@bor": one lookup once the pause ends.
  Q_EMIT dialog().write_to_id("bo");
  Q_EMIT dialog().write_to_id("@bor");
  until([&] { return row_ids() == std::vector<QString>{b_.id_text()}; });
  EXPECT_EQ(queries_, std::vector<std::string>{"@bor"});
  EXPECT_FALSE(dialog().new_chat_searching());
  Q_EMIT dialog().chat_selected(b_.id_text());
  Q_EMIT dialog().chat_selected(c_.id_text());
  Q_EMIT dialog().chat_selected("не ID");
  EXPECT_EQ(dialog().new_chat_selected_count(), 2);
  EXPECT_EQ(dialog().new_chat_button_text(), "Создать группу (3)");
  dialog().set_new_chat_group_name("  Отдел  ");
  Q_EMIT dialog().new_chat_send();
  EXPECT_FALSE(window_->new_chat_dialog_open());
  const std::string group = page().open_chat_id().toStdString();
  ASSERT_TRUE(group.starts_with("g:"));
  ASSERT_NE(chat_of(a_, group), nullptr);
  EXPECT_EQ(chat_of(a_, group)->title, "Отдел");

  until([&] {
    a_.sync();
    b_.sync();
    c_.sync();
    return chat_of(b_, group) != nullptr && chat_of(c_, group) != nullptr;
  });
  ASSERT_NE(chat_of(b_, group), nullptr);
  ASSERT_NE(chat_of(c_, group), nullptr);
  EXPECT_EQ(chat_of(c_, group)->title, "Отдел");

  // The dialog closed by any way gives the open chat's composer the keys,
  // as an edit does: the header's button would take the next line typed.
  QSignalSpy composer_keys(&page(), &MessengerPageFacade::focus_composer);
  Q_EMIT page().show_group_members();
  Q_EMIT dialog().close_new_chat();
  EXPECT_EQ(composer_keys.size(), 1) << "closed as Escape or the cross closes it";

  // The members dialog ticks the others; dropping C and keeping the title
  // (spaces aside) changes the members only.
  Q_EMIT page().show_group_members();
  EXPECT_TRUE(dialog().new_chat_edits_group());
  EXPECT_EQ(dialog().new_chat_group_name(), "Отдел");
  EXPECT_EQ(new_chat_->ticked(), (std::vector<std::uint32_t>{b_.id(), c_.id()}));
  Q_EMIT dialog().chat_selected(c_.id_text());
  dialog().set_new_chat_group_name(" Отдел ");
  Q_EMIT dialog().new_chat_send();
  EXPECT_FALSE(window_->new_chat_dialog_open());
  EXPECT_EQ(composer_keys.size(), 2) << "closed by \"Сохранить\"";
  EXPECT_EQ(chat_of(a_, group)->members, (std::vector<std::uint32_t>{a_.id(), b_.id()}));
  EXPECT_EQ(chat_of(a_, group)->title, "Отдел");

  // A new chat after editing starts clean.
  Q_EMIT page().new_chat();
  EXPECT_TRUE(new_chat_->ticked().empty());
  EXPECT_EQ(dialog().new_chat_group_name(), "");
  EXPECT_FALSE(dialog().new_chat_edits_group());
  // With no chat open there is no composer to give the keys to.
  Q_EMIT page().close_conversation();
  Q_EMIT dialog().close_new_chat();
  EXPECT_EQ(composer_keys.size(), 2);
}

TEST_F(ChatToolsTest, DirectChatsDefaultTitlesAndRefusedGroups) {
  Q_EMIT page().new_chat();
  Q_EMIT dialog().chat_selected(b_.id_text());
  Q_EMIT dialog().new_chat_send();
  EXPECT_EQ(page().open_chat_id().toStdString(), "p:" + std::to_string(b_.id()));

  Q_EMIT page().new_chat();
  Q_EMIT dialog().chat_selected(b_.id_text());
  Q_EMIT dialog().chat_selected(c_.id_text());
  Q_EMIT dialog().new_chat_send();
  const auto* group = chat_of(a_, page().open_chat_id().toStdString());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title, b_.id_text().toStdString() + ", " + c_.id_text().toStdString());

  // Without an own ID the engine refuses: the text shows, the dialog stays.
  a_.port->has_id = false;
  Q_EMIT page().new_chat();
  Q_EMIT dialog().chat_selected(b_.id_text());
  Q_EMIT dialog().chat_selected(c_.id_text());
  Q_EMIT dialog().new_chat_send();
  EXPECT_TRUE(window_->new_chat_dialog_open());
  EXPECT_FALSE(dialog().new_chat_text().isEmpty());
  EXPECT_EQ(dialog().new_chat_selected_count(), 2);
}

TEST_F(ChatToolsTest, AnAnswerToAnOlderQueryIsDropped) {
  // The first lookup answers only after the second query was typed.
  std::vector<std::string> asked;
  new_chat_.reset();
  auto gate = std::make_shared<std::promise<void>>();
  auto released = gate->get_future().share();
  new_chat_ = NewChatController::attach(
      window_, messages_,
      [&, released](std::string query) -> core::Task<Result<std::vector<proto::Profile>>> {
        asked.push_back(query);
        if (query == "@old") released.wait();
        proto::Profile p;
        p.set_device_id(query == "@old" ? c_.id() : b_.id());
        co_return std::vector<proto::Profile>{p};
      },
      0);
  Q_EMIT page().new_chat();
  Q_EMIT dialog().write_to_id("@old");
  until([&] { return dialog().new_chat_searching(); });
  // Shortened to two letters: no lookup, searching off at once.
  Q_EMIT dialog().write_to_id("ol");
  EXPECT_FALSE(dialog().new_chat_searching());
  gate->set_value();
  QTest::qWait(50);
  QCoreApplication::processEvents();
  EXPECT_TRUE(row_ids().empty());
  EXPECT_FALSE(dialog().new_chat_searching());
  EXPECT_EQ(asked, std::vector<std::string>{"@old"});
}

TEST_F(ChatToolsTest, StrangersAreAcceptedBlockedOrReported) {
  // Strangers: A does not know them, so their chats are requests.
  a_.engine->cfg.is_contact = [](std::uint32_t) { return false; };
  auto write = [&](PeerDevice& from, const std::string& text) {
    const std::string chat = engine::open_direct_chat(from.engine, a_.id());
    ASSERT_TRUE(engine::send_text(from.engine, chat, text));
    // The send runs as a task of the sender's engine: A reads its mail once it left.
    until([&] {
      from.sync();
      const auto* c = chat_of(from, chat);
      return c && !c->messages.empty() && c->messages.back().state != zavc::messenger::MsgState::Pending;
    });
    deliver(a_);
  };
  write(b_, "здравствуйте");
  const std::string b_chat = "p:" + std::to_string(b_.id());
  ASSERT_NE(chat_of(a_, b_chat), nullptr);
  ASSERT_TRUE(chat_of(a_, b_chat)->request);
  messages_->open_chat().show(b_chat);
  Q_EMIT page().chat_header_action();
  ASSERT_NE(chat_of(a_, b_chat), nullptr);
  EXPECT_FALSE(chat_of(a_, b_chat)->request);
  EXPECT_EQ(chat_of(a_, b_chat)->messages.size(), 1u);
  EXPECT_EQ(page().open_chat_id().toStdString(), b_chat);

  // Report: blocked and gone at once; the notice follows the server's Ack.
  write(stranger_, "купите");
  const std::string s_chat = "p:" + std::to_string(stranger_.id());
  messages_->open_chat().show(s_chat);
  Q_EMIT page().report_chat_peer();
  EXPECT_EQ(chat_of(a_, s_chat), nullptr);
  EXPECT_EQ(page().open_chat_id(), "");
  EXPECT_NE(std::find(snap_.blocked.begin(), snap_.blocked.end(), stranger_.id()), snap_.blocked.end());
  until([&] { return notices_.size() == 1; });
  EXPECT_EQ(notices_[0], "Жалоба отправлена, собеседник заблокирован.");
  proto::RdvClientMsg sent;
  {
    std::lock_guard lock(server_->mutex);
    for (const auto& r : server_->requests)
      if (r.has_report()) sent = r;
  }
  ASSERT_TRUE(sent.has_report());
  const sign::Signed record{sent.report().payload(), sent.report().signature()};
  auto body = sign::crypto::verify(a_.key->verifying_key(), sign::SignContext::AbuseReport, record);
  ASSERT_TRUE(body);
  proto::AbuseReport report;
  ASSERT_TRUE(report.ParseFromString(std::string(*body)));
  EXPECT_EQ(report.reporter(), a_.id());
  EXPECT_EQ(report.reported(), stranger_.id());
  EXPECT_EQ(report.reason(), "Жалоба из сообщений. Последнее сообщение: купите");

  // The blocked stranger's next message is not shown.
  write(stranger_, "ещё раз");
  EXPECT_EQ(chat_of(a_, s_chat), nullptr);

  // A refused report: still blocked, the notice says why.
  server_->report_refusal = proto::Error::RateLimited;
  write(c_, "привет");
  messages_->open_chat().show("p:" + std::to_string(c_.id()));
  Q_EMIT page().report_chat_peer();
  until([&] { return notices_.size() == 2; });
  EXPECT_TRUE(notices_[1].starts_with("Жалоба не отправлена: ")) << notices_[1];
  EXPECT_TRUE(notices_[1].ends_with(". Собеседник заблокирован.")) << notices_[1];

  // Block, then delete.
  messages_->open_chat().show(b_chat);
  Q_EMIT page().delete_chat();
  EXPECT_EQ(chat_of(a_, b_chat), nullptr);
  EXPECT_EQ(page().open_chat_id(), "");
}

TEST_F(ChatToolsTest, VoiceNotesAreRecordedSentAndPlayed) {
  const std::string chat = engine::open_direct_chat(a_.engine, b_.id());
  messages_->open_chat().show(chat);

  // Half a second is refused; the microphone closes all the same.
  Q_EMIT page().start_voice_recording();
  until([&] { return page().recording_voice(); });
  EXPECT_EQ(audio_->mics.load(), 1);
  audio_->speak(500);
  Q_EMIT page().send_voice_message();
  EXPECT_FALSE(page().recording_voice());
  until([&] { return !page().conversation_notice_text().isEmpty(); });
  EXPECT_EQ(page().conversation_notice_text(), "Голосовое не отправлено: слишком коротко");
  EXPECT_EQ(audio_->mics.load(), 0);

  // Two seconds are sent; B gets the note.
  Q_EMIT page().start_voice_recording();
  until([&] { return page().recording_voice(); });
  audio_->speak(2000);
  steady_ms_ += 65'400;
  until([&] { return page().voice_recording_time_text() == "1:05"; });
  Q_EMIT page().send_voice_message();
  until([&] { return voice_->notes_sent() == 1; });
  until([&] {
    a_.sync();
    b_.sync();
    const auto* c = chat_of(b_, "p:" + std::to_string(a_.id()));
    return c && !c->messages.empty() && c->messages.back().voice;
  });
  const auto* got = chat_of(b_, "p:" + std::to_string(a_.id()));
  ASSERT_NE(got, nullptr);
  ASSERT_FALSE(got->messages.empty());
  ASSERT_TRUE(got->messages.back().voice);
  EXPECT_NEAR(got->messages.back().voice->duration_ms, 2000, 40);

  // The own note plays to its end; the second press of another would stop it.
  const auto* own = chat_of(a_, chat);
  const std::string note_id = own->messages.back().id;
  Q_EMIT page().play_voice_message(QString::fromStdString(note_id));
  until([&] { return page().voice_playing_message().toStdString() == note_id; });
  audio_->drain(48'000);
  until([&] { return page().voice_play_position() > 0.4; });
  audio_->drain(60'000);
  until([&] { return page().voice_playing_message().isEmpty(); });
  EXPECT_EQ(audio_->outputs.load(), 0);

  // The 3-minute cap sends to the chat the note was made in.
  Q_EMIT page().start_voice_recording();
  until([&] { return page().recording_voice(); });
  audio_->speak(1000);
  steady_ms_ += 180'000;
  until([&] { return voice_->notes_sent() == 2; });
  EXPECT_FALSE(page().recording_voice());

  // Leaving the chat drops a recording; no microphone stays open.
  Q_EMIT page().start_voice_recording();
  until([&] { return page().recording_voice(); });
  Q_EMIT page().close_conversation();
  EXPECT_FALSE(page().recording_voice());
  EXPECT_EQ(audio_->mics.load(), 0);

  // No microphone: the notice says so, nothing records.
  messages_->open_chat().show(chat);
  audio_->no_microphone = true;
  Q_EMIT page().start_voice_recording();
  until([&] { return !page().conversation_notice_text().isEmpty(); });
  // The device says "микрофона нет"; the microphone is not named twice.
  EXPECT_EQ(page().conversation_notice_text(), "Запись не началась: микрофона нет");
  EXPECT_FALSE(page().recording_voice());
}

// Shown pages: the contacts and messenger pages fetch the cards of everyone
// known (the book's and the chats' people, once), the messenger page brings
// the newest message into view; work for a chat left meanwhile goes stale.
TEST_F(ChatToolsTest, ShownPagesFetchKnownCardsAndAnOldSelectionIsStale) {
  auto cache = profiles::load(a_.dir.path() / "profiles", {});
  ASSERT_TRUE(cache);
  // The book is there before the engine: adding to it asks at once.
  messages_->set_book({{b_.id_text().toStdString(), "Борис", 0, 0}});
  messages_->attach_engine({a_.engine, {}, cache});
  a_.port->profiles = true;
  const std::string chat = engine::open_direct_chat(a_.engine, c_.id());
  const auto asked = [&] {
    std::set<std::uint32_t> ids;
    std::lock_guard lock(server_->mutex);
    for (const auto& r : server_->requests)
      if (r.has_profile_get()) ids.insert(r.profile_get().device_ids().begin(), r.profile_get().device_ids().end());
    return ids;
  };
  EXPECT_TRUE(asked().empty());
  Q_EMIT window_->page_selected(Page::Contacts);
  until([&] { return asked() == std::set<std::uint32_t>{b_.id(), c_.id()}; });

  QSignalSpy scrolled(&page(), &MessengerPageFacade::scroll_to_end);
  messages_->open_chat().show(chat);
  until([&] { return scrolled.size() == 1; });
  Q_EMIT window_->page_selected(Page::Messenger);
  until([&] { return scrolled.size() == 2; });

  const std::uint64_t first = messages_->open_chat().selection_count();
  EXPECT_TRUE(messages_->open_chat().selection_still_current(first));
  messages_->open_chat().show(engine::open_direct_chat(a_.engine, b_.id()));
  EXPECT_FALSE(messages_->open_chat().selection_still_current(first));
  EXPECT_TRUE(messages_->open_chat().selection_still_current(messages_->open_chat().selection_count()));

  // A chat passed over on the way to another asks for no card; the one that
  // stays selected does (its cards are young only for 30 s).
  const auto asks = [&](std::uint32_t id) { return asks_for(id); };
  clock_.advance(std::chrono::minutes(1));
  const int b_before = asks(b_.id()), c_before = asks(c_.id());
  messages_->open_chat().show(chat);
  messages_->open_chat().show(engine::open_direct_chat(a_.engine, b_.id()));
  until([&] { return asks(b_.id()) == b_before + 1; });
  EXPECT_EQ(asks(c_.id()), c_before) << "the chat with C was left before its pause ended";
}

// A contact just added by ID is asked about at once, with no page shown
// and no sync due, so the contacts page names the person by their profile
// straight away; a renamed or an untouched one is not asked about again.
TEST_F(ChatToolsTest, AContactJustAddedHasItsCardAskedForAtOnce) {
  auto cache = profiles::load(a_.dir.path() / "profiles", {});
  ASSERT_TRUE(cache);
  messages_->attach_engine({a_.engine, {}, cache});
  a_.port->profiles = true;
  {
    std::lock_guard lock(server_->mutex);
    server_->profiles[b_.id()].set_name("Борис Петров");
  }
  messages_->set_book({{b_.id_text().toStdString(), "", 0, 0}});
  until([&] {
    const auto card = profiles::card(*cache, b_.id());
    return card && card->name == "Борис Петров";
  });
  EXPECT_EQ(asks_for(b_.id()), 1);

  messages_->set_book({{b_.id_text().toStdString(), "Боря", 0, 0}, {c_.id_text().toStdString(), "", 0, 0}});
  until([&] { return asks_for(c_.id()) == 1; });
  EXPECT_EQ(asks_for(b_.id()), 1) << "renamed, and its card is young";
}

// Opening a chat asks for the cards of everyone known, the book's people
// and every chat's members, not only the chat's own: each once, in one
// request, and only while its card is older than ten minutes, so opening
// the next chat asks again for its member alone (whose card ages in 30 s).
TEST_F(ChatToolsTest, OpeningAChatFetchesTheKnownPeoplesCardsOnce) {
  auto cache = profiles::load(a_.dir.path() / "profiles", {});
  ASSERT_TRUE(cache);
  // The book is there before the engine: adding to it asks at once.
  messages_->set_book({{b_.id_text().toStdString(), "Борис", 0, 0}});
  messages_->attach_engine({a_.engine, {}, cache});
  a_.port->profiles = true;
  const std::string with_c = engine::open_direct_chat(a_.engine, c_.id());
  const std::string with_stranger = engine::open_direct_chat(a_.engine, stranger_.id());
  const auto requests = [&] {
    std::vector<std::multiset<std::uint32_t>> out;
    std::lock_guard lock(server_->mutex);
    for (const auto& r : server_->requests)
      if (r.has_profile_get())
        out.emplace_back(r.profile_get().device_ids().begin(), r.profile_get().device_ids().end());
    return out;
  };
  const auto asks = [&](std::uint32_t id) {
    std::size_t n = 0;
    for (const auto& r : requests()) n += r.count(id);
    return n;
  };

  messages_->open_chat().show(with_c);
  until([&] { return asks(b_.id()) > 0 && asks(c_.id()) > 0 && asks(stranger_.id()) > 0; });
  for (const PeerDevice* d : {&b_, &c_, &stranger_}) EXPECT_EQ(asks(d->id()), 1u) << d->id();
  const auto first = requests();
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const auto& r) {
    return r.count(b_.id()) && r.count(stranger_.id());
  })) << "one batch, not a request a person";

  clock_.advance(std::chrono::minutes(5));
  const std::size_t before = requests().size();
  messages_->open_chat().show(with_stranger);
  until([&] { return asks(stranger_.id()) == 2; });
  const auto after = requests();
  ASSERT_EQ(after.size(), before + 1);
  EXPECT_EQ(after.back(), std::multiset<std::uint32_t>{stranger_.id()}) << "the others' cards are five minutes old";
}

// A group's note names someone by the profile name the server has, also
// one removed from the group and so no member any more.
TEST_F(ChatToolsTest, AGroupNoteNamesARemovedMemberByTheirProfile) {
  auto cache = serve_profiles();
  ASSERT_TRUE(cache);
  {
    std::lock_guard lock(server_->mutex);
    server_->profiles[c_.id()].set_name("Вера");
  }
  auto group = engine::create_group(a_.engine, "Отдел", {b_.id(), c_.id()});
  ASSERT_TRUE(group);
  engine::update_group(a_.engine, *group, std::nullopt, {}, {c_.id()});
  messages_->open_chat().show(*group);
  until([&] {
    const auto rows = page().message_rows().rows();
    return !rows.empty() && rows.back().system && rows.back().text == "Вы убрали Вера из группы";
  });
}

// The open chat's header follows a peer who fills in a profile: every
// presence step asks for the card fetched a step before, the page shown
// again asks at once, and a message from the peer asks for a card 30 s old.
TEST_F(ChatToolsTest, TheHeaderFollowsAPeerWhoFillsInAProfile) {
  auto cache = serve_profiles();
  ASSERT_TRUE(cache);
  const auto asks = [&] { return asks_for(b_.id()); };
  const auto profile = [&](const char* nick, const char* name) {
    std::lock_guard lock(server_->mutex);
    server_->profiles[b_.id()].set_nick(nick);
    server_->profiles[b_.id()].set_name(name);
  };
  const auto step = [&] { messages_->cards().refresh_open_chat(k_open_chat_step_age_ms); };
  messages_->open_chat().show(engine::open_direct_chat(a_.engine, b_.id()));
  SCOPED_TRACE("opened");
  // The card is in once the fetch is done with it.
  until([&] { return profiles::card(*cache, b_.id()).has_value(); });
  EXPECT_EQ(page().chat_subtitle(), "профиль не заполнен");
  const int opened = asks();

  profile("boris_b", "");
  step();
  QTest::qWait(50);
  EXPECT_EQ(asks(), opened) << "a card just fetched is not asked for again";
  clock_.advance(std::chrono::seconds(30));
  step();
  SCOPED_TRACE("the next step, 30 s later");
  until([&] { return page().chat_subtitle() == "@boris_b · " + b_.id_text(); });

  // Off the messenger page the step asks for nothing; back on it, the card
  // is asked for at once.
  profile("boris_b", "Борис");
  clock_.advance(std::chrono::seconds(31));
  const int before = asks();
  window_->select_page(Page::Contacts);
  step();
  QTest::qWait(50);
  EXPECT_EQ(asks(), before);
  window_->select_page(Page::Messenger);
  SCOPED_TRACE("back on the page");
  until([&] { return page().chat_title() == "Борис"; });

  // B writes: the card is asked for with the message, and names B.
  profile("boris_b", "Борис Б.");
  clock_.advance(std::chrono::seconds(31));
  const std::string at_b = engine::open_direct_chat(b_.engine, a_.id());
  ASSERT_TRUE(engine::send_text(b_.engine, at_b, "привет"));
  // B's own pass may be under way: the line has left once it is not pending.
  until([&] {
    b_.sync();
    const auto* c = chat_of(b_, at_b);
    return c && !c->messages.empty() && c->messages.back().state != zavc::messenger::MsgState::Pending;
  });
  deliver(a_);
  SCOPED_TRACE("B wrote");
  until([&] { return page().chat_title() == "Борис Б."; });
}

// A chat whose peer has no card yet asks for it at once, on its own, and
// names the peer as soon as it comes: not once the pass over everyone
// known has fetched its own cards and pictures, which can take long (here
// C's picture is held back until the end).
TEST_F(ChatToolsTest, APeerWithoutACardIsAskedForAtOnceAndNamed) {
  auto cache = serve_profiles();
  ASSERT_TRUE(cache);
  const std::vector<std::uint8_t> picture{0xFF, 0xD8, 0xFF, 0xD9};
  const auto digest = sign::crypto::sha256(picture);
  {
    std::lock_guard lock(server_->mutex);
    server_->profiles[b_.id()].set_name("Борис");
    server_->profiles[c_.id()].set_name("Вера");
    server_->profiles[c_.id()].set_avatar(std::string(picture.begin(), picture.end()));
    server_->profiles[c_.id()].set_avatar_sha256(std::string(digest.begin(), digest.end()));
  }
  auto held = std::make_shared<std::promise<void>>();
  std::shared_future<void> release = held->get_future().share();
  const std::uint32_t c_id = c_.id();
  server_->before_answer = [release, c_id](const proto::RdvClientMsg& r) {
    if (r.has_profile_get() && r.profile_get().single() && r.profile_get().device_ids(0) == c_id) release.wait();
  };
  struct Release {
    std::shared_ptr<std::promise<void>> held;
    ~Release() { held->set_value(); }
  } const at_end{held};
  // C, just added to the book, is asked about at once: that pass is held at
  // C's picture. The server knows both people before anyone asks.
  messages_->set_book({{c_.id_text().toStdString(), c_.id_text().toStdString(), 0, 0}});

  messages_->open_chat().show(engine::open_direct_chat(a_.engine, b_.id()));
  until([&] { return page().chat_title() == "Борис"; });
  EXPECT_EQ(profiles::card(*cache, c_.id()).value_or(profiles::Card{}).name, "Вера")
      << "the pass over the known people is under way, at its pictures";
}

// Back at the open chat, its page shown again, its people's cards are asked
// for again only once they are older than 30 s.
TEST_F(ChatToolsTest, BackAtTheChatItsCardsAreAskedForOnceOlderThan30s) {
  auto cache = serve_profiles();
  ASSERT_TRUE(cache);
  {
    std::lock_guard lock(server_->mutex);
    server_->profiles[b_.id()].set_name("Борис");
  }
  const auto asks = [&] { return asks_for(b_.id()); };
  messages_->open_chat().show(engine::open_direct_chat(a_.engine, b_.id()));
  until([&] { return page().chat_title() == "Борис"; });
  struct Step {
    std::chrono::milliseconds later;  // since the card was fetched
    bool asked;
  } const steps[] = {{std::chrono::seconds(30), false}, {std::chrono::milliseconds(1), true}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.later.count());
    clock_.advance(s.later);
    const int before = asks();
    window_->select_page(Page::Contacts);
    window_->select_page(Page::Messenger);
    if (s.asked) {
      until([&] { return asks() == before + 1; });
    } else {
      QTest::qWait(50);
      EXPECT_EQ(asks(), before);
    }
  }
}

// The open chat's header has the staff chip while its peer's card carries
// the staff mark: on for that peer once the card comes, and at once when it
// is cached; off for the next chat whose peer's card has no mark, whose peer
// has no card yet, or that is a group with that peer in it, at once and
// after their cards came; off when the card loses the mark while the chat
// is open.
TEST_F(ChatToolsTest, TheStaffChipFollowsThePeerCardOfTheOpenChat) {
  auto cache = serve_profiles();
  ASSERT_TRUE(cache);
  {
    std::lock_guard lock(server_->mutex);
    server_->profiles[b_.id()].set_name("Борис");
    server_->profiles[b_.id()].set_staff(true);
    server_->profiles[c_.id()].set_name("Вера");
  }
  const std::uint32_t nobody = id_from(55555555);  // no card until it is asked for
  const std::string with_b = engine::open_direct_chat(a_.engine, b_.id());
  const std::string with_c = engine::open_direct_chat(a_.engine, c_.id());
  const std::string with_nobody = engine::open_direct_chat(a_.engine, nobody);
  const auto group = engine::create_group(a_.engine, "Отдел", {b_.id(), c_.id()});
  ASSERT_TRUE(group);
  auto staff = [&] { return page().chat_peer_is_staff(); };
  // The cards of `ids` were fetched at `since` or later.
  auto fetched = [&](std::vector<std::uint32_t> ids, std::uint64_t since) {
    return std::all_of(ids.begin(), ids.end(), [&](std::uint32_t id) {
      const auto c = profiles::card(*cache, id);
      return c && c->fetched_ms >= since;
    });
  };

  messages_->open_chat().show(with_b);
  until([&] { return page().chat_title() == "Борис"; });
  EXPECT_TRUE(staff()) << "the card came";
  struct Step {
    const std::string& chat;
    std::vector<std::uint32_t> people;
    const char* what;
  } const steps[] = {
      {with_c, {c_.id()}, "a peer whose card has no mark"},
      {with_nobody, {nobody}, "a peer with no card"},
      {*group, {b_.id(), c_.id()}, "a group with the staff peer in it"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    messages_->open_chat().show(with_b);
    EXPECT_TRUE(staff()) << "the cached card, at once";
    // The step's cards are old: opening its chat asks for them again.
    clock_.advance(std::chrono::seconds(31));
    const std::uint64_t since = engine::now_ms(clock_);
    messages_->open_chat().show(s.chat);
    ASSERT_EQ(page().open_chat_id().toStdString(), s.chat);
    EXPECT_FALSE(staff()) << "at once";
    until([&] { return fetched(s.people, since); });
    QTest::qWait(20);  // the refresh the cards' arrival posts
    EXPECT_FALSE(staff()) << "after the cards";
  }

  // The mark taken off the card while the chat is open.
  messages_->open_chat().show(with_b);
  ASSERT_TRUE(staff());
  {
    std::lock_guard lock(server_->mutex);
    server_->profiles[b_.id()].set_staff(false);
  }
  clock_.advance(std::chrono::seconds(31));
  messages_->cards().refresh_open_chat(k_open_chat_step_age_ms);
  until([&] { return !staff(); });
  EXPECT_EQ(page().chat_title(), "Борис");
}

TEST_F(ChatToolsTest, OneSaveAtATimeAndThePendingPhotoMoves) {
  auto cache = profiles::load(a_.dir.path() / "profiles", {});
  ASSERT_TRUE(cache);
  messages_->attach_engine({a_.engine, {}, cache});
  std::vector<proto::ProfileSetRequest> sent;
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = gate->get_future().share();
  auto editor = ProfileEditor::attach(
      window_, messages_,
      [&sent, &released](proto::ProfileSetRequest r) -> core::Task<Result<proto::ProfileSetResult>> {
        sent.push_back(r);
        released.wait();
        proto::ProfileSetResult out;
        out.set_status(proto::ProfileSetResult::Ok);
        out.mutable_profile()->set_nick(r.nick());
        out.mutable_profile()->set_name(r.name() + " (сервер)");
        co_return out;
      });
  ProfilePageFacade& page = *window_->profile();
  page.set_profile_nick_text(" @@Ivan.Petrov");
  page.set_profile_name_text(" Иван ");
  Q_EMIT page.remove_profile_photo();
  EXPECT_TRUE(std::holds_alternative<AvatarRemove>(editor->pending_avatar()));
  EXPECT_TRUE(page.profile_photo_changed());
  Q_EMIT page.save_profile();
  Q_EMIT page.save_profile();
  EXPECT_TRUE(page.profile_busy());
  EXPECT_EQ(editor->saves_sent(), 1);
  // The page shown while the save runs keeps what was typed.
  Q_EMIT window_->page_selected(Page::Profile);
  EXPECT_EQ(page.profile_nick_text(), " @@Ivan.Petrov");
  gate->set_value();
  until([&] { return !page.profile_busy(); });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].nick(), "ivan.petrov");
  EXPECT_EQ(sent[0].avatar_op(), proto::ProfileSetRequest::Remove);
  EXPECT_EQ(page.profile_status_text(), "Сохранено");
  EXPECT_EQ(page.profile_name_text(), "Иван (сервер)");
  EXPECT_FALSE(page.profile_photo_changed());
  EXPECT_TRUE(std::holds_alternative<AvatarKeep>(editor->pending_avatar()));
  EXPECT_EQ(profiles::mine(*cache).nick, "ivan.petrov");

  // A new photo is written whole into a private folder.
  editor->photo_picked(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9});
  EXPECT_EQ(page.profile_status_text(), "Фото выбрано — нажмите «Сохранить».");
  Q_EMIT page.save_profile();
  until([&] { return !page.profile_busy() && sent.size() == 2; });
  EXPECT_EQ(sent[1].avatar_op(), proto::ProfileSetRequest::Replace);
  const auto file = profiles::avatar_path(cache->folder(), std::nullopt);
  EXPECT_EQ(zavc::messenger::test::get(file), std::string("\xFF\xD8\xFF\xD9"));
  const auto perms = std::filesystem::status(file.parent_path()).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::others_all, std::filesystem::perms::none);

  // A failed pick leaves the pending change alone.
  editor->photo_picked(std::unexpected(Error("нужна картинка JPEG или PNG")));
  EXPECT_FALSE(page.profile_status_ok());
  EXPECT_EQ(page.profile_status_text(), "Нужна картинка JPEG или PNG.") << "the pipeline's words as a sentence";
  EXPECT_TRUE(std::holds_alternative<AvatarKeep>(editor->pending_avatar()));
}

// A nick the server gives to someone else: the field says "Ник занят" and
// the server's words stand on the status line until the next edit, when the
// unsaved mark comes back; the taken nick and its look-alikes cannot be sent.
TEST_F(ChatToolsTest, ATakenNickIsSaidByTheFieldAndTheStatusLine) {
  auto cache = profiles::load(a_.dir.path() / "profiles", {});
  ASSERT_TRUE(cache);
  messages_->attach_engine({a_.engine, {}, cache});
  int sent = 0;
  // The nick's holder hides from the search: only the save finds out.
  auto editor = ProfileEditor::attach(
      window_, messages_,
      [&sent](proto::ProfileSetRequest r) {
        return [](int& sent, proto::ProfileSetRequest r) -> core::Task<Result<proto::ProfileSetResult>> {
          ++sent;
          proto::ProfileSetResult out;
          out.set_status(r.nick() == "anna" ? proto::ProfileSetResult::NickTaken : proto::ProfileSetResult::Ok);
          out.mutable_profile()->set_nick(r.nick());
          co_return out;
        }(sent, std::move(r));
      },
      [](std::string) -> core::Task<Result<std::vector<proto::Profile>>> { co_return std::vector<proto::Profile>{}; },
      0);
  ProfilePageFacade& page = *window_->profile();
  page.set_profile_nick_text("Anna");
  until([&] { return !page.profile_nick_checking(); });
  EXPECT_EQ(page.profile_nick_tag(), "Подходит");
  Q_EMIT page.save_profile();
  until([&] { return sent == 1 && !page.profile_busy(); });
  EXPECT_EQ(page.profile_nick_tag(), "Ник занят");
  EXPECT_EQ(page.profile_nick_state(), ui::NickState::Taken);
  EXPECT_FALSE(page.profile_can_save());
  EXPECT_TRUE(page.profile_dirty()) << "nothing was saved";
  EXPECT_EQ(page.profile_status_kind(), ProfileStatus::Failed);
  EXPECT_EQ(page.profile_status_line(), "Такой ник занят (или очень похож на чужой) — выберите другой.");

  page.set_profile_nick_text("@ANNA ");
  EXPECT_EQ(page.profile_nick_tag(), "Ник занят") << "the same nick written otherwise";
  EXPECT_EQ(page.profile_status_line(), "Есть несохранённые изменения");
  page.set_profile_nick_text("annette");
  until([&] { return !page.profile_nick_checking(); });
  EXPECT_EQ(page.profile_nick_tag(), "Подходит");
  EXPECT_TRUE(page.profile_can_save());
  Q_EMIT page.save_profile();
  until([&] { return sent == 2 && !page.profile_busy(); });
  EXPECT_EQ(page.profile_status_line(), "Сохранено");
  EXPECT_TRUE(page.profile_taken_nick().isEmpty());
}

// A nick is asked about once typing rests: "проверяю…" until the server
// answers, then "Ник занят" when someone else has it or a look-alike of it.
// The own nick, one the rules refuse and an answer already known ask nothing;
// no answer leaves the rules' verdict; an answer for an older text is dropped.
TEST_F(ChatToolsTest, ANickIsCheckedWithTheServerAsItIsTyped) {
  auto held = std::make_shared<std::promise<void>>();
  std::shared_future<void> release = held->get_future().share();
  std::atomic<bool> hold{false};
  auto profile = [](std::uint32_t id, const char* nick) {
    proto::Profile p;
    p.set_device_id(id);
    p.set_nick(nick);
    return p;
  };
  const std::map<std::string, std::vector<proto::Profile>> server{
      {"@anna", {profile(b_.id(), "anna"), profile(c_.id(), "annabel")}},
      {"@bob1", {profile(b_.id(), "bobi")}},
      {"@mine", {profile(a_.id(), "mine")}},
      {"@ann", {profile(c_.id(), "annabel")}},
  };
  std::vector<std::string> asked;
  auto editor = ProfileEditor::attach(
      window_, messages_, {},
      [&](std::string query) -> core::Task<Result<std::vector<proto::Profile>>> {
        asked.push_back(query);
        if (hold) release.wait();
        if (query == "@offline") co_return std::unexpected(Error("нет связи с сервером"));
        auto it = server.find(query);
        co_return it == server.end() ? std::vector<proto::Profile>{} : it->second;
      },
      0);
  ProfilePageFacade& page = *window_->profile();
  page.set_profile_saved_nick("saved.nick");
  struct Case {
    const char* typed;
    const char* tag;
    bool asks;
  } cases[] = {
      {"@Anna", "Ник занят", true}, {"bob1", "Ник занят", true},   {"mine", "Подходит", true},
      {"ann", "Подходит", true},    {"offline", "Подходит", true}, {"Saved.Nick", "Подходит", false},
      {"ab", "Не подходит", false}, {"ann", "Подходит", false},    {"support", "Недоступен", false},
  };
  for (const auto& c : cases) {
    const auto before = asked.size();
    page.set_profile_nick_text(c.typed);
    if (c.asks) {
      EXPECT_EQ(page.profile_nick_tag(), "проверяю…") << c.typed;
      EXPECT_EQ(page.profile_nick_state(), ui::NickState::Checking) << c.typed;
      EXPECT_FALSE(page.profile_nick_refused()) << c.typed;
    }
    until([&] { return !page.profile_nick_checking(); });
    EXPECT_EQ(page.profile_nick_tag(), c.tag) << c.typed;
    EXPECT_EQ(asked.size() - before, c.asks ? 1u : 0u) << c.typed;
  }
  EXPECT_EQ(page.profile_nick_state(), ui::NickState::Reserved);

  // The answer about "zed" comes after "zedd" was typed: it says nothing.
  hold = true;
  page.set_profile_nick_text("zed");
  until([&] { return asked.size() == 6u; });
  page.set_profile_nick_text("zedd");
  held->set_value();
  until([&] { return !page.profile_nick_checking(); });
  EXPECT_EQ(asked.back(), "@zedd");
  EXPECT_EQ(page.profile_nick_tag(), "Подходит");

  // Without a server connection nothing is asked.
  page.set_profile_edit_enabled(false);
  page.set_profile_nick_text("quiet");
  EXPECT_FALSE(page.profile_nick_checking());
  EXPECT_EQ(page.profile_nick_tag(), "Подходит");
  EXPECT_EQ(editor->nick_checks_sent(), 7);
}

// The own profile comes from the server when the engine starts, after the
// connection comes back and every ten minutes: the navigation's name, letter,
// colour, staff mark and photo follow it, the known people's cards come in
// the same cycle, and the profile page can save only while connected.
TEST_F(ChatToolsTest, TheOwnProfileIsFetchedAtStartOnReconnectAndEveryTenMinutes) {
  auto window = MainWindow::create_detached();
  MessengerDeps deps;
  deps.data_dir = a_.dir.path();
  deps.now_ms = [this] { return engine::now_ms(clock_); };
  deps.window_focused = [] { return true; };
  deps.notify = [](const Notice&) {};
  deps.executor = rt_.executor();
  deps.tasks = std::make_shared<core::TaskGroup>();
  deps.profile_sync_period = std::chrono::minutes(10);
  auto tasks = deps.tasks;
  auto messages = MessagesController::attach(window, std::move(deps));
  auto cache = profiles::load(a_.dir.path() / "profiles", messages->change_hook());
  ASSERT_TRUE(cache);
  const auto picture = profiles::make_avatar(std::vector<std::uint8_t>(32 * 32 * 4, 200), 32, 32);
  ASSERT_TRUE(picture);
  {
    std::lock_guard lock(server_->mutex);
    proto::Profile& me = server_->profiles[a_.id()];
    me.set_nick("anna");
    me.set_name("анна");
    me.set_staff(true);
    me.set_avatar(std::string(picture->begin(), picture->end()));
    const auto digest = sign::crypto::sha256(*picture);
    me.set_avatar_sha256(std::string(digest.begin(), digest.end()));
    server_->profiles[b_.id()].set_name("Борис Н.");
  }
  a_.port->profiles = true;
  messages->set_book({{b_.id_text().toStdString(), "", 0, 0}});
  messages->attach_engine({a_.engine, {}, cache});
  until([&] { return window->profile_name() == "анна" && window->profile_has_photo(); });
  EXPECT_EQ(window->profile_initial(), "А");
  EXPECT_EQ(window->profile_color_index(), avatar_hue(a_.id()));
  EXPECT_TRUE(window->profile_flag());
  EXPECT_EQ(window->profile_photo().size(), QSize(32, 32));
  EXPECT_TRUE(window->profile()->profile_edit_enabled());
  EXPECT_TRUE(std::filesystem::exists(profiles::avatar_path(cache->folder(), std::nullopt)));
  until([&] { return messages->cards().name_of(b_.id()) == "Борис Н."; });

  // Offline: the page cannot save and says why.
  {
    std::lock_guard lock(server_->mutex);
    server_->profiles[a_.id()].set_name("Анна П.");
    server_->profiles[a_.id()].clear_avatar();
    server_->profiles[a_.id()].clear_avatar_sha256();
  }
  a_.port->connected = false;
  a_.port->session_signal()->send(1);
  until([&] { return !window->profile()->profile_edit_enabled(); });
  EXPECT_EQ(window->profile()->profile_status_kind(), ProfileStatus::Offline);
  EXPECT_EQ(window->profile_name(), "анна") << "nothing is asked while offline";
  // Back online: asked again at once; the photo removed elsewhere goes here too.
  a_.port->connected = true;
  a_.port->session_signal()->send(2);
  until([&] { return window->profile_name() == "Анна П." && !window->profile_has_photo(); });
  EXPECT_TRUE(window->profile()->profile_edit_enabled());
  EXPECT_FALSE(std::filesystem::exists(profiles::avatar_path(cache->folder(), std::nullopt)));
  EXPECT_EQ(window->profile_flag(), true);

  // Ten minutes on, without any other event.
  {
    std::lock_guard lock(server_->mutex);
    server_->profiles[a_.id()].set_name("");
    server_->profiles[a_.id()].set_staff(false);
  }
  until([&] {
    clock_.advance(std::chrono::minutes(10));
    return window->profile_name() == "@anna";
  });
  EXPECT_EQ(window->profile_initial(), "A");
  EXPECT_FALSE(window->profile_flag());
  tasks->cancel();
  EXPECT_TRUE(tasks->wait_blocking(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace zavc::ui::messenger_ui
