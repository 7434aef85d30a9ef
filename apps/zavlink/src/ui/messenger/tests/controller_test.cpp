// The messenger page's controller on a detached facade, with engines on the
// scripted mail server: the list and conversation refresh, the conversation
// actions, the coalesced refresh and the incoming notices.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <fmt/format.h>

#include "fake_net.hpp"
#include "test_files.hpp"
#include "ui/messenger/messages_ui.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::messenger_ui {
namespace {

namespace engine = zavc::messenger::engine;
using zavc::messenger::test::FakePort;
using zavc::messenger::test::FakeServer;
using zavc::messenger::test::id_from;
using zavc::test::run_task;

// Drives the messenger controller through its facade signals and reads the outcome from the
// facade's models and properties. Two devices with their own engines share one FakeServer and one
// ManualClock: A's engine reports to the controller through the change and notice hooks, while B
// is the bare peer, looked at by snapshot. Mail moves as tests call sync on one device and then
// the other, so each step of a message's life can be checked by itself. Engine changes reach the
// page by posted refreshes, so a test pumps the Qt loop with settle or until before it reads the
// rows.
struct Device {
  // The port's initialiser reads the public key, so key must stay declared before port: members
  // are built in declaration order. The engine stays null until open runs.
  Device(std::shared_ptr<FakeServer> server, std::uint32_t id)
      : key(std::make_shared<sign::DeviceKey>(*sign::crypto::generate_device_key())),
        port(std::make_shared<FakePort>(server, id, key->public_key())) {}
  // Kept apart from the constructor because A's hooks come from the controller, which exists only
  // after SetUp has attached it. The engine gets a plain pointer to the clock, so the clock must
  // outlive it.
  void open(core::ManualClock& clock, std::function<void()> change = {},
            std::function<void(const zavc::messenger::MessageNotice&)> notice = {}) {
    zavc::messenger::EngineConfig cfg;
    cfg.dir = dir.path();
    cfg.net = port;
    cfg.device_key = key;
    cfg.on_change = std::move(change);
    cfg.on_notice = std::move(notice);
    // Says yes to whatever ID it is asked about, so no test has to fill a contact list before mail
    // can arrive.
    cfg.is_contact = [](std::uint32_t) { return true; };
    cfg.clock = &clock;
    engine = engine::open(std::move(cfg));
  }
  // One round for this device alone. The other side sees the mail only after its own sync.
  void sync() { run_task(engine::sync_once(engine)); }
  std::uint32_t id() const { return port->id(); }

  // Declared first, so the directory goes last, after the engine handle has been released.
  zavc::test::TempDir dir;
  std::shared_ptr<sign::DeviceKey> key;
  std::shared_ptr<FakePort> port;
  zavc::messenger::EnginePtr engine;
};

// Holds the window, the controller and both devices. What the controller would do to the outside
// is recorded instead: notices in notices_, calls and connections in calls_, people lookups in
// searches_.
class MessengerController : public ::testing::Test {
 protected:
  // The order matters: the GUI exists before the window, the controller is attached before A's
  // engine opens because it supplies the hooks, and the engine is handed to the controller last.
  void SetUp() override {
    ui::test::ensure_gui();
    window_ = MainWindow::create_detached();
    ui::test::check_model(page().chat_rows());
    ui::test::check_model(page().message_rows());
    ui::test::check_model(page().suggestion_rows());
    MessengerDeps deps;
    // The controller and engine A work in the same directory.
    deps.data_dir = a_.dir.path();
    // The controller reads the same manual clock as the engines, so one advance moves message ages
    // and the gap between notices together.
    deps.now_ms = [this] { return engine::now_ms(clock_); };
    // A zero offset keeps dates in UTC, whatever the zone of the machine running the tests.
    deps.utc_offset_s = [] { return 0; };
    deps.notify = [this](const Notice& n) { notices_.push_back(n); };
    deps.window_focused = [this] { return focused_; };
    deps.call_device = [this](const QString& id) { calls_ << "call " + id; };
    deps.connect_device = [this](const QString& id) { calls_ << "connect " + id; };
    // The callback is stored rather than answered, which lets a test choose when lookups end and
    // in which order.
    deps.find_people = [this](std::string query, std::function<void(MessengerDeps::FoundPeople)> done) {
      searches_.emplace_back(std::move(query), std::move(done));
    };
    // Even with no pause, edits made in one turn of the event loop still end in one lookup;
    // OnlyTheNewestSearchIsAnswered relies on that.
    deps.search_pause = std::chrono::milliseconds(0);
    ctl_ = MessagesController::attach(window_, std::move(deps));
    a_.open(clock_, ctl_->change_hook(), ctl_->notice_hook());
    // B has no hooks and no window: tests read its state from the engine itself.
    b_.open(clock_);
    ctl_->attach_engine({a_.engine, {}});
  }

