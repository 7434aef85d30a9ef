// The history page's binding on a detached main window: a session another
// computer had here is written as an incoming entry when the host says it
// ended, and the page's incoming filter lists it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "area/host_updates.hpp"
#include "area/testing/fakes.hpp"
#include "model/address_book.hpp"
#include "model/session_history.hpp"
#include "ui/contacts/history_binding.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/history_page.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::contacts {
namespace {

namespace lists = messenger::lists;

TEST(HistoryBindingTest, AnEndedIncomingSessionIsWrittenAndListedAsIncoming) {
  ui::test::ensure_gui();
  ui::LoopScope loop;
  zavc::test::TempDir dir;
  core::Runtime pool(1);
  auto window = ui::MainWindow::create_detached();
  auto history = model::SessionHistory::on_pool(dir.path(), pool.executor());
  auto updates = area::HostUpdates::create([](std::function<void()> fn) {
    fn();
    return true;
  });
  auto services = std::make_shared<area::testing::ManualServices>();
  services->at_once = true;
  services->manual_clock.set_wall(core::WallTime(std::chrono::seconds(1'700'000'100)));
  HistoryDeps d;
  d.data_dir = dir.path();
  d.services = services;
  d.history = history;
  d.book = model::AddressBook::on_pool(dir.path(), pool.executor());
  d.host_updates = updates;
  auto binding = HistoryBinding::attach(window, std::move(d));
  HistoryPageFacade& page = *window->history();
  page.set_history_filter(HistoryFilter::Incoming);

  host::event::SessionEnded ended;
  ended.id = "482-913-053";
  ended.who = "482-913-053 · Ноутбук";
  ended.via = "через сервер";
  ended.rights = "управление, буфер обмена";
  ended.ended_unix = 1'700'000'000;
  ended.seconds = 95;
  updates->deliver_event(host::HostEvent(ended));
  // Other events of the host write nothing.
  updates->deliver_event(host::HostEvent(host::event::CallStateChanged{}));

  ASSERT_TRUE(QTest::qWaitFor([&] { return page.rows().size() == 1; }, 10'000)) << "the page did not follow";
  const HistoryRowData row = page.rows().rows().at(0);
  EXPECT_TRUE(row.incoming);
  EXPECT_EQ(row.peer_name, "Ноутбук");
  EXPECT_EQ(row.peer_id, "482 913 053");
  EXPECT_EQ(row.duration, "1 мин");
  EXPECT_TRUE(row.had_control);
  EXPECT_TRUE(row.had_clipboard);
  EXPECT_EQ(page.history_count_incoming(), 1);
  EXPECT_EQ(page.history_count_outgoing(), 0);
  const auto stored = lists::load_history(dir.path());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], (lists::HistoryEntry{"482-913-053", "482-913-053 · Ноутбук", "через сервер",
                                            "управление, буфер обмена", 1'700'000'000, 95, true}));
}

}  // namespace
}  // namespace zavc::ui::contacts
