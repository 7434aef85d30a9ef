// The trusted-devices page over its facade: one card per device, the
// two-step removal, a card's confirmation closing when it is given another
// device, the empty note, the guide's two arrangements, the switch, and the
// page's screenshots.
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>

#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

TrustedDeviceItem device(QChar key, QString name, QString id, bool control = false, bool clipboard = false,
                         bool files = false) {
  return {std::move(id), QString(64, key), QStringLiteral("подключалось вчера"), std::move(name), control, clipboard,
          files};
}

class TrustedPageTest : public UiTest {
 protected:
  void show_page(int width = 900) {
    main_ = MainWindow::create_detached();
    check_model(main_->trusted()->trusted_rows());
    host(QStringLiteral("property MainWindowFacade main\n"
                        "TrustedDevicesPage { objectName: \"page\"; width: parent.width; main: window_root.main }"),
         width, 700, {{QStringLiteral("main"), QVariant::fromValue(static_cast<QObject*>(main_.get()))}});
    settle();
  }
  TrustedDeviceModel& rows() { return main_->trusted()->trusted_rows(); }
  QList<QQuickItem*> cards() {
    QList<QQuickItem*> out;
    for (QQuickItem* c : item(QStringLiteral("trusted_list"))->childItems()) {
      if (c->property("key_hex").isValid()) out << c;
    }
    return out;
  }
  QQuickItem* part(QQuickItem* card, const char* name) { return child(card, QString::fromLatin1(name)); }
  // Clicks once the card's layout has placed the item inside the window (a
  // button that has just appeared may not have its place yet: a frame is
  // drawn first, which polishes the layouts).
  void click_placed(QQuickItem* it) {
    ASSERT_NE(it, nullptr);
    (void)grab();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          settle();
          const QPointF at = it->mapToScene(QPointF(it->width(), it->height()));
          return it->isVisible() && it->width() > 0 && at.x() <= qwindow().width() && at.y() <= qwindow().height();
        },
        5000));
    click(it);
  }

  std::shared_ptr<MainWindow> main_;
};

}  // namespace

TEST_F(TrustedPageTest, RemovalTakesTwoClicksAndRaisesTheCardsKeyOnce) {
  show_page();
  rows().set_rows_by_key({device('a', "Ноутбук", "482 913 053", true, false, true), device('b', "Дом", "")},
                         &TrustedDeviceItem::key_hex);
  settle();
  ASSERT_EQ(cards().size(), 2);
  QSignalSpy removed(main_->trusted(), &TrustedDevicesPageFacade::remove_trust);
  QQuickItem* first = cards()[0];

  click_placed(part(first, "remove_trust_button"));
  settle();
  EXPECT_TRUE(first->property("confirming").toBool());
  EXPECT_FALSE(cards()[1]->property("confirming").toBool());
  click_placed(part(first, "cancel_remove_button"));
  settle();
  EXPECT_FALSE(first->property("confirming").toBool());
  EXPECT_EQ(removed.count(), 0);

  click_placed(part(first, "remove_trust_button"));
  settle();
  click_placed(part(first, "confirm_remove_button"));
  settle();
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][0].toString(), QString(64, 'a'));
  EXPECT_FALSE(first->property("confirming").toBool());
}

// The list reorders when a device connects: an open confirmation must not
// end up acting on the device that took its card's place.
TEST_F(TrustedPageTest, AConfirmationClosesWhenItsCardGetsAnotherDevice) {
  show_page();
  rows().set_rows({device('a', "Ноутбук", ""), device('b', "Дом", "")});
  settle();
  QQuickItem* first = cards()[0];
  click_placed(part(first, "remove_trust_button"));
  settle();
  ASSERT_TRUE(first->property("confirming").toBool());
  rows().set_rows({device('b', "Дом", ""), device('a', "Ноутбук", "")});  // paired by place
  settle();
  EXPECT_EQ(first->property("key_hex").toString(), QString(64, 'b'));
  EXPECT_FALSE(first->property("confirming").toBool());

  // Another field of the same device changing keeps it open.
  click_placed(part(first, "remove_trust_button"));
  settle();
  auto changed = device('b', "Дом", "");
  changed.activity_text = QStringLiteral("подключалось только что");
  rows().set_row(0, changed);
  settle();
  EXPECT_TRUE(first->property("confirming").toBool());
}

