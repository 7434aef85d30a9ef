#include <gtest/gtest.h>

#include "zavc/platform/tray.hpp"

using namespace zavc::mac_tray;
using Kind = MenuItem::Kind;

namespace {

TEST(TrayMenu, EmptyListGivesOnlyTheFixedItems) {
  auto m = menu_model({});
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], (MenuItem{Kind::Action, "Открыть Zavlink", "open", true}));
  EXPECT_EQ(m[1].kind, Kind::Separator);
  EXPECT_EQ(m[2], (MenuItem{Kind::Action, "Выйти из Zavlink", "quit", true}));
}

TEST(TrayMenu, HeadingsActionsAndSeparators) {
  auto m = menu_model({{"Этот компьютер смотрят", 0},
                       {"    Отключить от этого компьютера", 12},
                       {"", 0},
                       {"Звонок", 0},
                       {"    Завершить звонок и отключить", 7}});
  ASSERT_EQ(m.size(), 9u);
  EXPECT_EQ(m[0].kind, Kind::Heading);
  EXPECT_FALSE(m[0].enabled);
  EXPECT_EQ(m[0].text, "Этот компьютер смотрят");
  EXPECT_EQ(m[1], (MenuItem{Kind::Action, "    Отключить от этого компьютера", "i12", true}));
  EXPECT_EQ(m[2].kind, Kind::Separator);
  EXPECT_EQ(m[3].kind, Kind::Heading);
  EXPECT_EQ(m[4].id, "i7");
  EXPECT_EQ(m[5].kind, Kind::Separator);  // closes the list
  EXPECT_EQ(m[6].id, "open");
  EXPECT_EQ(m[7].kind, Kind::Separator);
  EXPECT_EQ(m[8].id, "quit");
  // Heading ids never look like an action's.
  for (const auto& i : m) {
    if (i.kind != Kind::Heading) continue;
    EXPECT_NE(i.id, "open");
    EXPECT_NE(i.id, "quit");
    EXPECT_NE(i.id.rfind('i', 0), 0u) << i.id;
    EXPECT_NE(i.id, m[0].id == i.id ? m[3].id : m[0].id);
  }
}

TEST(TrayMenu, PublishedEntriesAndCallbacksSetOnce) {
  set_menu_entries({{"a", 1}});
  EXPECT_EQ(menu_entries(), (std::vector<TrayMenuEntry>{{"a", 1}}));
  set_menu_entries({});
  EXPECT_TRUE(menu_entries().empty());

  // Before the callbacks exist a reopen does nothing and still answers false.
  EXPECT_FALSE(callbacks_set());
  EXPECT_FALSE(on_dock_reopen());
  int opened = 0, second = 0;
  EXPECT_TRUE(set_callbacks({[&] { ++opened; }, {}, {}}));
  EXPECT_FALSE(set_callbacks({[&] { ++second; }, {}, {}}));
  EXPECT_FALSE(on_dock_reopen());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(second, 0);
}

}  // namespace
