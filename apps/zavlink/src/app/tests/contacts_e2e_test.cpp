// The contacts and session-history pages in the windowed program,
// in-process against a local service server: a person with a nick found
// through the page's search and added with "В контакты", an ID
// typed with spaces that stays one book line, rename and delete; seeded
// history rows with their counters and filter, and a new session's row.
// "В контакты" is clicked with the mouse; the other actions are raised on
// the page's facade, as its QML raises them. The person's card in the
// messenger's saved profiles gives the contact card its nick and picture.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickWindow>
#include <QThread>

#include <deque>
#include <filesystem>

#include "app/areas.hpp"
#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/messenger/avatar.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/messenger/profile_net.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/sign/primitives.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/contacts_page.hpp"
#include "zavc/ui/edit_contact_dialog.hpp"
#include "zavc/ui/history_page.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/messenger_page.hpp"
#include "zavc/ui/new_contact_dialog.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
namespace lists = messenger::lists;
using console::testing::PtyProcess;
using namespace std::chrono_literals;

using window_test::pump_until;

// The messenger's saved card of `id` with its picture, as its profile
// fetch leaves them in the data folder.
// A small JPEG picture of one colour.
std::string picture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 64 * 64; ++i) rgba.insert(rgba.end(), {r, g, b, 0xff});
  auto jpeg = messenger::profiles::make_avatar(rgba, 64, 64);
  EXPECT_TRUE(jpeg) << jpeg.error().full();
  return jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
}

void seed_card(const fs::path& data, std::uint32_t id, const std::string& nick, const std::string& bytes) {
  fs::create_directories(data / "avatars");
  ASSERT_TRUE(core::write_file_atomic(messenger::profiles::avatar_path(data, id), bytes));
  messenger::profiles::Disk disk;
  // Fetched just now: no refresh replaces it during the test.
  const auto now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  disk.cards.push_back(
      {id, nick, "", "", false, hex::encode(sign::crypto::sha256(bytes)), static_cast<std::uint64_t>(now_ms.count())});
  auto text = messenger::profiles::encode_disk(disk);
  ASSERT_TRUE(text);
  ASSERT_TRUE(core::write_file_atomic(data / "profiles.json", *text));
}

lists::HistoryEntry seeded(std::string peer, std::string name, bool incoming, std::uint64_t at) {
  return {std::move(peer), std::move(name), "через сервер", "управление", at, 125, incoming};
}

class ContactsEndToEnd : public e2e::EndToEnd {
 protected:
  void TearDown() override {
    e2e::EndToEnd::TearDown();
    for (auto& n : nodes_) core::block_on(rt_.executor(), n.endpoint.close_and_wait());
    nodes_.clear();
    rt_.shutdown();
  }

  // A bare node on the server that saves a discoverable profile; its ID.
  std::uint32_t person_with_nick(const std::string& nick, const std::string& name, const std::string& avatar) {
    auto config = zavc::test::loopback_node(zavc::test::server_config(*server_));
    config.timings = zavc::test::fast_timings();
    auto node = core::block_on(rt_.executor(), net::client::start(std::move(config)));
    EXPECT_TRUE(node) << node.error().full();
    if (!node) return 0;
    nodes_.push_back(std::move(*node));
    auto& n = nodes_.back();
    EXPECT_TRUE(zavc::test::wait_until([&] { return n.client->server_session().has_value(); }, 30s));
    auto port = messenger::net_port(n);
    proto::ProfileSetRequest r;
    r.set_nick(nick);
    r.set_name(name);
    r.set_discoverable(true);
    r.set_avatar_op(proto::ProfileSetRequest::Replace);
    r.set_avatar(avatar);
    auto saved = core::block_on(rt_.executor(), messenger::social::profile_set(*port, std::move(r)));
    EXPECT_TRUE(saved && saved->status() == proto::ProfileSetResult::Ok) << (saved ? "" : saved.error().full());
    return n.my_id() ? n.my_id()->value() : 0;
  }

  void shot(const QString& name) {
    QCoreApplication::processEvents();
    ui::test::save_shot(name, app_->window().window().grabWindow());
  }

  core::Runtime rt_{2};
  std::deque<net::NetNode> nodes_;
};

