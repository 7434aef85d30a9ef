// The settings page over a detached facade: what each switch writes and
// raises, the parts that exist by state, the displays' strip and column,
// and screenshots of the page with the notice, the overlay and 4 displays.
#include <QSignalSpy>

#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::test {
namespace {

class SettingsPageTest : public UiTest {
 protected:
  void show(int height = 2000) {
    main_ = MainWindow::create_detached();
    host(QStringLiteral("property MainWindowFacade main\n"
                        "SettingsPage { objectName: \"page\"; main: window_root.main; width: 760 }"),
         800, height, {{QStringLiteral("main"), QVariant::fromValue(main_.get())}});
    main_->attach(&qwindow(), &window().ui_state());
    settle();
  }
  SettingsPageFacade& page() { return *main_->settings(); }
  static bool active(QObject* loader) { return loader && loader->property("active").toBool(); }
  QQuickItem* area_of(const QString& name) { return child(find(name), "area"); }

  std::shared_ptr<MainWindow> main_;
};

TEST_F(SettingsPageTest, SwitchesWriteThenRaise) {
  show();
  QSignalSpy network(&page(), &SettingsPageFacade::network_setting_toggled);
  QSignalSpy app(&page(), &SettingsPageFacade::app_setting_toggled);
  QSignalSpy labels(&page(), &SettingsPageFacade::call_labels_toggled);
  QSignalSpy presence(&page(), &SettingsPageFacade::presence_visibility_changed);

  bool ip_when_raised = false;
  QObject::connect(&page(), &SettingsPageFacade::network_setting_toggled,
                   [&] { ip_when_raised = page().ip_access_enabled(); });
  click(area_of("ip_switch"));
  EXPECT_EQ(network.count(), 1);
  EXPECT_TRUE(ip_when_raised);

  page().set_app_sections_visible(true);
  settle();
  click(area_of("hide_on_close_switch"));
  EXPECT_EQ(app.count(), 1);
  EXPECT_FALSE(page().hide_on_close());

  click(area_of("call_labels_switch"));
  EXPECT_EQ(labels.count(), 1);
  EXPECT_TRUE(window().ui_state().call_button_labels());

  // The choice is marked at once, before any controller answers.
  click(child(find("presence_1"), "area"));
  EXPECT_EQ(presence.count(), 1);
  EXPECT_EQ(page().presence_visibility(), PresenceVisibility::Contacts);
  EXPECT_TRUE(find("presence_1")->property("chosen").toBool());
  EXPECT_TRUE(find("presence_explanation")->property("text").toString().startsWith("Видят только люди"));
}

TEST_F(SettingsPageTest, PartsByState) {
  show();
  const struct {
    bool restart, sections, overlay;
  } cases[] = {{false, false, true}, {true, true, true}, {false, true, false}};
  for (const auto& c : cases) {
    page().set_network_restart_needed(c.restart);
    page().set_app_sections_visible(c.sections);
    page().set_call_overlay_enabled(c.overlay);
    settle();
    EXPECT_EQ(active(find("restart_notice_part")), c.restart);
    EXPECT_EQ(active(find("program_section_part")), c.sections);
    EXPECT_EQ(active(find("overlay_section_part")), c.sections);
    EXPECT_EQ(active(find("overlay_placement_part")), c.sections && c.overlay);
    EXPECT_EQ(active(find("overlay_always_part")), c.sections && c.overlay);
  }
}

TEST_F(SettingsPageTest, OverlayPlacementAndDisplays) {
  show();
  page().set_app_sections_visible(true);
  page().set_monitor_names({"Основной", "Слева", "Справа"});
  settle();
  QSignalSpy changed(&page(), &SettingsPageFacade::overlay_setting_changed);
  auto* strip = item("monitor_choices");
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->property("columns").toInt(), 3);
  page().set_monitor_names({"Основной", "Слева", "Справа", "Сверху"});
  settle();
  EXPECT_EQ(strip->property("columns").toInt(), 1);

  click(child(find("monitor_2"), "area"));
  click(child(find("corner_3"), "area"));
  EXPECT_EQ(page().overlay_monitor(), 2);
  EXPECT_EQ(page().overlay_corner(), 3);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_TRUE(find("corner_3")->property("chosen").toBool());
}

TEST_F(SettingsPageTest, Screenshots) {
  show(2300);
  page().set_app_sections_visible(true);
  page().set_network_restart_needed(true);
  page().set_ip_access_enabled(true);
  page().set_monitor_names({"Основной", "DP-1", "HDMI-1", "HDMI-2"});
  page().set_overlay_monitor(1);
  page().set_overlay_corner(1);
  main_->update_dialog()->set_update_state(UpdateState::Available);
  main_->update_dialog()->set_update_status_text("Доступна версия 0.31");
  settle();
  save_shot("settings_page", grab());
  EXPECT_TRUE(texts_not_plain().isEmpty()) << texts_not_plain().join(", ").toStdString();
}

}  // namespace
}  // namespace zavc::ui::test
