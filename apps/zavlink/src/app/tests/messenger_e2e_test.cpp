// The messenger page of the windowed program in-process on the test's X
// server, against a local service server; two other devices are engines on
// loopback nodes in this process. The page is driven with xdotool like a
// person would: a contact's suggestion, typing and Enter, the message menu's
// edit and delete for everyone; replies, desktop notices and a stranger's
// request are watched on the page and in the log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <filesystem>
#include <regex>

#include "app/areas.hpp"
#include "gui/run.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/messenger/profile_net.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/net/client.hpp"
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
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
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

class MessengerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test-env.sh)";
    ASSERT_TRUE(server_.wait_ready()) << server_.text();
    // xdotool's clicks and keys reach a window on the X server.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus: the desktop's services stay out of the test.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "0", 1);
    ui::test::ensure_gui();
    // A's log, as the program writes it (once per process).
    log::install(log_path_, *log::Filter::parse("info"));
  }

  void TearDown() override {
    for (Peer* p : {&b_, &c_}) {
      if (!p->node) continue;
      core::block_on(rt_.executor(), engine::stop(p->engine));
      core::block_on(rt_.executor(), net::client::close(*p->node));
      p->node.reset();
    }
    rt_.shutdown();
  }

  void up(Peer& p, const std::string& name) {
    p.dir = dir_.path() / name;
    ASSERT_TRUE(core::create_private_dir(p.dir));
    auto config = test::loopback_node(test::server_config(server_));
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

  test::TempDir dir_;
  test::ServerProcess server_{
      {"--key", (dir_.path() / "server.key").string(), "--db", (dir_.path() / "server.sqlite").string()},
      /*quiet=*/true};
  core::Runtime rt_{2};
  Peer b_, c_;
  fs::path log_path_ = dir_.path() / "a.log";
  std::unique_ptr<GuiApp> app_;
};

TEST_F(MessengerEndToEnd, AContactsChatAStrangersRequestAndNotices) {
  ASSERT_NO_FATAL_FAILURE(up(b_, "b"));
  ASSERT_NO_FATAL_FAILURE(up(c_, "c"));

  // This process is A: its book holds B.
  const fs::path home = dir_.path() / "a";
  const fs::path data = home / ".local/share/Zavlink";
  ASSERT_TRUE(core::create_private_dir(data));
  ASSERT_TRUE(zavc::messenger::lists::upsert_book(data, std::to_string(b_.id), "Борис", 1));
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  setenv("COMPUTERNAME", "a", 1);
  for (auto& [k, v] : server_.client_vars()) setenv(k.c_str(), v.c_str(), 1);

  ui::LoopScope loop;
  main::LaunchOptions options;
  options.lan = false;
  auto started = GuiApp::start(options, app::window_areas());
  ASSERT_TRUE(started) << started.error().full();
  app_ = std::move(*started);
  ui::MainWindow& w = app_->window();
  ui::MessengerPageFacade& page = *w.messenger();
  w.window().resize(980 + 240, 900);
  w.window().show();
  w.window().requestActivate();
  ASSERT_TRUE(pump_until([&] { return page.messenger_online() && !w.device_id_text().isEmpty(); })) << logged();
  std::string a_text = w.device_id_text().toStdString();
  a_text.erase(std::remove(a_text.begin(), a_text.end(), ' '), a_text.end());
  const auto a_id = static_cast<std::uint32_t>(std::stoul(a_text));

  // "Сообщения", then B under the book's suggestions.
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
  ASSERT_TRUE(engine::send_text(c_.engine, engine::open_direct_chat(c_.engine, a_id), "zdravstvuite"));
  ASSERT_TRUE(pump_until([&] {
    for (const auto& r : page.chat_rows().rows())
      if (r.chat_id == stranger) return r.request;
    return false;
  })) << logged();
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
  if (w.contacts()->people().size() == 1) EXPECT_EQ(w.contacts()->people().rows()[0].name, "Катя");

  EXPECT_EQ(logged().find("действие окна ещё не подключено"), std::string::npos) << logged();

  app_->shutdown();
  app_.reset();
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace zavc::gui
