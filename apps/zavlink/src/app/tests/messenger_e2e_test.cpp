// The messenger page of the windowed program in-process on the test's X
// server, against a local service server; two other devices are engines on
// loopback nodes in this process. The page is driven with xdotool like a
// person would: a contact's suggestion, typing and Enter, the message menu's
// edit and delete for everyone; replies, desktop notices and a stranger's
// request are watched on the page and in the log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <filesystem>
#include <iostream>
#include <regex>

#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "app/areas.hpp"
#include "zavc/calls/call_audio.hpp"
#include "zavc/audio/note.hpp"
#include "zavc/net/presence.hpp"
#include "gui/run.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/messenger/profile_net.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/net/client.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
#include "x_server.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
namespace engine = zavc::messenger::engine;
namespace store = zavc::messenger::store;
using namespace std::chrono_literals;

constexpr auto k_wait = 60s;

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = k_wait) {
  return window_test::pump_until(done, limit);
}

// Items under `item` named `name` that a person can see, in drawing order
// (delegates and loaded parts are items' children, not always objects').
void collect(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out) {
  if (!item->isVisible()) return;
  if (item->objectName() == name && item->width() > 0 && item->height() > 0) out.push_back(item);
  for (QQuickItem* child : item->childItems()) collect(child, name, out);
}
std::vector<QQuickItem*> shown(QQuickWindow& window, const QString& name) {
  std::vector<QQuickItem*> out;
  collect(window.contentItem(), name, out);
  return out;
}

// One device beside the program: its node and engine with periodic sync.
struct Peer {
  fs::path dir;
  std::optional<net::NetNode> node;
  zavc::messenger::EnginePtr engine;
  std::uint32_t id = 0;

  std::vector<zavc::messenger::Msg> messages(std::uint32_t with) const {
    const auto s = engine::snapshot(*engine);
    const auto* c = store::find_chat(s.chats, store::direct_id(with));
    return c ? c->messages : std::vector<zavc::messenger::Msg>{};
  }
};

class MessengerEndToEnd : public e2e::EndToEnd {
 protected:
  // The server's database on disk, its certificates for a client of its
  // relay, its log read by a case.
  MessengerEndToEnd() : EndToEnd({.ca_out = true, .database = true, .log = "server.log"}) {}

  void start_gui() override {
    // xdotool's clicks and keys reach a window on the X server.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus: the desktop's services stay out of the test.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "0", 1);
    EndToEnd::start_gui();
    // A's log, as the program writes it (once per process).
    log::install(log_path_, *log::Filter::parse("info"));
  }

  void TearDown() override {
    for (Peer* p : {&b_, &c_, &d_, &e_}) {
      if (!p->node) continue;
      core::block_on(rt_.executor(), engine::stop(p->engine));
      core::block_on(rt_.executor(), net::client::close(*p->node));
      p->node.reset();
    }
    rt_.shutdown();
    // What start_a(true) set, for the next case of this process.
    for (const char* name : {"ZAVC_SERVER_URL", "ZAVC_SERVER_CA"}) unsetenv(name);
    EndToEnd::TearDown();
  }

  void up(Peer& p, const std::string& name) {
    p.dir = dir_.path() / name;
    ASSERT_TRUE(core::create_private_dir(p.dir));
    auto config = test::loopback_node(test::server_config(*server_));
    config.device_key = std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
    config.known_hosts_path = p.dir / "known_hosts.txt";
    auto node = core::block_on(rt_.executor(), net::client::start(config));
    ASSERT_TRUE(node) << node.error().full();
    p.node.emplace(std::move(*node));
    ASSERT_TRUE(test::wait_until([&] { return p.node->my_id().has_value(); }, k_wait)) << name << " has no ID";
    p.id = p.node->my_id()->value();
    zavc::messenger::EngineConfig cfg;
    cfg.runtime = rt_.executor();
    cfg.dir = p.dir;
    cfg.net = zavc::messenger::net_port(*p.node);
    cfg.device_key = config.device_key;
    cfg.is_contact = [](std::uint32_t) { return true; };
    p.engine = engine::open(std::move(cfg));
    p.engine->tasks().spawn(rt_.executor(), engine::periodic_sync(p.engine));
  }

  // A's data folder, made before the program starts.
  fs::path a_data() {
    const fs::path data = dir_.path() / "a" / ".local/share/Zavlink";
    EXPECT_TRUE(core::create_private_dir(data));
    return data;
  }

