// The windowed program in-process over a data folder that stops taking
// writes while it runs (made immutable, as root; read-only otherwise): the
// main window says so, naming the folder and the reason, a switch goes back,
// the settings, the book and the chats on disk stay as they were, and once
// the folder takes writes again each change is kept and the notice goes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "model/address_book.hpp"
#include "model/data_folder.hpp"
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

// A folder that refuses new entries while this lives: immutable for root
// (whom permissions do not stop), without write permission for anyone else.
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
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

  // A switch: shown moved, then back with the reason.
  page.set_hide_on_close(false);
  Q_EMIT page.app_setting_toggled();
  ASSERT_TRUE(pump_until([&] { return !w.data_folder_notice().isEmpty(); }, 10s));
  EXPECT_TRUE(pump_until([&] { return page.hide_on_close(); }, 10s)) << "the switch goes back";
  EXPECT_TRUE(w.flash_text().startsWith(QStringLiteral("Настройка не сохранена: "))) << w.flash_text().toStdString();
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

  // The folder takes writes again: the same changes are kept, the message
  // the chats' writer still holds reaches the disk, the notice goes.
  locked.release();
  page.set_hide_on_close(false);
  Q_EMIT page.app_setting_toggled();
  Q_EMIT w.new_contact_dialog()->add_contact(QStringLiteral("100-004-005"), QStringLiteral("Ноутбук"));
  EXPECT_TRUE(pump_until([&] { return w.data_folder_notice().isEmpty(); }, 20s))
      << w.data_folder_notice().toStdString();
  EXPECT_FALSE(page.hide_on_close());
  EXPECT_FALSE(settings::load_settings(data).tray);
  EXPECT_EQ(lists::load_book(data).size(), 2u);
  EXPECT_TRUE(pump_until(
      [&] {
        const auto chats = e2e::read_text(data / "messages.json");
        return chats.find("старое сообщение") != std::string::npos &&
               chats.find("новое сообщение") != std::string::npos;
      },
      20s));
}

}  // namespace
}  // namespace zavc::gui
