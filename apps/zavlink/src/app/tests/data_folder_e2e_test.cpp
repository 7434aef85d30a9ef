// The windowed program in-process over a data folder that stops taking
// writes while it runs (made immutable, as root; read-only otherwise): the
// main window says so, naming the folder and the reason, a switch stays as
// flipped, the settings, the book and the chats on disk stay as they were,
// and once the folder takes writes again the notice goes and the switch and
// the message are saved without anything else done. And the real program
// whose log file refuses writes too: standard error hears of it once, not
// at every line, and the log goes on once the folder takes writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/tests/e2e_fixture.hpp"
#include "console/tests/pty_process.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/net/client.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/sign/primitives.hpp"
#include "app/tests/window_items.hpp"
#include "model/address_book.hpp"
#include "model/data_folder.hpp"
#include "model/settings_model.hpp"
#include "settings/settings.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/messenger/store.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/messenger_page.hpp"
#include "zavc/ui/new_contact_dialog.hpp"
#include "zavc/ui/settings_page.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
namespace lists = messenger::lists;
using window_test::pump_until;
using namespace std::chrono_literals;

// A folder that refuses new entries (or a file that refuses writes) while
// this lives: immutable for root (whom permissions do not stop), without
// write permission for anyone else.
class Unwritable {
 public:
  explicit Unwritable(fs::path dir) : dir_(std::move(dir)) { ok_ = set(true); }
  ~Unwritable() { release(); }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;

  bool ok() const { return ok_; }
  void release() {
    if (ok_) set(false);
    ok_ = false;
  }