TEST_F(TrustedPageTest, EmptyNoteAndCountFollowTheList) {
  show_page();
  auto note = [&] { return item("trusted_empty")->property("item").value<QQuickItem*>(); };
  ASSERT_NE(note(), nullptr);
  EXPECT_EQ(note()->property("text").toString(),
            "Доверенных устройств нет. Каждое подключение нужно будет подтверждать.");
  EXPECT_EQ(item("trusted_count")->property("text").toString(), "0");
  rows().set_rows({device('a', "Ноутбук", ""), device('b', "Дом", "")});
  settle();
  EXPECT_EQ(note(), nullptr);
  EXPECT_EQ(item("trusted_count")->property("text").toString(), "2");
  rows().set_rows({});
  settle();
  EXPECT_NE(note(), nullptr);
}

// Side by side from 700 px (the steps share one line), stacked below.
TEST_F(TrustedPageTest, StepsSideBySideFrom700) {
  for (const auto& [width, wide] : {std::pair{700, true}, std::pair{699, false}}) {
    SCOPED_TRACE(width);
    show_page(width);
    QQuickItem* guide = item("steps_guide");
    EXPECT_NE(find(wide ? "steps_wide" : "steps_narrow"), nullptr);
    EXPECT_EQ(find(wide ? "steps_narrow" : "steps_wide"), nullptr);
    QQuickItem* one = child(guide, "step_1");
    QQuickItem* two = child(guide, "step_2");
    ASSERT_TRUE(one && two);
    if (wide) {
      EXPECT_EQ(one->y(), two->y());
      EXPECT_GT(two->x(), one->x() + one->width());
    } else {
      EXPECT_EQ(one->x(), two->x());
      EXPECT_GE(two->y(), one->y() + one->height() + 12);
    }
    drop_window();
  }
}

// A short name keeps its whole width beside the ID and the activity; a long
// one gives way and the line stays inside the card.
TEST_F(TrustedPageTest, AShortNameIsNeverElided) {
  show_page();
  rows().set_rows({device('a', "Ноутбук Иры", "482 913 053"),
                   device('b', QString("Очень длинное имя устройства ").repeated(6), "111 222 333")});
  settle();
  QQuickItem* short_name = part(cards()[0], "device_name");
  EXPECT_GE(short_name->width(), short_name->implicitWidth());
  QQuickItem* long_name = part(cards()[1], "device_name");
  EXPECT_LT(long_name->width(), long_name->implicitWidth());
  QQuickItem* activity = part(cards()[0], "device_activity");
  EXPECT_GT(activity->width(), 0);
  const QPointF end = activity->mapToItem(cards()[0], QPointF(activity->width(), 0));
  EXPECT_LE(end.x(), cards()[0]->width());
}

// The activity's separator follows a name or an ID; a row with neither
// does not start with it.
TEST_F(TrustedPageTest, TheActivitySeparatorOnlyAfterANameOrAnId) {
  show_page();
  rows().set_rows({device('a', "Ноутбук", ""), device('b', "", "482 913 053"), device('c', "", "")});
  settle();
  const QString texts[] = {"· подключалось вчера", "· подключалось вчера", "подключалось вчера"};
  for (int i = 0; i < 3; ++i) {
    QQuickItem* activity = part(cards()[i], "device_activity");
    EXPECT_EQ(activity->property("text").toString(), texts[i]) << i;
    EXPECT_EQ(part(cards()[i], "device_name")->isVisible(), i == 0) << i;
    // With nothing before it, the activity starts where the name would.
    if (i == 2) {
      EXPECT_EQ(activity->x(), 0);
    }
  }
}