  MessengerPageFacade& page() { return *window_->messenger(); }
  // Runs posted refreshes until pred holds (or fails after 10 s).
  template <class P>
  void until(P pred) {
    // The predicate is tested before each wait and once more in the assertion, so it must be
    // repeatable and free of side effects. A failed ASSERT leaves only this helper; the calling
    // test carries on with its next line.
    for (int i = 0; i < 1000 && !pred(); ++i) QTest::qWait(10);
    ASSERT_TRUE(pred());
  }
  // Pumps twice: first what is already posted, then a millisecond of the loop for what that work
  // posted in turn. With no condition to wait for, it also serves to show that nothing more
  // happens.
  void settle() {
    QCoreApplication::processEvents();
    QTest::qWait(1);
  }
  // Returns a copy of the rows as they are now, so call it again after a refresh instead of
  // keeping the result.
  std::vector<MessageItem> messages() { return page().message_rows().rows(); }
  // Opening finishes within the emit, so the chat ID can be read without pumping. It is "p:"
  // followed by B's ID in plain digits.
  std::string open_b() {
    Q_EMIT window_->open_chat_with(QString::fromStdString(zavc::messenger::profiles::format_id(b_.id())));
    return page().open_chat_id().toStdString();
  }

  // Declared before the engines, the window and the controller, so it is there when they are made
  // and still there when they are destroyed.
  ui::LoopScope loop_;
  // Starts at 2027-01-15 08:00 UTC and stands still until a test advances it, which is what makes
  // checks to the exact millisecond possible.
  core::ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::milliseconds(1'800'000'000'000))};
  std::shared_ptr<FakeServer> server_ = std::make_shared<FakeServer>();
  Device a_{server_, id_from(11111111)};
  Device b_{server_, id_from(22222222)};
  std::shared_ptr<MainWindow> window_;
  std::shared_ptr<MessagesController> ctl_;
  std::vector<Notice> notices_;
  QStringList calls_;
  bool focused_ = true;
  // The query and its answer callback, in the order the lookups started.
  std::vector<std::pair<std::string, std::function<void(MessengerDeps::FoundPeople)>>> searches_;
};