 private:
  bool set(bool on) {
    if (::geteuid() != 0) {
      std::error_code ec;
      fs::permissions(dir_, on ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all,
                      fs::perm_options::replace, ec);
      return !ec;
    }
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  fs::path dir_;
  bool ok_ = false;
};

class DataFolderEndToEnd : public e2e::EndToEnd {
 protected:
  bool needs_display() const override { return false; }
};

TEST_F(DataFolderEndToEnd, AFolderThatRefusesWritesIsShownUntilAWriteWorksAndNothingKeptIsLost) {
  const fs::path home = dir_.path() / "home";
  const fs::path data = e2e::data_of(home);
  fs::create_directories(data);
  constexpr std::uint32_t k_peer = 482913053;
  {
    settings::Settings s;
    s.tray = true;
    ASSERT_TRUE(settings::save_settings(s, data));
    ASSERT_TRUE(lists::save_book(data, {{"482 913 053", "Офис", 1, 1}}));
    messenger::Msg m;
    m.id = std::string(32, 'a');
    m.from = k_peer;
    m.at_ms = 1'700'000'000'000;
    m.text = "старое сообщение";
    m.state = messenger::MsgState::Sent;
    messenger::Chat chat;
    chat.id = "p:" + std::to_string(k_peer);
    chat.members = {k_peer};
    chat.messages = {m};
    chat.updated_ms = m.at_ms;
    ASSERT_TRUE(messenger::store::write_atomic(data / "messages.json",
                                               messenger::store::to_json(messenger::Store{{chat}, {}})));
  }
  auto files = [&] {
    return std::vector<std::string>{e2e::read_text(data / "settings.txt"), e2e::read_text(data / "book.txt"),
                                    e2e::read_text(data / "messages.json")};
  };

  ASSERT_EQ(start_program(home, "computer"), "");
  ui::MainWindow& w = app_->window();
  ui::SettingsPageFacade& page = *w.settings();
  ASSERT_TRUE(pump_until([&] { return app_->context().book->snapshot()->loaded; }, 10s));
  ASSERT_TRUE(page.hide_on_close());
  EXPECT_TRUE(w.data_folder_notice().isEmpty());

  Unwritable locked(data);
  if (!locked.ok()) GTEST_SKIP() << "this file system cannot make " << data << " unwritable";
  // Taken once nothing can be written: what the folder keeps from here on.
  const auto before = files();
  EXPECT_NE(before[1].find("Офис"), std::string::npos);
  EXPECT_NE(before[2].find("старое сообщение"), std::string::npos);

  // A switch: it stays as flipped, on the page as on the screen, and says
  // it is not saved yet.
  page.set_hide_on_close(false);
  Q_EMIT page.app_setting_toggled();
  ASSERT_TRUE(pump_until([&] { return !w.data_folder_notice().isEmpty(); }, 10s));
  // Said once the failed save came back.
  ASSERT_TRUE(pump_until([&] { return w.flash_text().startsWith(QStringLiteral("Настройка")); }, 10s));
  EXPECT_TRUE(w.flash_text().startsWith(QStringLiteral("Настройка пока не сохранена: ")))
      << w.flash_text().toStdString();
  EXPECT_FALSE(page.hide_on_close()) << "the switch stays";
  EXPECT_FALSE(app_->context().settings->current().tray) << "the run goes on with it";
  const std::string notice = w.data_folder_notice().toStdString();
  EXPECT_NE(notice.find(data.string()), std::string::npos) << notice;
  const auto problem = app_->context().data_folder->problem();
  ASSERT_TRUE(problem);
  EXPECT_NE(notice.find(problem->reason), std::string::npos) << notice;
  EXPECT_FALSE(problem->reason.empty());

  // A contact and a message made meanwhile are not written over what is kept.
  Q_EMIT w.new_contact_dialog()->add_contact(QStringLiteral("100-004-005"), QStringLiteral("Ноутбук"));
  Q_EMIT w.open_chat_with(QStringLiteral("482 913 053"));
  ASSERT_TRUE(pump_until([&] { return !w.messenger()->open_chat_id().isEmpty(); }, 10s));
  w.messenger()->set_composer_draft(QStringLiteral("новое сообщение"));
  Q_EMIT w.messenger()->send_message(QStringLiteral("новое сообщение"));
  ASSERT_TRUE(pump_until(
      [&] {
        const auto rows = w.messenger()->message_rows().rows();
        return std::any_of(rows.begin(), rows.end(),
                           [](const auto& r) { return r.text == QStringLiteral("новое сообщение"); });
      },
      10s));
  // The chats' writer tries within a fraction of a second.
  pump_until([] { return false; }, 1s);
  EXPECT_EQ(files(), before) << "nothing on disk changed";
  EXPECT_FALSE(w.data_folder_notice().isEmpty()) << "the notice lasts";

  // The folder takes writes again: the notice goes, the switch is saved as
  // it shows and the message the chats' writer still holds reaches the
  // disk, with no other change made; a contact added again is kept.
  locked.release();
  EXPECT_TRUE(pump_until([&] { return w.data_folder_notice().isEmpty(); }, 20s))
      << w.data_folder_notice().toStdString();
  EXPECT_TRUE(pump_until([&] { return !settings::load_settings(data).tray; }, 20s)) << "saved as it shows";
  EXPECT_FALSE(page.hide_on_close());
  EXPECT_TRUE(pump_until(
      [&] {
        const auto chats = e2e::read_text(data / "messages.json");
        return chats.find("старое сообщение") != std::string::npos &&
               chats.find("новое сообщение") != std::string::npos;
      },
      20s));
  Q_EMIT w.new_contact_dialog()->add_contact(QStringLiteral("100-004-005"), QStringLiteral("Ноутбук"));
  EXPECT_TRUE(pump_until([&] { return lists::load_book(data).size() == 2u; }, 20s));
  EXPECT_TRUE(w.data_folder_notice().isEmpty());
}

// settings.txt changed by other programs while the window runs: an editor
// that replaces the file and a shell that writes it in place. The running
// window shows each change, and its own write of another key undoes
// neither.
TEST_F(DataFolderEndToEnd, ASettingsFileChangedByAnotherProgramShowsInTheRunningWindow) {
  const fs::path home = dir_.path() / "home";
  const fs::path data = e2e::data_of(home);
  fs::create_directories(data);
  ASSERT_TRUE(settings::save_settings(settings::Settings{}, data));
  ASSERT_EQ(start_program(home, "computer"), "");
  ui::MainWindow& w = app_->window();
  ui::SettingsPageFacade& page = *w.settings();
  ASSERT_TRUE(page.hide_on_close());
  ASSERT_EQ(page.presence_visibility(), ui::states::PresenceVisibility::Everyone);
  const std::string file = (data / "settings.txt").string();

  // An editor's save: a new file renamed over the old one.
  ASSERT_EQ(zavc::test::run_command("sed -i 's/^tray=1$/tray=0/' '" + file + "'").code, 0);
  EXPECT_TRUE(pump_until([&] { return !page.hide_on_close(); }, 20s)) << e2e::read_text(data / "settings.txt");

  // This window's own change of another key: written, and the editor's stays.
  page.set_call_overlay_enabled(false);
  Q_EMIT page.app_setting_toggled();
  ASSERT_TRUE(pump_until([&] { return !settings::load_settings(data).overlay; }, 20s));
  EXPECT_FALSE(settings::load_settings(data).tray) << "the editor's change is not written over";
  EXPECT_FALSE(page.hide_on_close());

  // A shell writing the file in place.
  ASSERT_EQ(zavc::test::run_command("sed 's/^presence=0$/presence=2/' '" + file + "' > '" + file + ".new' && cat '" +
                                    file + ".new' > '" + file + "' && rm '" + file + ".new'")
                .code,
            0);
  EXPECT_TRUE(pump_until([&] { return page.presence_visibility() == ui::states::PresenceVisibility::Nobody; }, 20s));
  EXPECT_FALSE(page.call_overlay_enabled()) << "its own change stays";
  EXPECT_FALSE(app_->context().settings->current().overlay);
  EXPECT_EQ(app_->context().settings->current().presence, 2);
}

// The real program with a peer that writes to it; the data folder and the
// log file made immutable while it runs (as "chattr -R +i" does): the
// chats' writer fails every few seconds and logs it each time, and none of
// those lines can be written.
TEST_F(DataFolderEndToEnd, ALogThatCannotBeWrittenIsSaidOnceAndGoesOnOnceTheFolderTakesWrites) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file immutable";
  const fs::path home = dir_.path() / "home";
  const fs::path data = e2e::data_of(home);
  auto env = console::testing::windowed_env(home, "computer");
  for (auto& [k, v] : server_->client_vars()) env[k] = v;
  console::testing::PtyProcess app({zavc::test::binary_path(ZAVLINK_BINARY).string(), "--no-lan"}, env);
  const auto id = console::testing::wait_for_server_id(data / "zavlink.log", 90s);
  ASSERT_TRUE(id) << app.output();
  const auto host_id = static_cast<std::uint32_t>(std::stoul(id->substr(0, 3) + id->substr(4, 3) + id->substr(8, 3)));