// The warning follows the last card at the page's spacing, also after the
// empty note was shown and dropped.
TEST_F(TrustedPageTest, TheWarningFollowsTheLastCardWithoutABand) {
  show_page();
  const auto gap = [&] {
    QQuickItem* warning = item(QStringLiteral("fraud_warning"));
    QQuickItem* last = cards().back();
    return warning->mapToScene({0, 0}).y() - last->mapToScene({0, last->height()}).y();
  };
  for (int n : {1, 2}) {
    std::vector<TrustedDeviceItem> list{device('a', "Ноутбук Иры", "482 913 053", true)};
    if (n == 2) list.push_back(device('b', "Дом", ""));
    rows().set_rows_by_key(list, &TrustedDeviceItem::key_hex);
    settle();
    (void)grab();
    ASSERT_EQ(cards().size(), n);
    EXPECT_EQ(gap(), item(QStringLiteral("page"))->property("spacing").toReal()) << n;
    if (n == 1) save_shot("trusted_page_one_device", grab());
  }
}

TEST_F(TrustedPageTest, TheSwitchWritesThenRaisesItsSetting) {
  show_page();
  QSignalSpy toggled(main_->trusted(), &TrustedDevicesPageFacade::trusted_setting_toggled);
  click(child(item("allow_trusted_switch"), "area"));
  settle();
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_FALSE(toggled[0][0].toBool());
  EXPECT_FALSE(main_->trusted()->allow_trusted());
  main_->trusted()->set_allow_trusted(true);  // set from outside: the switch follows, nothing raised
  settle();
  EXPECT_TRUE(item("allow_trusted_switch")->property("checked").toBool());
  EXPECT_EQ(toggled.count(), 1);
}

// Hidden while unavailable (always, on this system); when shown, each row
// revokes its own grant at once and the switch raises its new state.
TEST_F(TrustedPageTest, AdminModeCardOnlyWhenAvailable) {
  show_page();
  EXPECT_EQ(item("admin_mode_part")->property("item").value<QQuickItem*>(), nullptr);
  main_->trusted()->admin_always_rows().set_rows({{QString(64, 'c'), "Дом"}, {QString(64, 'd'), ""}});
  main_->trusted()->set_admin_mode_available(true);
  settle();
  auto* card = item("admin_mode_part")->property("item").value<QQuickItem*>();
  ASSERT_NE(card, nullptr);
  QSignalSpy revoked(main_->trusted(), &TrustedDevicesPageFacade::revoke_admin_always);
  QSignalSpy toggled(main_->trusted(), &TrustedDevicesPageFacade::admin_mode_toggled);
  QList<QQuickItem*> buttons;  // repeated rows: walked in the visual tree
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
    if (at->objectName() == QStringLiteral("revoke_button")) buttons << at;
    for (QQuickItem* c : at->childItems()) walk(c);
  };
  walk(card);
  ASSERT_EQ(buttons.size(), 2);
  std::sort(buttons.begin(), buttons.end(), [&](QQuickItem* a, QQuickItem* b) {
    return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
  });
  click_placed(buttons[1]);
  ASSERT_EQ(revoked.count(), 1);
  EXPECT_EQ(revoked[0][0].toString(), QString(64, 'd'));
  QQuickItem* hint = child(child(card, "admin_mode_switch"), "hint");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->property("text").toString().startsWith("Выключен. Чтобы управлять экраном входа"));
  click_placed(child(child(card, "admin_mode_switch"), "area"));
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_TRUE(toggled[0][0].toBool());
  EXPECT_TRUE(card->property("admin_mode_enabled").toBool());
  // On, it says that everything goes into the audit log; waiting wins over on.
  const QString on = hint->property("text").toString();
  EXPECT_TRUE(on.startsWith("Включён. С того устройства можно попросить режим администратора")) << on.toStdString();
  EXPECT_TRUE(on.endsWith("(кроме устройств ниже). Всё записывается в журнал admin-audit.log.")) << on.toStdString();
  main_->trusted()->set_admin_mode_waiting(true);
  settle();
  EXPECT_EQ(hint->property("text").toString(), "Подождите: Windows спросит разрешение (UAC)…");
}

TEST_F(TrustedPageTest, Screenshots) {
  show_page();
  const QImage empty = grab();
  rows().set_rows({device('a', "Ноутбук Иры", "482 913 053", true, true, true), device('b', "", "", false),
                   device('c', QString("Очень длинное имя устройства ").repeated(4), "111 222 333", true)});
  settle();
  const QImage listed = grab();
  click_placed(part(cards()[0], "remove_trust_button"));
  settle();
  save_shot("trusted_page", montage({{"пусто", empty}, {"список", listed}, {"подтверждение", grab()}}));
}
