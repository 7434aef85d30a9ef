// The trusted-devices page over its facade: one card per device, the
// two-step removal, a card's confirmation closing when it is given another
// device, and the page's screenshots.
#include <QSignalSpy>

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

  std::shared_ptr<MainWindow> main_;
};

}  // namespace

TEST_F(TrustedPageTest, RemovalTakesTwoClicksAndRaisesTheCardsKeyOnce) {
  show_page();
  rows().set_rows_by_key({device('a', "Ноутбук", "482-913-053", true, false, true), device('b', "Дом", "")},
                         &TrustedDeviceItem::key_hex);
  settle();
  ASSERT_EQ(cards().size(), 2);
  QSignalSpy removed(main_->trusted(), &TrustedDevicesPageFacade::remove_trust);
  QQuickItem* first = cards()[0];

  click(part(first, "remove_trust_button"));
  settle();
  EXPECT_TRUE(first->property("confirming").toBool());
  EXPECT_FALSE(cards()[1]->property("confirming").toBool());
  click(part(first, "cancel_remove_button"));
  settle();
  EXPECT_FALSE(first->property("confirming").toBool());
  EXPECT_EQ(removed.count(), 0);

  click(part(first, "remove_trust_button"));
  settle();
  click(part(first, "confirm_remove_button"));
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
  click(part(first, "remove_trust_button"));
  settle();
  ASSERT_TRUE(first->property("confirming").toBool());
  rows().set_rows({device('b', "Дом", ""), device('a', "Ноутбук", "")});  // paired by place
  settle();
  EXPECT_EQ(first->property("key_hex").toString(), QString(64, 'b'));
  EXPECT_FALSE(first->property("confirming").toBool());

  // Another field of the same device changing keeps it open.
  click(part(first, "remove_trust_button"));
  settle();
  auto changed = device('b', "Дом", "");
  changed.activity_text = QStringLiteral("подключалось только что");
  rows().set_row(0, changed);
  settle();
  EXPECT_TRUE(first->property("confirming").toBool());
}

TEST_F(TrustedPageTest, Screenshots) {
  show_page();
  const QImage empty = grab();
  rows().set_rows({device('a', "Ноутбук Иры", "482-913-053", true, true, true), device('b', "", "", false),
                   device('c', QString("Очень длинное имя устройства ").repeated(4), "111-222-333", true)});
  settle();
  const QImage listed = grab();
  click(part(cards()[0], "remove_trust_button"));
  settle();
  save_shot("trusted_page", montage({{"пусто", empty}, {"список", listed}, {"подтверждение", grab()}}));
}