  // The peer, on its own node and engine.
  core::Runtime rt(2);
  auto config = zavc::test::loopback_node(zavc::test::server_config(*server_));
  config.device_key = std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
  config.known_hosts_path = dir_.path() / "peer" / "known_hosts.txt";
  fs::create_directories(dir_.path() / "peer");
  auto node = core::block_on(rt.executor(), net::client::start(config));
  ASSERT_TRUE(node) << node.error().full();
  messenger::EngineConfig cfg;
  cfg.runtime = rt.executor();
  cfg.dir = dir_.path() / "peer";
  cfg.net = messenger::net_port(*node);
  cfg.device_key = config.device_key;
  cfg.is_contact = [](std::uint32_t) { return true; };
  auto engine = messenger::engine::open(std::move(cfg));
  engine->tasks().spawn(rt.executor(), messenger::engine::periodic_sync(engine));
  auto chat = messenger::engine::open_direct_chat(engine, host_id);
  auto stored = [&](const std::string& text) {
    return e2e::read_text(data / messenger::k_store_file).find(text) != std::string::npos;
  };
  ASSERT_TRUE(messenger::engine::send_text(engine, chat, "пока можно записать"));
  ASSERT_TRUE(zavc::test::wait_until([&] { return stored("пока можно записать"); }, 60s)) << app.output();

  {
    // Marked before anything is made immutable: a write the program had
    // under way fails as soon as the folder refuses it, and is told then.
    const std::size_t said_before = app.output().size();
    // The folder first, as "chattr -R" goes; so the log file takes writes
    // again before the folder does and the line said once the folder takes
    // them cannot fall in between.
    Unwritable folder(data);
    Unwritable file(data / "zavlink.log");
    ASSERT_TRUE(file.ok() && folder.ok());
    ASSERT_TRUE(messenger::engine::send_text(engine, chat, "когда нельзя"));
    // Written to the log every few seconds meanwhile: "чаты не сохранены".
    EXPECT_TRUE(zavc::test::wait_until(
        [&] {
          const std::string said = app.output().substr(said_before);
          return said.find("журнал") != std::string::npos || said.find("LOG ERROR") != std::string::npos;
        },
        60s))
        << app.output().substr(said_before);
    zavc::test::wait_until([] { return false; }, 8s);
    const std::string said = app.output().substr(said_before);
    int log_complaints = 0;
    for (auto at = said.find('\n'), from = std::string::size_type(0); at != std::string::npos;
         from = at + 1, at = said.find('\n', from)) {
      const std::string line = said.substr(from, at - from);
      if (line.find("журнал") != std::string::npos || line.find("LOG ERROR") != std::string::npos) ++log_complaints;
    }
    EXPECT_EQ(log_complaints, 1) << "said once, not at every line:\n" << said;
    EXPECT_FALSE(stored("когда нельзя"));
  }
  // Writable again: the log goes on and says so, whether the notice's probe
  // or the chats' writer finds it first, and the message kept meanwhile
  // reaches the disk.
  EXPECT_TRUE(zavc::test::wait_until(
      [&] {
        return e2e::read_text(data / "zavlink.log").find("в папку данных снова можно записать") != std::string::npos;
      },
      60s))
      << e2e::read_text(data / "zavlink.log");
  EXPECT_TRUE(zavc::test::wait_until([&] { return stored("когда нельзя"); }, 60s));

  core::block_on(rt.executor(), messenger::engine::stop(engine));
  core::block_on(rt.executor(), net::client::close(*node));
  rt.shutdown();
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(60s), 0) << app.output();
}

}  // namespace
}  // namespace zavc::gui