TEST_F(MessengerController, SendEditAndDeleteForEveryoneReachThePeer) {
  const std::string chat = open_b();
  ASSERT_EQ(chat, "p:" + std::to_string(b_.id()));
  EXPECT_EQ(window_->current_page(), Page::Messenger);
  // The draft is filled as if typed, so that the empty composer checked below shows that sending
  // cleared it.
  page().set_composer_draft("привет");
  Q_EMIT page().send_message("привет");
  until([&] { return messages().size() == 1; });
  EXPECT_EQ(messages()[0].text, "привет");
  EXPECT_TRUE(messages()[0].outgoing);
  // Status 0 is a message still queued: no sync has run yet.
  EXPECT_EQ(messages()[0].status, 0);
  EXPECT_EQ(page().composer_draft(), "");
  EXPECT_EQ(page().conversation_notice_text(), "");
  // Three rounds: A hands the message over, B takes it and queues a receipt, A collects the
  // receipt. That lifts the status to 2.
  a_.sync();
  b_.sync();
  a_.sync();
  settle();
  until([&] { return messages()[0].status == 2; });
  ASSERT_EQ(page().chat_rows().size(), 1);
  EXPECT_EQ(page().chat_rows().rows()[0].preview, "Вы: привет");

  // Edit: the composer takes the text, the next send commits it.
  const QString id = messages()[0].id;
  Q_EMIT page().edit_message(id);
  EXPECT_EQ(page().editing_message_id(), id);
  EXPECT_EQ(page().composer_draft(), "привет");
  // With editing_message_id set, the same signal changes that message instead of adding another.
  // The ID stays the same, and the delete further down uses it again.
  Q_EMIT page().send_message("привет!");
  EXPECT_EQ(page().editing_message_id(), "");
  EXPECT_EQ(page().composer_draft(), "");
  settle();
  until([&] { return messages()[0].text == "привет!"; });
  EXPECT_TRUE(messages()[0].edited);
  a_.sync();
  b_.sync();
  auto at_b = engine::snapshot(*b_.engine);
  ASSERT_EQ(at_b.chats.size(), 1U);
  EXPECT_EQ(at_b.chats[0].messages.at(0).text, "привет!");

  // Deleting for everyone takes it back at B too.
  Q_EMIT page().delete_message_for_everyone(id);
  settle();
  until([&] { return messages().empty(); });
  a_.sync();
  b_.sync();
  // The chat itself stays at B; only its message list is empty.
  EXPECT_TRUE(engine::snapshot(*b_.engine).chats[0].messages.empty());
}

// The server is found gone a few seconds after it went: a message sent in
// between, still waiting, then says it goes by itself, as one typed after
// it; the notice goes when the server is back or the message has gone, and
// a loss with nothing waiting leaves another notice alone.
TEST_F(MessengerController, WaitingMessagesLearnOfTheLostServer) {
  const std::string waiting = "Нет связи с сервером — сообщение уйдёт само, когда связь появится.";
  auto notice = [&] { return page().conversation_notice_text().toStdString(); };
  // Both sides have to be told: the port flag is what the engine meets, the server state is what
  // the window knows. The settle lets the controller react before the notice is read.
  auto lose = [&](bool lost) {
    a_.port->connected = !lost;
    window_->set_server_state(lost ? ServerState::Offline : ServerState::Ready);
    settle();
  };
  open_b();
  Q_EMIT page().send_message("раз");  // the session still seems there
  until([&] { return messages().size() == 1; });
  EXPECT_EQ(notice(), "");
  lose(true);
  EXPECT_EQ(notice(), waiting);
  // Losing the server does not fail the message; it stays queued.
  EXPECT_EQ(messages()[0].status, 0);

  // Back, and the message goes.
  lose(false);
  a_.sync();
  settle();
  // It stops at 1, handed to the server: B never syncs in this test, so no receipt comes back.
  until([&] { return messages()[0].status == 1; });
  EXPECT_EQ(notice(), "");

  // Typed while the server is gone: said at once, gone with its return.
  lose(true);
  Q_EMIT page().send_message("два");
  until([&] { return messages().size() == 2; });
  EXPECT_EQ(notice(), waiting);
  lose(false);
  // Checked before the sync: the server's return alone clears the notice, although the message is
  // still queued.
  EXPECT_EQ(notice(), "");
  a_.sync();
  settle();

  // Nothing waits: the loss leaves another notice as it is.
  page().set_conversation_notice_text("Изменить можно в течение 2 минут после отправки.");
  // Both messages have been handed over by now. The sentence set by hand stands for any other
  // notice, which a loss with nothing queued must not overwrite.
  lose(true);
  EXPECT_EQ(notice(), "Изменить можно в течение 2 минут после отправки.");
}