  // Starts this process's program as A on the test's server; shown, online,
  // its ID known. With `relay` it reaches the server through its relay too,
  // as run.sh starts it; with `tones` its sound is the test tones.
  void start_a(bool relay = false, bool tones = false) {
    const fs::path home = dir_.path() / "a";
    window_test::use_program_home(home, "a", *server_);
    if (relay) {
      setenv("ZAVC_SERVER_URL", server_->value("ZAVC_SERVER_URL").c_str(), 1);
      setenv("ZAVC_SERVER_CA", (dir_.path() / "ca.pem").c_str(), 1);
      unsetenv("ZAVC_NO_RELAY");
    }
    main::LaunchOptions options;
    options.lan = false;
    // The switches of the environment, as a fresh process of the program reads them.
    options.hooks = zavc::core::TestHooks::from_env();
    options.hooks.test_tones = options.hooks.test_tones || tones;
    auto started = GuiApp::start(options, app::window_areas());
    ASSERT_TRUE(started) << started.error().full();
    app_ = std::move(*started);
    ui::MainWindow& w = app_->window();
    w.window().resize(980 + 240, 900);
    w.window().show();
    w.window().requestActivate();
    ASSERT_TRUE(pump_until([&] { return w.messenger()->messenger_online() && !w.device_id_text().isEmpty(); }))
        << logged();
    std::string a_text = w.device_id_text().toStdString();
    a_text.erase(std::remove(a_text.begin(), a_text.end(), ' '), a_text.end());
    a_id_ = static_cast<std::uint32_t>(std::stoul(a_text));
  }

  // Another test's window may lie over A's on the shared display.
  void raise_a() {
    app_->window().window().raise();
    app_->window().window().requestActivate();
    pump_until([&] { return app_->window().window().isActive(); }, std::chrono::seconds(5));
  }

  // A stranger writes to A: the chat shows in A's list as a request.
  void stranger_writes(Peer& p, const std::string& text) {
    ASSERT_TRUE(engine::send_text(p.engine, engine::open_direct_chat(p.engine, a_id_), text));
    const QString chat = QString::fromStdString(store::direct_id(p.id));
    ASSERT_TRUE(pump_until([&] {
      for (const auto& r : app_->window().messenger()->chat_rows().rows())
        if (r.chat_id == chat) return r.request;
      return false;
    })) << logged();
  }