TEST_F(ContactsEndToEnd, FindAddRenameDeleteAndTheHistory) {
  const fs::path host_home = dir_.path() / "host";
  const fs::path home = dir_.path() / "me";
  const fs::path data = home / ".local/share/Zavlink";
  fs::create_directories(host_home);
  fs::create_directories(data);

  // Three sessions before this run: two to this computer, one from it.
  lists::ListFiles files(data);
  files.add_history(seeded("111222333", "111 222 333 · Бухгалтерия", true, 1000));
  files.add_history(seeded("10.0.0.5:7844", "10.0.0.5:7844", false, 2000));
  files.add_history(seeded("111222333", "111 222 333 · Бухгалтерия", true, 3000));

  // A console host that lets everyone in, for the new session; reached by
  // its ID through the server, it needs no IP listener and no fixed port.
  const std::string host_id = start_console_host(host_home);
  ASSERT_FALSE(host_id.empty());
  PtyProcess& host = *host_;

  // The directory has B's new picture; the messenger saved an older one.
  // The search fetches B's card again, so the found row and then the
  // contact card show the new picture, never the old file under the new name.
  const std::uint32_t bee = person_with_nick("beatrice", "Беатриса", picture(0x20, 0x40, 0xe0));
  ASSERT_NE(bee, 0u);
  const std::string bee_id = sign::device_id::fmt(bee);
  const std::string bee_shown = messenger::profiles::format_id(bee);
  seed_card(data, bee, "beatrice", picture(0xe0, 0x20, 0x20));

  window_test::use_program_home(home, "me", *server_);
  ui::LoopScope loop;
  ASSERT_EQ(window_test::start_program(app_, {1220, 900}), "");
  ui::MainWindow& w = app_->window();
  QQuickWindow& qw = w.window();
  // The directory search is the messenger's: it runs once its engine is up.
  ASSERT_TRUE(pump_until([&] { return w.messenger()->messenger_online(); }, 60s));

  // "@beat" in the page's search: the directory's row, then a click on "В контакты".
  ui::ContactsPageFacade& page = *w.contacts();
  w.select_page(ui::states::Page::Contacts);
  page.set_contacts_search_text(QStringLiteral("@beat"));
  Q_EMIT page.people_search_changed(page.contacts_search_text());
  ASSERT_TRUE(pump_until([&] { return page.people().size() == 1 && page.people_search_status().isEmpty(); }, 30s))
      << page.people_search_status().toStdString();
  EXPECT_EQ(page.people().rows()[0].target.toStdString(), bee_shown);
  EXPECT_EQ(page.people().rows()[0].name, "Беатриса");
  EXPECT_EQ(page.people().rows()[0].subtitle.toStdString(), "@beatrice · " + bee_shown);
  // The found row's picture, fetched from the directory.
  ASSERT_TRUE(pump_until([&] { return page.people().size() == 1 && page.people().rows()[0].has_photo; }, 30s));
  const QColor found_colour = page.people().rows()[0].photo.pixelColor(32, 32);
  EXPECT_GT(found_colour.blue(), found_colour.red()) << "the directory's picture, not the saved one";
  shot(QStringLiteral("contacts_e2e_found"));
  // A click on the row's "В контакты".
  qw.raise();
  qw.requestActivate();
  QQuickItem* add = window_test::shown_item(qw.contentItem(), QStringLiteral("add_button"), 10s);
  ASSERT_NE(add, nullptr);
  window_test::click_item(qw, add);
  ASSERT_TRUE(pump_until([&] { return page.contacts_count() == 1; }, 10s));
  // A contact is no found person any more.
  EXPECT_TRUE(pump_until([&] { return page.people().size() == 0; }, 20s));
  EXPECT_EQ(lists::load_book(data).size(), 1u);
  page.set_contacts_search_text({});
  Q_EMIT page.people_search_changed({});
  ASSERT_EQ(page.contacts().size(), 1);
  EXPECT_EQ(page.contacts().rows()[0].name, "Беатриса");
  EXPECT_EQ(page.people_search_status(), "");
  // The messenger's card, fetched again by the search: nick and the new
  // picture on the contact's card.
  auto card_is_new = [&] {
    const auto& rows = page.contacts().rows();
    if (rows.empty() || !rows[0].has_photo) return false;
    const QColor c = rows[0].photo.pixelColor(32, 32);
    return c.blue() > c.red();
  };
  ASSERT_TRUE(pump_until(card_is_new, 30s));
  EXPECT_EQ(page.contacts().rows()[0].nick, "@beatrice");
  shot(QStringLiteral("contacts_e2e_card_with_photo"));

  // "Новый контакт" with the same ID spaced: still one line, the new name.
  w.open_add_contact_dialog({}, {});
  ui::NewContactDialogFacade& dialog = *w.new_contact_dialog();
  std::string spaced = bee_id;
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  Q_EMIT dialog.add_contact(QString::fromStdString(spaced), QStringLiteral("Беа"));
  // The book's writer saves it off the UI thread; the dialog closes then.
  EXPECT_TRUE(pump_until([&] { return !w.add_contact_dialog_open(); }, 10s))
      << dialog.add_contact_error_text().toStdString();
  auto book = lists::load_book(data);
  ASSERT_EQ(book.size(), 1u);
  EXPECT_EQ(book[0].target, bee_id);
  EXPECT_EQ(book[0].name, "Беа");

  // Rename and delete through the card's editor.
  w.open_contact_card(page.contact_record(0));
  ASSERT_TRUE(w.edit_contact_dialog_open());
  Q_EMIT w.edit_contact_dialog()->edit_contact(page.contacts().rows()[0].target, QStringLiteral("Беатриса Б."));
  ASSERT_TRUE(pump_until([&] { return page.contacts().rows()[0].name == "Беатриса Б."; }, 10s));
  EXPECT_EQ(lists::load_book(data)[0].name, "Беатриса Б.");
  shot(QStringLiteral("contacts_e2e_card"));
  w.remove_contact(page.contacts().rows()[0].target);
  ASSERT_TRUE(pump_until([&] { return page.contacts_count() == 0; }, 10s));
  EXPECT_TRUE(lists::load_book(data).empty());
  ASSERT_EQ(lists::load_book_deleted(data).size(), 1u);
  EXPECT_EQ(lists::load_book_deleted(data)[0].target, bee_id);
  EXPECT_EQ(page.contacts_count(), 0);

  // The seeded history: rows, counters, "Исходящие".
  ui::HistoryPageFacade& history = *w.history();
  w.select_page(ui::states::Page::History);
  ASSERT_TRUE(pump_until([&] { return history.rows().size() == 3; }, 20s)) << history.rows().size();
  EXPECT_EQ(history.history_count_incoming(), 2);
  EXPECT_EQ(history.history_count_outgoing(), 1);
  EXPECT_EQ(history.rows().rows()[0].peer_name, "Бухгалтерия");
  history.set_history_filter(ui::HistoryFilter::Outgoing);
  Q_EMIT history.history_filter_changed();
  ASSERT_TRUE(pump_until([&] { return history.rows().size() == 1; }, 20s));
  EXPECT_EQ(history.rows().rows()[0].target, "10.0.0.5:7844");
  shot(QStringLiteral("contacts_e2e_history"));

  // A card's "Подключиться" path to the host; its session shows at once.
  Q_EMIT w.connect_typed_id(QString::fromStdString(host_id));
  ASSERT_TRUE(pump_until([&] { return w.connect_phase() != ui::ConnectPhase::Idle; }, 10s));
  ASSERT_TRUE(pump_until([&] { return w.connect_phase() != ui::ConnectPhase::Connecting; }, 60s))
      << w.connect_status_text().toStdString();
  ASSERT_EQ(w.connect_phase(), ui::ConnectPhase::Connected) << w.connect_error_text().toStdString();
  w.disconnect_session();
  ASSERT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 20s));
  // No page switch: the recorded session refreshes the history itself.
  ASSERT_TRUE(pump_until([&] { return history.rows().size() == 2; }, 20s)) << history.rows().size();
  EXPECT_EQ(history.history_count_outgoing(), 2);
  EXPECT_EQ(lists::normalize_target(history.rows().rows()[0].target.toStdString()), host_id);

  window_test::drop_program(app_);
  host.end_input();
  EXPECT_TRUE(host.wait_interrupt_handled(10s)) << host.output();
  host.signal(SIGINT);
  EXPECT_EQ(host.wait_exit(15s), 0);
}

}  // namespace
}  // namespace zavc::gui