// The limit is inclusive: at exactly 120,000 ms after sending an edit still opens, and one
// millisecond later it is refused. The manual clock keeps the waits in until from adding to the
// age.
TEST_F(MessengerController, TheChangeWindowIsTwoMinutes) {
  open_b();
  Q_EMIT page().send_message("раз");
  until([&] { return messages().size() == 1; });
  const QString id = messages().at(0).id;
  clock_.advance(std::chrono::milliseconds(120'000));
  Q_EMIT page().edit_message(id);
  EXPECT_EQ(page().editing_message_id(), id);
  // Cancelling takes back the text that the edit had put into the composer.
  Q_EMIT page().cancel_message_edit();
  EXPECT_EQ(page().composer_draft(), "");
  clock_.advance(std::chrono::milliseconds(1));
  Q_EMIT page().edit_message(id);
  EXPECT_EQ(page().editing_message_id(), "");
  EXPECT_EQ(page().conversation_notice_text(), "Изменить можно в течение 2 минут после отправки.");
  // Deleting for everyone has the same limit but its own sentence, and the message stays in the
  // list.
  Q_EMIT page().delete_message_for_everyone(id);
  EXPECT_EQ(page().conversation_notice_text(),
            "Не удалить: удалить у всех можно только своё сообщение в течение 2 минут после отправки.");
  settle();
  EXPECT_EQ(messages().size(), 1U);
  // A refusal reads as a sentence, and the draft stays for a shorter one.
  const QString too_long(2001, QChar(u'ж'));
  page().set_composer_draft(too_long);
  Q_EMIT page().send_message(too_long);
  EXPECT_EQ(page().conversation_notice_text(), "Сообщение — не длиннее 2000 символов.");
  EXPECT_EQ(page().composer_draft(), too_long);
  // Cancelling while not editing leaves the typed text.
  page().set_composer_draft("набрано");
  Q_EMIT page().cancel_message_edit();
  EXPECT_EQ(page().composer_draft(), "набрано");
}

// A group message is taken back from those in its sent_to list, and from nobody else.
TEST_F(MessengerController, DeleteForEveryoneQueuesOnlyWhatWasHanded) {
  const std::uint32_t own = a_.id();
  // The group ID is 16 raw bytes. The chat ID carries them as hex after "g:", while the mail
  // carries the raw bytes, which is why gid is compared unconverted below.
  const std::string gid(16, '\x5a');
  const std::string chat_id =
      "g:" +
      engine::hex(sign::ByteView(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(gid.data()), 16)));
  {
    // The group is written straight into the store under the engine's lock. The scope ends the
    // hold before outbox() locks the same engine again.
    auto held = a_.engine->lock();
    zavc::messenger::Chat g;
    g.id = chat_id;
    g.members = {own, 201, 202};
    zavc::messenger::Msg handed, kept;
    handed.id = std::string(31, '0') + "1";
    handed.from = own;
    handed.at_ms = engine::now_ms(clock_);
    handed.state = zavc::messenger::MsgState::Sent;
    handed.sent_to = {201, 202};
    kept = handed;
    kept.id = std::string(31, '0') + "2";
    // The copy keeps the state Sent and loses only its recipients, so what is queued depends on
    // sent_to and not on the state.
    kept.sent_to.clear();
    g.messages = {handed, kept};
    held->store.chats.push_back(g);
  }
  ctl_->open_chat().show(chat_id);
  ASSERT_EQ(messages().size(), 2U);
  // Returns a copy, so the lock is held only while copying. Sizes are compared with the count
  // taken before, because other mail may already be queued.
  const auto outbox = [&] { return a_.engine->lock()->outbox; };
  const std::size_t before = outbox().size();
  Q_EMIT page().delete_message_for_everyone(QString::fromStdString(std::string(31, '0') + "2"));
  EXPECT_EQ(outbox().size(), before);  // never handed: nothing to take back
  Q_EMIT page().delete_message_for_everyone(QString::fromStdString(std::string(31, '0') + "1"));
  const auto after = outbox();
  // One mail for each of 201 and 202. The group has three members, but the own ID is not in
  // sent_to.
  ASSERT_EQ(after.size(), before + 2);
  std::vector<std::uint32_t> to;
  for (std::size_t i = before; i < after.size(); ++i) {
    to.push_back(after[i].to);
    proto::MailPlain plain;
    // The outbox keeps the plain mail as hex, so it is decoded before it is parsed.
    ASSERT_TRUE(plain.ParseFromString(*engine::unhex(after[i].plain)));
    EXPECT_EQ(plain.group_id(), gid);
    ASSERT_EQ(plain.chat_delete().msg_ids_size(), 1);
  }
  EXPECT_EQ(to, (std::vector<std::uint32_t>{201, 202}));
  settle();
  // Both rows leave the own list, including the one that queued no mail.
  until([&] { return messages().empty(); });
}

TEST_F(MessengerController, AFullChatTakesANewMessageAsOneRowInAndOneOut) {
  const std::string chat = open_b();
  // Appends to the store under the lock and trims the oldest message beyond the limit. It bypasses
  // the change hook, so the test has to ask for each refresh itself.
  auto add = [&](int i) {
    zavc::messenger::Msg m;
    m.id = fmt::format("{:032x}", i);
    m.from = b_.id();
    // One millisecond apart, so the messages stand in time order and all fall on the same date.
    m.at_ms = 1'700'000'000'000 + static_cast<std::uint64_t>(i);
    m.text = "сообщение " + std::to_string(i);
    m.state = zavc::messenger::MsgState::Sent;
    auto held = a_.engine->lock();
    auto& msgs = zavc::messenger::store::find_chat(held->store.chats, chat)->messages;
    msgs.push_back(m);
    if (msgs.size() > zavc::messenger::k_max_messages) msgs.erase(msgs.begin());
  };
  QSignalSpy scrolled(&page(), &MessengerPageFacade::scroll_to_end);
  for (int i = 0; i < 2000; ++i) add(i);
  ctl_->refresh_chats();
  ASSERT_EQ(messages().size(), 2000U);
  until([&] { return scrolled.size() == 2; });  // the opening's and the filled list's
  scrolled.clear();
  QSignalSpy inserted(&page().message_rows(), &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&page().message_rows(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&page().message_rows(), &QAbstractItemModel::dataChanged);
  ctl_->refresh_chats();  // nothing new: nothing reported, no scroll
  // This is message 2001. Number 0 falls out, so the list runs from 1 to 2000 at an unchanged
  // length. The row signals must show one insert and one removal, not a rebuilt list.
  add(2000);
  ctl_->refresh_chats();
  EXPECT_EQ(inserted.size(), 1);
  EXPECT_EQ(removed.size(), 1);
  // Only the row that became the first of its date changes (its day chip).
  EXPECT_LE(changed.size(), 1);
  EXPECT_EQ(messages().back().text, "сообщение 2000");
  EXPECT_EQ(messages().front().text, "сообщение 1");
  until([&] { return scrolled.size() == 1; });  // the new one comes into view
  // Read again after the loop has run, to catch a late refresh that would insert the row twice.
  EXPECT_EQ(inserted.size(), 1);
}

TEST_F(MessengerController, ManyChangesMakeOneRefresh) {
  // Lets refreshes left over from SetUp finish, so they are not counted below.
  settle();
  const int before = ctl_->refresh_count();
  auto hook = ctl_->change_hook();
  // The loop does not run between these calls, so all hundred meet the same pending refresh.
  for (int i = 0; i < 100; ++i) hook();
  settle();
  // Pumped once more so that a second refresh, had one been posted, would show up in the count.
  settle();
  EXPECT_EQ(ctl_->refresh_count(), before + 1);
  // After a refresh has run, the next change must be able to post a new one.
  hook();
  settle();
  EXPECT_EQ(ctl_->refresh_count(), before + 2);
}

TEST_F(MessengerController, NoticesSkipTheChatBeingRead) {
  const std::string chat = open_b();
  const zavc::messenger::MessageNotice n{chat, "ответ", b_.id()};
  // The chat is open, its page is current and the window has focus, so the message counts as being
  // read.
  ctl_->receipts().notify_incoming(n);
  EXPECT_TRUE(notices_.empty());
  window_->set_current_page(Page::Home);
  ctl_->receipts().notify_incoming(n);
  window_->set_current_page(Page::Messenger);
  focused_ = false;
  // The same chat raised a notice just before, so without this step the gap between notices would
  // hide the second one, and the unfocused case would prove nothing.
  clock_.advance(std::chrono::milliseconds(k_notice_gap_ms));
  ctl_->receipts().notify_incoming(n);
  ASSERT_EQ(notices_.size(), 2U);
  // Nothing names B here, so the title falls back to the spaced ID.
  EXPECT_EQ(notices_[0].title, "Zavlink · " + zavc::messenger::profiles::format_id(b_.id()));
  EXPECT_EQ(notices_[0].text, "ответ");
}

// A flood of texts in one chat raises one notice per few seconds; another
// chat has its own.
TEST_F(MessengerController, OneNoticePerChatInAFewSeconds) {
  window_->set_current_page(Page::Home);
  // The clock stands still during the loop, so the first text raises the notice and the other 999
  // fall within its gap.
  for (int i = 0; i < 1000; ++i) ctl_->receipts().notify_incoming({"d:1", "спам " + std::to_string(i), b_.id()});
  ctl_->receipts().notify_incoming({"d:2", "привет", b_.id()});
  ASSERT_EQ(notices_.size(), 2U);
  EXPECT_EQ(notices_[0].text, "спам 0");
  // One millisecond short of the gap is still refused, and the full gap is enough. The refused
  // notice does not start the gap anew, or the last call would fail too.
  clock_.advance(std::chrono::milliseconds(k_notice_gap_ms - 1));
  ctl_->receipts().notify_incoming({"d:1", "ещё", b_.id()});
  EXPECT_EQ(notices_.size(), 2U);
  clock_.advance(std::chrono::milliseconds(1));
  ctl_->receipts().notify_incoming({"d:1", "ещё", b_.id()});
  EXPECT_EQ(notices_.size(), 3U);
}

// A person the book names is called so in the list, the header and the
// notice, whichever way the book writes the ID; a later book renames at once.
TEST_F(MessengerController, TheBookNamesThePeerEverywhere) {
  const std::string chat = open_b();
  ASSERT_EQ(page().chat_rows().size(), 1);
  const std::string spaced = zavc::messenger::profiles::format_id(b_.id());
  EXPECT_EQ(page().chat_rows().rows()[0].title.toStdString(), spaced);
  // The name comes padded with blanks and is shown trimmed. The checks follow without pumping:
  // set_book updates the rows and the header before it returns.
  ctl_->set_book({{sign::device_id::fmt(b_.id()), "  Борис ", 0, 0}});
  EXPECT_EQ(page().chat_rows().rows()[0].title, "Борис");
  EXPECT_EQ(page().chat_title(), "Борис");
  window_->set_current_page(Page::Home);
  ctl_->receipts().notify_incoming({chat, "ответ", b_.id()});
  ASSERT_EQ(notices_.size(), 1U);
  EXPECT_EQ(notices_[0].title, "Zavlink · Борис");
  // A line without an ID and a line for B without a name come first. Neither may hide the later
  // line that does name B.
  ctl_->set_book({{"", "", 0, 0}, {spaced, "", 0, 0}, {spaced, "Боря", 0, 0}});
  EXPECT_EQ(page().chat_rows().rows()[0].title, "Боря");
  EXPECT_EQ(page().chat_title(), "Боря");
}

TEST_F(MessengerController, ARealReplyIsShownAndReadWithoutANotice) {
  const std::string chat = open_b();
  Q_EMIT page().send_message("вопрос");
  until([&] { return messages().size() == 1; });
  a_.sync();
  b_.sync();
  // B opens its own chat with A; the returned chat ID is the one to send under.
  const auto at_b = engine::open_direct_chat(b_.engine, a_.id());
  ASSERT_TRUE(engine::send_text(b_.engine, at_b, "ответ"));
  b_.sync();
  a_.sync();
  settle();
  until([&] { return messages().size() == 2; });
  EXPECT_FALSE(messages()[1].outgoing);
  // The chat is open in a focused window, so the reply is read as it arrives and never adds to the
  // count.
  EXPECT_EQ(window_->unread_message_count(), 0);
  EXPECT_TRUE(notices_.empty());
}

// Away from the page the open chat is not being read: a reply stays unread
// and makes a notice; back on the page it is read.
TEST_F(MessengerController, AReplyWhileOnAnotherPageIsUnreadWithANotice) {
  open_b();
  const auto at_b = engine::open_direct_chat(b_.engine, a_.id());
  // The chat stays open but is no longer in view, which is what makes the reply unread.
  window_->set_current_page(Page::Home);
  ASSERT_TRUE(engine::send_text(b_.engine, at_b, "ответ"));
  b_.sync();
  a_.sync();
  until([&] { return window_->unread_message_count() == 1; });
  ASSERT_EQ(notices_.size(), 1U);
  EXPECT_EQ(notices_[0].text, "ответ");
  window_->set_current_page(Page::Messenger);
  until([&] { return window_->unread_message_count() == 0; });
  EXPECT_EQ(notices_.size(), 1U);
}

TEST_F(MessengerController, RetryCallAndConnect) {
  const std::string chat = open_b();
  // Set before sending, so the message can't leave and stays in the queue.
  server_->offline = true;
  Q_EMIT page().send_message("не уйдёт");
  EXPECT_EQ(page().conversation_notice_text(), "");
  until([&] { return messages().size() == 1; });
  {
    // The failure is written by hand instead of waiting for the engine to give up. The reference
    // into the store is used only while the lock is held, and the refresh comes after it is
    // released.
    auto held = a_.engine->lock();
    auto& m = zavc::messenger::store::find_chat(held->store.chats, chat)->messages.back();
    m.state = zavc::messenger::MsgState::Failed;
    m.error = "сервер не ответил";
  }
  ctl_->refresh_chats();
  ASSERT_EQ(messages().at(0).status, 4);
  EXPECT_EQ(messages()[0].error_text, "сервер не ответил");
  // On a failed message, status 4, the action means try again: it goes back to the queue as 0.
  Q_EMIT page().message_action(messages()[0].id);
  settle();
  until([&] { return messages()[0].status == 0; });

  Q_EMIT page().call_chat_peer();
  Q_EMIT page().connect_to_chat_peer();
  const QString id = QString::fromStdString(zavc::messenger::profiles::format_id(b_.id()));
  // Both calls receive the spaced ID, not the chat ID with its "p:" prefix.
  EXPECT_EQ(calls_, (QStringList{"call " + id, "connect " + id}));
}

TEST_F(MessengerController, OpenChatWithTakesDeviceIdsOnly) {
  // An address, plain words and the device's own ID are each turned away, leaving no chat open and
  // none in the store.
  Q_EMIT window_->open_chat_with("10.0.0.5");
  Q_EMIT window_->open_chat_with("не цель");
  Q_EMIT window_->open_chat_with(QString::fromStdString(zavc::messenger::profiles::format_id(a_.id())));
  EXPECT_EQ(page().open_chat_id(), "");
  EXPECT_TRUE(engine::snapshot(*a_.engine).chats.empty());
  // The copy action: an ID as digits, a phone number as written.
  Q_EMIT window_->copy_text("8 800 555-35-35");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "8 800 555-35-35");
  Q_EMIT window_->copy_text(QString::fromStdString(zavc::messenger::profiles::format_id(a_.id())));
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), std::to_string(a_.id()));
}