  std::string logged() { return core::read_file(log_path_).value_or(""); }
  int count(const std::string& text) {
    const std::string all = logged();
    int n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

  // xdotool on the item's middle, in the window's own coordinates.
  void click(QQuickItem* item, int button = 1) {
    ASSERT_NE(item, nullptr);
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const auto win = app_->window().window().winId();
    test::xdotool("", "mousemove --sync --window " + std::to_string(win) + " " + std::to_string(int(at.x())) + " " +
                          std::to_string(int(at.y())) + " click " + std::to_string(button));
    QCoreApplication::processEvents();
  }
  void keys(const std::string& args) {
    test::xdotool("", args);
    QCoreApplication::processEvents();
  }
  QQuickItem* wait_item(const QString& name) {
    QQuickItem* found = nullptr;
    pump_until([&] {
      auto items = shown(app_->window().window(), name);
      found = items.empty() ? nullptr : items.front();
      return found != nullptr;
    });
    return found;
  }

  const ui::MessageItem* own_row(const QString& text) {
    for (const auto& m : app_->window().messenger()->message_rows().rows())
      if (m.outgoing && m.text == text) return &m;
    return nullptr;
  }

  fs::path server_log_ = dir_.path() / "server.log";
  core::Runtime rt_{2};
  Peer b_, c_, d_, e_;
  fs::path log_path_ = dir_.path() / "a.log";
  std::uint32_t a_id_ = 0;
};

TEST_F(MessengerEndToEnd, AContactsChatAStrangersRequestAndNotices) {
  ASSERT_NO_FATAL_FAILURE(up(b_, "b"));
  ASSERT_NO_FATAL_FAILURE(up(c_, "c"));

  // This process is A: its book holds B.
  ASSERT_TRUE(zavc::messenger::lists::ListFiles(a_data()).upsert_book(std::to_string(b_.id), "Борис", 1));
  ui::LoopScope loop;
  ASSERT_NO_FATAL_FAILURE(start_a());
  ui::MainWindow& w = app_->window();
  ui::MessengerPageFacade& page = *w.messenger();
  const std::uint32_t a_id = a_id_;

  // "Сообщения", then B under the book's suggestions.
  raise_a();
  click(wait_item("messages_entry"));
  ASSERT_TRUE(pump_until([&] { return w.current_page() == ui::Page::Messenger; }));
  click(wait_item("person_area"));
  const QString chat = QString::fromStdString(store::direct_id(b_.id));
  ASSERT_TRUE(pump_until([&] { return page.open_chat_id() == chat; })) << logged();

  // Typed and sent with Enter: B has it; A's tick goes to delivered, then read.
  click(wait_item("composer_input"));
  ASSERT_TRUE(pump_until([&] { return w.window().isActive(); }));
  keys("type --delay 30 'privet B'");
  keys("key Return");
  ASSERT_TRUE(pump_until([&] { return own_row("privet B") != nullptr; })) << logged();
  ASSERT_TRUE(pump_until([&] {
    for (const auto& m : b_.messages(a_id))
      if (m.text == "privet B") return true;
    return false;
  }));
  ASSERT_TRUE(pump_until([&] { return own_row("privet B") && own_row("privet B")->status == 2; }));
  engine::mark_read(b_.engine, store::direct_id(a_id));
  ASSERT_TRUE(pump_until([&] { return own_row("privet B") && own_row("privet B")->status == 3; }));
  // The bubble shows the read mark, not the sent one it had: its picture
  // follows the row.
  EXPECT_TRUE(pump_until(
      [&] {
        const auto marks = shown(w.window(), "status_icon");
        if (marks.size() != 1) return false;
        const QImage shot = w.window().grabWindow();
        return ui::test::count_colour(shot, ui::test::rect_in(shot, marks.front()), QColor(0x6F, 0xDD, 0xAA), 12) > 0;
      },
      5s))
      << logged();
  const std::string sent_id = own_row("privet B")->id.toStdString();

  // Edited through the bubble's menu: B's copy follows.
  // The own bubble is at the window's right edge; its menu stays inside.
  click(wait_item("bubble_area"), 3);
  QQuickItem* edit = wait_item("edit_entry");
  ASSERT_NE(edit, nullptr);
  EXPECT_LE(edit->mapToScene(QPointF(edit->width(), 0)).x(), w.window().width());
  click(edit);
  ASSERT_TRUE(pump_until([&] { return !page.editing_message_id().isEmpty(); }));
  keys("key ctrl+a");
  keys("type --delay 30 'privet snova'");
  keys("key Return");
  ASSERT_TRUE(pump_until([&] {
    for (const auto& m : b_.messages(a_id))
      if (m.id == sent_id) return m.text == "privet snova";
    return false;
  })) << logged();
  EXPECT_TRUE(page.editing_message_id().isEmpty());

  // Deleted for everyone: gone here and at B.
  click(wait_item("bubble_area"), 3);
  click(wait_item("delete_entry"));
  // The menu asks first: nothing goes before "Удалить".
  click(wait_item("delete_confirm_entry"));
  ASSERT_TRUE(pump_until([&] { return page.message_rows().size() == 0; }));
  ASSERT_TRUE(pump_until([&] { return b_.messages(a_id).empty(); }));

  // B answers the chat A reads: shown, nothing unread, no notice.
  const int notices = count("уведомление о сообщении");
  ASSERT_TRUE(engine::send_text(b_.engine, store::direct_id(a_id), "otvet"));
  ASSERT_TRUE(pump_until([&] {
    for (const auto& m : page.message_rows().rows())
      if (!m.outgoing && m.text == "otvet") return true;
    return false;
  }));
  EXPECT_TRUE(pump_until([&] { return w.unread_message_count() == 0; }));
  EXPECT_EQ(count("уведомление о сообщении"), notices);
  // Read where it is shown: B's tick turns to read with no reopening.
  EXPECT_TRUE(pump_until([&] {
    for (const auto& m : b_.messages(a_id))
      if (m.text == "otvet") return std::find(m.read.begin(), m.read.end(), a_id) != m.read.end();
    return false;
  })) << logged();

  // A on another page: the next message makes one notice.
  click(wait_item("connect_entry"));
  ASSERT_TRUE(pump_until([&] { return w.current_page() == ui::Page::Home; }));
  ASSERT_TRUE(engine::send_text(b_.engine, store::direct_id(a_id), "eshche"));
  EXPECT_TRUE(pump_until([&] { return count("уведомление о сообщении") == notices + 1; })) << logged();
  EXPECT_TRUE(pump_until([&] { return w.unread_message_count() == 1; }));

  // A stranger with a profile writes: a request row; opened, the stranger's
  // bar, and the card fetched on opening names C in the header.
  proto::ProfileSetRequest profile;
  profile.set_nick("katya_c");
  profile.set_name("Катя");
  profile.set_discoverable(true);
  auto saved = core::block_on(rt_.executor(), zavc::messenger::social::profile_set(*c_.engine->cfg.net, profile));
  ASSERT_TRUE(saved) << saved.error().full();
  ASSERT_EQ(saved->status(), proto::ProfileSetResult::Ok);
  const QString stranger = QString::fromStdString(store::direct_id(c_.id));
  ASSERT_NO_FATAL_FAILURE(stranger_writes(c_, "zdravstvuite"));
  click(wait_item("messages_entry"));
  ASSERT_TRUE(pump_until([&] { return !shown(w.window(), "request_chip").empty(); }));
  click(shown(w.window(), "request_chip").front());
  ASSERT_TRUE(pump_until([&] { return page.open_chat_id() == stranger; }));
  EXPECT_TRUE(page.chat_is_request());
  EXPECT_NE(wait_item("stranger_title"), nullptr);
  EXPECT_TRUE(pump_until([&] { return page.chat_title() == "Катя"; })) << page.chat_title().toStdString();
  EXPECT_EQ(page.chat_subtitle().toStdString(), "@katya_c · " + zavc::messenger::profiles::format_id(c_.id));
  ui::test::save_shot("messenger_e2e_request", w.window().grabWindow());

  // The contacts page's search finds C by nick on the server.
  w.contacts()->set_contacts_search_text("@katya");
  Q_EMIT w.contacts()->people_search_changed("@katya");
  EXPECT_TRUE(pump_until([&] { return w.contacts()->people().size() == 1; })) << logged();
  if (w.contacts()->people().size() == 1) {
    EXPECT_EQ(w.contacts()->people().rows()[0].name, "Катя");
  }

  EXPECT_EQ(logged().find("действие окна ещё не подключено"), std::string::npos) << logged();

  window_test::drop_program(app_);
}

// A's people: B and C found by their nicks, D and E strangers. A makes a
// group of B and C in the new-chat dialog, records a note for B and plays
// B's; accepts D's request, reports E; saves a nick that B then reads; and
// the recent computers' card of B shows its presence.
TEST_F(MessengerEndToEnd, AGroupVoiceNotesStrangersAndTheProfile) {
  for (auto [p, name] : {std::pair{&b_, "b"}, {&c_, "c"}, {&d_, "d"}, {&e_, "e"}})
    ASSERT_NO_FATAL_FAILURE(up(*p, name));
  const auto set_nick = [&](Peer& p, const std::string& nick) {
    proto::ProfileSetRequest profile;
    profile.set_nick(nick);
    profile.set_discoverable(true);
    auto saved = core::block_on(rt_.executor(), zavc::messenger::social::profile_set(*p.engine->cfg.net, profile));
    ASSERT_TRUE(saved) << saved.error().full();
    ASSERT_EQ(saved->status(), proto::ProfileSetResult::Ok);
  };
  ASSERT_NO_FATAL_FAILURE(set_nick(b_, "boris_b"));
  ASSERT_NO_FATAL_FAILURE(set_nick(c_, "vera_c"));
  // B may be seen online by anyone.
  net::presence::spawn_sync(b_.node->client, 0, {});

  // A has met B before: B is in recent.txt (and in no book).
  const fs::path data = a_data();
  const std::string b_text = zavc::messenger::profiles::format_id(b_.id);
  zavc::messenger::lists::ListFiles(data).add_recent({std::to_string(b_.id), b_text, "через сервер", 1'700'000'000});
  ui::LoopScope loop;
  ASSERT_NO_FATAL_FAILURE(start_a(/*relay=*/false, /*tones=*/true));
  ui::MainWindow& w = app_->window();
  ui::MessengerPageFacade& page = *w.messenger();
  ui::NewChatDialogFacade& dialog = *w.new_chat_dialog();
  const std::uint32_t a_id = a_id_;

  // The recent card of B shows B's presence.
  EXPECT_TRUE(pump_until([&] {
    for (const auto& r : w.recent_computers().rows())
      if (r.target == QString::fromStdString(std::to_string(b_.id))) return !r.presence_text.isEmpty();
    return false;
  })) << logged();

  // A group of B and C, both found by "@nick" on the server, started with
  // the pane's "Новый чат" while the chat with B is open.
  Q_EMIT w.open_chat_with(QString::fromStdString(b_text));
  ASSERT_TRUE(pump_until([&] { return w.current_page() == ui::Page::Messenger && !page.open_chat_id().isEmpty(); }));
  click(wait_item("pane_new_chat_area"));
  ASSERT_TRUE(pump_until([&] { return w.new_chat_dialog_open(); })) << logged();
  const auto pick = [&](const QString& query, std::uint32_t id) {
    Q_EMIT dialog.write_to_id(query);
    const QString want = QString::fromStdString(zavc::messenger::profiles::format_id(id));
    ASSERT_TRUE(pump_until([&] {
      for (const auto& r : dialog.candidate_rows().rows())
        if (r.id_text == want) return true;
      return false;
    })) << query.toStdString()
        << "\n"
        << logged();
    Q_EMIT dialog.chat_selected(want);
  };
  ASSERT_NO_FATAL_FAILURE(pick("@boris_b", b_.id));
  ui::test::save_shot("messenger_e2e_new_chat", w.window().grabWindow());
  ASSERT_NO_FATAL_FAILURE(pick("@vera_c", c_.id));
  EXPECT_EQ(dialog.new_chat_selected_count(), 2);
  dialog.set_new_chat_group_name("Отдел");
  Q_EMIT dialog.new_chat_send();
  ASSERT_FALSE(w.new_chat_dialog_open()) << dialog.new_chat_text().toStdString();
  const std::string group = page.open_chat_id().toStdString();
  ASSERT_TRUE(group.starts_with("g:")) << group;
  for (Peer* p : {&b_, &c_}) {
    EXPECT_TRUE(pump_until([&] {
      const auto s = engine::snapshot(*p->engine);
      const auto* c = store::find_chat(s.chats, group);
      return c && c->title == "Отдел";
    })) << logged();
  }
  // "Участники группы" from the header, closed with Escape and with
  // "Сохранить": a line typed after it goes into the composer.
  raise_a();
  for (const char* close : {"key Escape", "save"}) {
    SCOPED_TRACE(close);
    click(wait_item("members_action"));
    ASSERT_TRUE(pump_until([&] { return w.new_chat_dialog_open(); })) << logged();
    QQuickItem* save = wait_item("send_button");
    if (std::string(close) == "save")
      click(save);
    else
      keys(close);
    ASSERT_TRUE(pump_until([&] { return !w.new_chat_dialog_open(); }));
    const QString before = page.composer_draft();
    keys("type --delay 30 'abc'");
    EXPECT_TRUE(pump_until([&] { return page.composer_draft() == before + "abc"; }, 10s))
        << page.composer_draft().toStdString();
  }

  // A two-second note for B: recorded from the test tones, sent, received.
  Q_EMIT w.open_chat_with(QString::fromStdString(b_text));
  ASSERT_TRUE(pump_until([&] { return page.open_chat_id() == QString::fromStdString(store::direct_id(b_.id)); }));
  // A busy machine may take long for the picture: the note is then as
  // long as the recording really ran, which the test measures itself.
  QElapsedTimer recorded;
  recorded.start();
  Q_EMIT page.start_voice_recording();
  ASSERT_TRUE(pump_until([&] { return page.recording_voice(); })) << logged();
  ASSERT_TRUE(pump_until([&] { return page.voice_recording_time_text() != "0:00"; }));
  ui::test::save_shot("messenger_e2e_recording", w.window().grabWindow());
  ASSERT_TRUE(pump_until([&] {
    const QString t = page.voice_recording_time_text();
    return t != "0:00" && t != "0:01";
  }));
  Q_EMIT page.send_voice_message();
  const auto ran_ms = static_cast<std::uint32_t>(recorded.elapsed());
  std::uint32_t got_ms = 0;
  ASSERT_TRUE(pump_until([&] {
    for (const auto& m : b_.messages(a_id))
      if (m.voice) got_ms = m.voice->duration_ms;
    return got_ms != 0;
  })) << page.conversation_notice_text().toStdString()
      << "\n"
      << logged();
  EXPECT_GE(got_ms, 1800u);
  EXPECT_LE(got_ms, ran_ms + 200) << "recorded for " << ran_ms << " ms";

  // B's one-second note plays in A to its end.
  auto encoder = zavc::audio::note::NoteEncoder::create();
  ASSERT_TRUE(encoder);
  std::vector<float> tone(48'000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.3f * std::sin(2.0f * 3.14159f * 440.0f * static_cast<float>(i) / 48000.0f);
  encoder->push(tone);
  const auto note = std::move(*encoder).finish();
  ASSERT_TRUE(engine::send_voice(b_.engine, store::direct_id(a_id),
                                 std::string_view(reinterpret_cast<const char*>(note.data.data()), note.data.size()),
                                 note.duration_ms,
                                 std::vector<std::uint8_t>(note.waveform.begin(), note.waveform.end())));
  QString b_note;
  ASSERT_TRUE(pump_until([&] {
    for (const auto& m : page.message_rows().rows())
      if (m.voice && !m.outgoing) b_note = m.id;
    return !b_note.isEmpty();
  })) << logged();
  Q_EMIT page.play_voice_message(b_note);
  ASSERT_TRUE(pump_until([&] { return page.voice_playing_message() == b_note; }))
      << page.conversation_notice_text().toStdString();
  // Every position the page is given counts, also while the test waits
  // for a picture: the last one before the end is the whole note.
  auto furthest = std::make_shared<double>(page.voice_play_position());
  const auto progress =
      QObject::connect(&page, &ui::MessengerPageFacade::voice_play_position_changed, &page,
                       [furthest, p = &page] { *furthest = std::max(*furthest, p->voice_play_position()); });
  ui::test::save_shot("messenger_e2e_playing", w.window().grabWindow());
  const bool ended = pump_until([&] { return page.voice_playing_message().isEmpty(); });
  QObject::disconnect(progress);
  ASSERT_TRUE(ended);
  EXPECT_GT(*furthest, 0.5);
  EXPECT_TRUE(page.conversation_notice_text().isEmpty()) << page.conversation_notice_text().toStdString();

  // D writes: accepted from the stranger's bar, the chat stays as a contact's.
  const QString d_chat = QString::fromStdString(store::direct_id(d_.id));
  ASSERT_NO_FATAL_FAILURE(stranger_writes(d_, "privet ot D"));
  Q_EMIT w.open_chat_with(QString::fromStdString(zavc::messenger::profiles::format_id(d_.id)));
  ASSERT_TRUE(pump_until([&] { return page.open_chat_id() == d_chat; }));
  ui::test::save_shot("messenger_e2e_request_bar", w.window().grabWindow());
  raise_a();
  click(wait_item("accept_button"));
  ASSERT_TRUE(pump_until([&] { return !page.chat_is_request() && shown(w.window(), "accept_button").empty(); }));
  EXPECT_EQ(page.open_chat_id(), d_chat);
  EXPECT_EQ(page.message_rows().size(), 1);

  // E writes: reported from the bar; the server logs A's report on E, and
  // E's next message is not shown.
  const QString e_chat = QString::fromStdString(store::direct_id(e_.id));
  ASSERT_NO_FATAL_FAILURE(stranger_writes(e_, "kupite"));
  Q_EMIT w.open_chat_with(QString::fromStdString(zavc::messenger::profiles::format_id(e_.id)));
  ASSERT_TRUE(pump_until([&] { return page.open_chat_id() == e_chat; }));
  raise_a();
  click(wait_item("report_button"));
  ASSERT_TRUE(pump_until([&] { return page.open_chat_id().isEmpty(); }));
  const auto server_said = [&] { return core::read_file(server_log_).value_or(""); };
  ASSERT_TRUE(pump_until([&] {
    const std::string text = server_said();
    for (auto at = text.find("жалоба"); at != std::string::npos; at = text.find("жалоба", at + 1)) {
      const std::string line = text.substr(at, text.find('\n', at) - at);
      if (line.find(std::to_string(a_id)) != std::string::npos && line.find(std::to_string(e_.id)) != std::string::npos)
        return true;
    }
    return false;
  })) << server_said();
  EXPECT_TRUE(pump_until([&] { return count("Жалоба отправлена, собеседник заблокирован.") == 1; })) << logged();
  // B writes after E: once B's line is here, E's was read (and dropped).
  ASSERT_TRUE(engine::send_text(e_.engine, engine::open_direct_chat(e_.engine, a_id), "eshche raz"));
  ASSERT_TRUE(pump_until([&] {
    for (const auto& m : e_.messages(a_id))
      if (m.text == "eshche raz") return m.state != zavc::messenger::MsgState::Pending;
    return false;
  }));
  ASSERT_TRUE(engine::send_text(b_.engine, store::direct_id(a_id), "posle E"));
  ASSERT_TRUE(pump_until([&] {
    for (const auto& r : page.chat_rows().rows())
      if (r.chat_id == QString::fromStdString(store::direct_id(b_.id))) return r.preview.contains("posle E");
    return false;
  })) << logged();
  for (const auto& r : page.chat_rows().rows()) EXPECT_NE(r.chat_id, e_chat);

  // A saves a nick on the profile page; B reads it from the server.
  ui::ProfilePageFacade& profile = *w.profile();
  w.select_page(ui::Page::Profile);
  profile.set_profile_nick_text(" @@Anna.A");
  Q_EMIT profile.save_profile();
  ASSERT_TRUE(pump_until([&] { return !profile.profile_busy() && !profile.profile_status_text().isEmpty(); }));
  EXPECT_EQ(profile.profile_status_text(), "Сохранено");
  auto seen = core::block_on(rt_.executor(), zavc::messenger::social::profile_get(*b_.engine->cfg.net, a_id));
  ASSERT_TRUE(seen) << seen.error().full();
  ASSERT_TRUE(seen->has_value());
  EXPECT_EQ((*seen)->nick(), "anna.a");

  EXPECT_EQ(logged().find("действие окна ещё не подключено"), std::string::npos) << logged();

  window_test::drop_program(app_);
}

// Picks the photo file the test names, as a person would in the dialog.
struct PhotoDialogs final : macos::Dialogs {
  explicit PhotoDialogs(fs::path file) : file(std::move(file)) {}
  std::optional<std::vector<fs::path>> pick(macos::PickKind, const std::string&) override {
    return std::vector<fs::path>{file};
  }
  void error_box(const std::string&, const std::string&) override {}
  fs::path file;
};

// The own photo with real clicks: a palette PNG picked and saved shows in the
// navigation and on the profile page, "Убрать" and a save take it away, and
// with the server stopped the page says it cannot save.
TEST_F(MessengerEndToEnd, AProfilePhotoIsSavedShownRemovedAndTheOfflinePageSaysSo) {
  ui::LoopScope loop;
  ASSERT_NO_FATAL_FAILURE(start_a());
  ui::MainWindow& w = app_->window();
  ui::ProfilePageFacade& profile = *w.profile();
  QImage palette(64, 64, QImage::Format_Indexed8);
  palette.setColorTable({qRgb(242, 181, 58), qRgb(40, 120, 200)});
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) palette.setPixel(x, y, (x / 16 + y / 16) % 2);
  const fs::path photo = dir_.path() / "photo.png";
  ASSERT_TRUE(palette.save(QString::fromStdString(photo.string()), "PNG"));
  const auto saved_dialogs = macos::dialogs();
  macos::set_dialogs(std::make_shared<PhotoDialogs>(photo));
  const fs::path me_jpg = a_data() / "avatars" / "me.jpg";
  const auto sidebar_photo = [&] {
    for (QQuickItem* part : shown(w.window(), "avatar_part"))
      if (part->property("active").toBool())
        for (QQuickItem* c : part->childItems())
          if (c->property("has_photo").toBool()) return true;
    return false;
  };

  raise_a();
  w.select_page(ui::Page::Profile);
  ASSERT_TRUE(pump_until([&] { return profile.profile_edit_enabled(); })) << logged();
  QQuickItem* photo_button = wait_item("photo_button");
  ASSERT_NE(photo_button, nullptr);
  EXPECT_EQ(photo_button->property("label").toString(), "Загрузить фото");
  click(photo_button);
  ASSERT_TRUE(pump_until([&] { return w.profile_has_photo() && profile.profile_photo_changed(); })) << logged();
  click(wait_item("save_button"));
  ASSERT_TRUE(pump_until([&] { return !profile.profile_busy() && profile.profile_status_text() == "Сохранено"; }))
      << profile.profile_status_text().toStdString() << "\n"
      << logged();
  EXPECT_TRUE(pump_until([&] { return fs::exists(me_jpg) && sidebar_photo(); })) << logged();
  EXPECT_EQ(photo_button->property("label").toString(), "Сменить фото");
  ui::test::save_shot("profile_e2e_photo", w.window().grabWindow());

  click(wait_item("remove_photo_button"));
  EXPECT_TRUE(pump_until([&] { return !w.profile_has_photo(); }));
  click(wait_item("save_button"));
  ASSERT_TRUE(pump_until([&] { return !profile.profile_busy() && profile.profile_status_text() == "Сохранено"; }))
      << logged();
  EXPECT_TRUE(pump_until([&] { return !fs::exists(me_jpg) && !sidebar_photo(); }));
  EXPECT_TRUE(shown(w.window(), "remove_photo_button").empty());
  ui::test::save_shot("profile_e2e_no_photo", w.window().grabWindow());

  // The server goes away: the form is off and the line says why.
  server_->stop(SIGTERM);
  ASSERT_TRUE(pump_until([&] { return !profile.profile_edit_enabled(); })) << logged();
  QQuickItem* line = wait_item("status_line");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->property("text").toString(), "Нет связи с сервером — сохранить профиль можно, когда связь появится.");
  EXPECT_FALSE(wait_item("name_field")->property("enabled").toBool());
  ui::test::save_shot("profile_e2e_offline", w.window().grabWindow());
  macos::set_dialogs(saved_dialogs);
  window_test::drop_program(app_);
}

// The program reaches the server through its relay, as run.sh has it. A
// blackout shorter than the idle limit passes unseen; then the server is
// killed and later started again on its ports with its key and database:
// Home and the waiting messages say so within seconds (Home went on saying
// "Готово к подключению" for 34 s once), the one sent before the loss was
// noticed as well as the one typed after; the program finds the server again
// within seconds of its return, and both messages go out.
TEST_F(MessengerEndToEnd, AKilledServerIsNoticedAndFoundAgainOnItsPorts) {
  ASSERT_NO_FATAL_FAILURE(up(b_, "b"));
  ASSERT_TRUE(zavc::messenger::lists::ListFiles(a_data()).upsert_book(std::to_string(b_.id), "Борис", 1));
  ui::LoopScope loop;
  ASSERT_NO_FATAL_FAILURE(start_a(/*relay=*/true));
  ui::MainWindow& w = app_->window();
  ui::MessengerPageFacade& page = *w.messenger();
  ASSERT_TRUE(pump_until([&] { return w.server_state() == ui::states::ServerState::Ready; })) << logged();
  // Through the relay first, from where the session moves to the direct path.
  EXPECT_TRUE(logged().find("path=relay") != std::string::npos ||
              logged().find("путь: relay → напрямую") != std::string::npos)
      << logged();
  raise_a();
  click(wait_item("messages_entry"));
  click(wait_item("person_area"));
  ASSERT_TRUE(pump_until([&] { return page.open_chat_id() == QString::fromStdString(store::direct_id(b_.id)); }));

  // The relay drops everything for 3 s, less than the idle limit: the
  // session to the server comes through it.
  bool dropped = false;
  const auto watch = [&](std::chrono::milliseconds how_long) {
    pump_until(
        [&] {
          dropped = dropped || w.server_state() != ui::states::ServerState::Ready;
          return false;
        },
        how_long);
  };
  ASSERT_TRUE(server_->command("fault relay:block"));
  watch(3s);
  ASSERT_TRUE(server_->command("fault relay:unblock"));
  watch(3s);
  EXPECT_FALSE(dropped) << logged();

  const std::string url = server_->value("ZAVC_SERVER_URL");
  const std::string https_port = url.substr(url.rfind(':') + 1);
  const std::string quic_port = std::to_string(server_->port());
  const QString waiting = "Нет связи с сервером — сообщение уйдёт само, когда связь появится.";
  click(wait_item("composer_input"));
  ASSERT_TRUE(pump_until([&] { return w.window().isActive(); }));
  server_->stop(SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  // Sent before the loss is noticed: it waits, and says why once it is.
  keys("type --delay 30 'do poteri'");
  keys("key Return");
  ASSERT_TRUE(pump_until([&] { return own_row("do poteri") != nullptr; })) << logged();
  EXPECT_EQ(w.server_state(), ui::states::ServerState::Ready) << "the loss was noticed before the message went";
  ASSERT_TRUE(pump_until([&] { return w.server_state() == ui::states::ServerState::Offline; }));
  const auto noticed = std::chrono::steady_clock::now() - killed;
  // The 6-second idle limit, and a busy machine's room.
  EXPECT_LT(noticed, 10s);
  EXPECT_EQ(own_row("do poteri")->status, 0);
  EXPECT_TRUE(pump_until([&] { return page.conversation_notice_text() == waiting; }))
      << page.conversation_notice_text().toStdString();

  keys("type --delay 30 'poka net servera'");
  keys("key Return");
  ASSERT_TRUE(pump_until([&] { return own_row("poka net servera") != nullptr; })) << logged();
  EXPECT_EQ(own_row("poka net servera")->status, 0);
  EXPECT_EQ(page.conversation_notice_text(), waiting);
  ui::test::save_shot("server_lost_message", w.window().grabWindow());
  click(wait_item("connect_entry"));
  QQuickItem* pill = wait_item("server_pill");
  ASSERT_NE(pill, nullptr);
  EXPECT_EQ(pill->property("text").toString(), "Нет связи с сервером · пробую снова");
  ui::test::save_shot("server_lost_home", w.window().grabWindow());

  // Away for 17 s in all, past several tries of the relay's link.
  pump_until([] { return false; }, std::chrono::duration_cast<std::chrono::milliseconds>(17s - noticed));
  ASSERT_NO_FATAL_FAILURE(start_server({"--quic-port", quic_port, "--https-port", https_port}));
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump_until([&] { return w.server_state() == ui::states::ServerState::Ready; })) << logged();
  EXPECT_LT(std::chrono::steady_clock::now() - back, 8s);
  EXPECT_EQ(pill->property("text").toString(), "Готово к подключению · сквозное шифрование");
  EXPECT_TRUE(pump_until([&] {
    int got = 0;
    for (const auto& m : b_.messages(a_id_)) got += m.text == "poka net servera" || m.text == "do poteri";
    return got == 2;
  })) << logged();
  EXPECT_EQ(page.conversation_notice_text().toStdString(), "");
  window_test::drop_program(app_);
}

// A's book holds B by its ID under the ID itself, as adding a person
// without a name does, and B has a profile A has never fetched: opening the
// chat with B names B in the header within a second or two, and then on
// the contacts page too.
TEST_F(MessengerEndToEnd, TheOpenChatNamesAPeersProfileAtOnce) {
  ASSERT_NO_FATAL_FAILURE(up(b_, "b"));
  const std::string b_text = zavc::messenger::profiles::format_id(b_.id);
  proto::ProfileSetRequest profile;
  profile.set_nick("boris_b");
  profile.set_name("Борис");
  auto saved = core::block_on(rt_.executor(), zavc::messenger::social::profile_set(*b_.engine->cfg.net, profile));
  ASSERT_TRUE(saved) << saved.error().full();
  ASSERT_EQ(saved->status(), proto::ProfileSetResult::Ok);
  ASSERT_TRUE(zavc::messenger::lists::ListFiles(a_data()).upsert_book(std::to_string(b_.id), b_text, 1));
  ui::LoopScope loop;
  ASSERT_NO_FATAL_FAILURE(start_a());
  ui::MainWindow& w = app_->window();
  ui::MessengerPageFacade& page = *w.messenger();
  raise_a();
  QElapsedTimer opened;
  opened.start();
  Q_EMIT w.open_chat_with(QString::fromStdString(b_text));
  ASSERT_TRUE(pump_until([&] { return page.open_chat_id() == QString::fromStdString(store::direct_id(b_.id)); }));
  EXPECT_TRUE(pump_until([&] { return page.chat_title() == "Борис"; }, 10s)) << page.chat_title().toStdString();
  EXPECT_EQ(page.chat_subtitle().toStdString(), "@boris_b · " + b_text);
  std::cerr << "the header named B " << opened.elapsed() << " ms after the chat opened\n";
  click(wait_item("contacts_entry"));
  EXPECT_TRUE(pump_until([&] {
    const auto rows = w.contacts()->contacts().rows();
    return rows.size() == 1 && rows[0].name == "Борис" && rows[0].nick == "@boris_b";
  })) << logged();
  window_test::drop_program(app_);
}

}  // namespace
}  // namespace zavc::gui