TEST_F(MessengerController, OnlyTheNewestSearchIsAnswered) {
  ContactsPageFacade& contacts = *window_->contacts();
  ui::test::check_model(contacts.people());
  auto profile = [](std::uint32_t id, const std::string& nick) {
    proto::Profile p;
    p.set_device_id(id);
    p.set_nick(nick);
    return p;
  };
  const std::uint32_t anna = id_from(33333333), boris = id_from(44444444);
  // Edits within the pause make one lookup, of the last text.
  Q_EMIT contacts.people_search_changed("@ab");
  Q_EMIT contacts.people_search_changed("@abcd");
  Q_EMIT contacts.people_search_changed("@abc");
  until([&] { return searches_.size() == 1; });
  // Gives a second lookup for the earlier texts a chance to show up before the count is checked.
  settle();
  ASSERT_EQ(searches_.size(), 1U);
  // The spaced ID while "@abc" is being looked up: a second lookup.
  const QString spaced = QString::fromStdString(zavc::messenger::profiles::format_id(boris));
  Q_EMIT contacts.people_search_changed(spaced);
  until([&] { return searches_.size() == 2; });
  EXPECT_EQ(searches_[0].first, "@abc");
  EXPECT_EQ(searches_[1].first, spaced.toStdString());
  EXPECT_EQ(contacts.people_search_status(), "ищу…");

  // The newer answer first, then the stale one: only the newer shows.
  searches_[1].second(std::vector<proto::Profile>{profile(boris, "boris")});
  until([&] { return contacts.people().size() == 1; });
  searches_[0].second(std::vector<proto::Profile>{profile(anna, "abcde")});
  settle();
  ASSERT_EQ(contacts.people().size(), 1);
  EXPECT_EQ(contacts.people().rows()[0].name, "@boris");
  EXPECT_EQ(contacts.people_search_status(), "");

  // An empty answer and a failure have their own lines.
  Q_EMIT contacts.people_search_changed("@nobody");
  until([&] { return searches_.size() == 3; });
  searches_[2].second(std::vector<proto::Profile>{});
  until([&] { return contacts.people().size() == 0; });
  EXPECT_EQ(contacts.people_search_status(), "никого не нашлось — человек мог запретить поиск по нику");
  Q_EMIT contacts.people_search_changed("@broken");
  until([&] { return searches_.size() == 4; });
  // A failure shows its own text after the fixed opening words.
  searches_[3].second(std::unexpected(Error("сервер не ответил")));
  until([&] { return contacts.people_search_status() == "поиск не удался: сервер не ответил"; });

  // A text only the contacts filter matches clears the section at once.
  Q_EMIT contacts.people_search_changed("@boris");
  until([&] { return searches_.size() == 5; });
  searches_[4].second(std::vector<proto::Profile>{profile(boris, "boris")});
  until([&] { return contacts.people().size() == 1; });
  // The text has no "@" and is no ID, so there is nothing to ask the server. The section clears
  // within the emit, and the settle below shows that no sixth lookup follows.
  Q_EMIT contacts.people_search_changed("Бо");
  EXPECT_EQ(contacts.people().size(), 0);
  EXPECT_EQ(contacts.people_search_status(), "");
  settle();
  EXPECT_EQ(searches_.size(), 5U);
}

TEST(MessengerControllerNoEngine, SearchWaitsForTheNetwork) {
  ui::test::ensure_gui();
  ui::LoopScope loop;
  auto window = MainWindow::create_detached();
  // With no engine and no find_people, a lookup has nowhere to go. The status line must say so
  // instead of staying empty.
  MessengerDeps deps;
  deps.search_pause = std::chrono::milliseconds(0);
  auto ctl = MessagesController::attach(window, std::move(deps));
  Q_EMIT window->contacts()->people_search_changed("@anna");
  for (int i = 0; i < 100 && window->contacts()->people_search_status().isEmpty(); ++i) QTest::qWait(10);
  EXPECT_EQ(window->contacts()->people_search_status(), "сеть ещё запускается — ищу только в контактах");
}

TEST(MessengerControllerNoEngine, OpeningWaitsForTheServer) {
  ui::test::ensure_gui();
  ui::LoopScope loop;
  auto window = MainWindow::create_detached();
  auto ctl = MessagesController::attach(window, {});
  // Sent with no chat open and no engine attached; it must pass without effect.
  Q_EMIT window->messenger()->send_message("x");
  Q_EMIT window->open_chat_with(QString::fromStdString(zavc::messenger::profiles::format_id(id_from(11111111))));
  // The page still opens, so the person sees the explanation there rather than a click that does
  // nothing.
  EXPECT_EQ(window->current_page(), Page::Messenger);
  EXPECT_EQ(window->messenger()->conversation_notice_text(), "Сообщения появятся, когда будет связь с сервером.");
  EXPECT_EQ(window->unread_message_count(), 0);
  EXPECT_EQ(window->messenger()->chat_rows().size(), 0);
}

}  // namespace
}  // namespace zavc::ui::messenger_ui
