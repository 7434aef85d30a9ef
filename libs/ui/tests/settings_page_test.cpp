// The settings page over a detached facade: what each switch writes and
// raises, the parts that exist by state, the displays' strip and column,
// and screenshots of the page with the notice, the overlay and 4 displays.
#include <QSignalSpy>

#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::test {
namespace {

// Fixture that hosts the page at 760 wide in an 800 wide window over a real `MainWindow` with no
// controller behind it. Each test calls `show()` first, drives the page by clicks or facade
// setters, calls `settle()`, and then reads facade values, signal counts or QML properties. Since
// nobody answers the signals, a value that changes after a click was written by the page itself.
class SettingsPageTest : public UiTest {
 protected:
  // The order is fixed: the facade must exist before `host()` hands its pointer to the QML, and
  // `attach()` needs the window that `host()` made.
  void show(int height = 2000) {
    main_ = MainWindow::create_detached();
    host(QStringLiteral("property MainWindowFacade main\n"
                        "SettingsPage { objectName: \"page\"; main: window_root.main; width: 760 }"),
         800, height, {{QStringLiteral("main"), QVariant::fromValue(main_.get())}});
    // Shares the test window's `ui_state()`, which is why a test can read the call labels choice
    // from there and not from the page's facade.
    main_->attach(&qwindow(), &window().ui_state());
    settle();
  }
  SettingsPageFacade& page() { return *main_->settings(); }
  // A null loader counts as inactive, so a part nested inside another part that is not loaded can
  // be asked about without a crash.
  static bool active(QObject* loader) { return loader && loader->property("active").toBool(); }
  QQuickItem* area_of(const QString& name) { return child(find(name), "area"); }

  // The owner of the facade; the QML gets only the raw pointer, so this must be held for as long
  // as the page is in use.
  std::shared_ptr<MainWindow> main_;
};

TEST_F(SettingsPageTest, SwitchesWriteThenRaise) {
  show();
  // The spies count each signal separately, so a switch that raised the wrong one would leave its
  // own count at 0.
  QSignalSpy network(&page(), &SettingsPageFacade::network_setting_toggled);
  QSignalSpy app(&page(), &SettingsPageFacade::app_setting_toggled);
  QSignalSpy labels(&page(), &SettingsPageFacade::call_labels_toggled);
  QSignalSpy presence(&page(), &SettingsPageFacade::presence_visibility_changed);

  bool ip_when_raised = false;
  // The lambda runs while the signal is being raised and reads the facade at that moment. It sees
  // true only if the switch wrote the value first; with the order reversed, a listener that reads
  // the facade would act on the old value.
  QObject::connect(&page(), &SettingsPageFacade::network_setting_toggled,
                   [&] { ip_when_raised = page().ip_access_enabled(); });
  click(area_of("ip_switch"));
  EXPECT_EQ(network.count(), 1);
  EXPECT_TRUE(ip_when_raised);

  // The program section's rows exist only while this is on, so it must be set and settled before
  // `hide_on_close_switch` is looked up.
  page().set_app_sections_visible(true);
  settle();
  click(area_of("hide_on_close_switch"));
  EXPECT_EQ(app.count(), 1);
  // The switch starts on, so one click turns it off.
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

// A switch whose change the controller puts back (its save failed) shows
// the value put back, also after the user flipped it.
TEST_F(SettingsPageTest, ASwitchFollowsAValuePutBackAfterItsFlip) {
  show();
  page().set_app_sections_visible(true);
  settle();
  // Pairs the row's object name with the facade property it shows. The property is given by name
  // so that one loop can read and write all five through Qt's meta-object system.
  struct Case {
    const char* row;
    const char* property;
  } cases[] = {{"lan_switch", "lan_discovery_enabled"},
               {"ip_switch", "ip_access_enabled"},
               {"launch_at_login_switch", "launch_at_login"},
               {"hide_on_close_switch", "hide_on_close"},
               {"overlay_switch", "call_overlay_enabled"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    QQuickItem* row = qobject_cast<QQuickItem*>(find(c.row));
    ASSERT_NE(row, nullptr);
    const bool before = row->property("checked").toBool();
    click(child(row, "area"));
    // Checks that the click reached the facade; otherwise putting the old value back would change
    // nothing and the last check would pass for no reason.
    ASSERT_EQ(page().property(c.property).toBool(), !before);
    // `setProperty` returns false for a name the class does not declare, so a misspelt entry in
    // the table stops the test here.
    ASSERT_TRUE(page().setProperty(c.property, before));
    settle();
    // A click that assigned `checked` directly would destroy its QML binding, and the row would
    // keep the flipped value from then on.
    EXPECT_EQ(row->property("checked").toBool(), before);
  }
}

TEST_F(SettingsPageTest, PartsByState) {
  show();
  const struct {
    bool restart, sections, overlay;
  } cases[] = {{false, false, true}, {true, true, true}, {false, true, false}};
  // One page passes through all the cases, so parts must also unload again. The first case leaves
  // the overlay on with the sections hidden: its placement must be absent even so, as it needs
  // both flags.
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

// A part that went leaves no room behind: the overlay's card holds only its
// switch once the overlay is off, and the network card drops the restart
// notice's line once it goes.
TEST_F(SettingsPageTest, APartThatWentLeavesNoRoom) {
  show();
  page().set_app_sections_visible(true);
  settle();
  QQuickItem* overlay_row = item("overlay_switch");
  QQuickItem* notice = item("restart_notice_part");
  ASSERT_TRUE(overlay_row && notice);
  // The cards are reached by climbing two levels from a known child, so an extra wrapper around
  // the row or the notice in the QML would make these point at another item.
  QQuickItem* overlay_card = overlay_row->parentItem()->parentItem();
  QQuickItem* network = notice->parentItem()->parentItem();
  // Taken before the notice is asked for, as the height the card must return to exactly.
  const qreal network_alone = network->height();
  EXPECT_GT(overlay_card->height(), overlay_row->height() + 200) << "the placement shows while the overlay is on";

  page().set_network_restart_needed(true);
  page().set_call_overlay_enabled(false);
  settle();
  EXPECT_GT(network->height(), network_alone);
  // Exact equality: any spacing or padding kept for the missing parts would show up as a
  // difference.
  EXPECT_EQ(overlay_card->height(), overlay_row->height());
  page().set_network_restart_needed(false);
  settle();
  EXPECT_EQ(network->height(), network_alone);
  advance(500);  // the switch's knob and colour at rest
  save_shot("settings_overlay_off", grab(item("overlay_section_part")));
}

TEST_F(SettingsPageTest, OverlayPlacementAndDisplays) {
  show();
  page().set_app_sections_visible(true);
  settle();
  QSignalSpy changed(&page(), &SettingsPageFacade::overlay_setting_changed);
  QSignalSpy preview(&page(), &SettingsPageFacade::show_overlay_preview);

  // Up to three displays stand in a row, from four in a column; never both.
  const struct {
    QStringList names;
    bool column;
  } lists[] = {{{}, false},
               {{"Основной", "Монитор 1 · 1920×1080", "Монитор 2 · 2560×1440"}, false},
               {{"Основной", "Монитор 1 · 1920×1080", "Монитор 2 · 2560×1440", "Монитор 3 · 1280×1024"}, true},
               {{"Основной"}, false}};
  // The lists run 0, 3, 4, 1 on the same page, so the switch to the column and the way back to the
  // row are both covered. An empty list still counts as a row.
  for (const auto& l : lists) {
    SCOPED_TRACE(l.names.size());
    page().set_monitor_names(l.names);
    settle();
    EXPECT_EQ(active(find("monitor_strip_part")), !l.column);
    EXPECT_EQ(active(find("monitor_column_part")), l.column);
    // The one gone takes no room above the corners.
    auto* gone = qobject_cast<QQuickItem*>(find(l.column ? "monitor_strip_part" : "monitor_column_part"));
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(!gone->isVisible() || gone->height() == 0);
    if (l.column) {
      // n buttons of 40 with gaps of 6 between them take 46n - 6: for 4 names, 184 - 6 = 178.
      EXPECT_NEAR(find("monitor_column_part")->property("height").toReal(), l.names.size() * 46 - 6, 0.5);
    }
    for (int i = 0; i < l.names.size(); ++i) {
      QQuickItem* button = item(QStringLiteral("monitor_%1").arg(i));
      ASSERT_NE(button, nullptr);
      // Never narrower than its label plus 28, so no label is cut.
      EXPECT_GE(button->width(), child(button, "label")->property("implicitWidth").toReal() + 28 - 0.5);
    }
  }

  // The loop ended with a single name, so the list is filled again before `monitor_2`, the third
  // entry, can be clicked.
  page().set_monitor_names({"Основной", "Монитор 1 · 1920×1080", "Монитор 2 · 2560×1440", "Монитор 3 · 1280×1024"});
  settle();
  click(child(find("monitor_2"), "area"));
  click(child(find("corner_3"), "area"));
  EXPECT_EQ(page().overlay_monitor(), 2);
  EXPECT_EQ(page().overlay_corner(), 3);
  // One signal for each click. The counts further down also show that facade setters do not raise
  // it: after `set_overlay_monitor(9)` and one step the count is 3, and after
  // `set_overlay_x_text("250")` and another step it is 4.
  EXPECT_EQ(changed.count(), 2);
  EXPECT_TRUE(find("corner_3")->property("chosen").toBool());
  EXPECT_TRUE(find("monitor_2")->property("chosen").toBool());
  // A selection past the list marks nothing.
  page().set_overlay_monitor(9);
  settle();
  EXPECT_FALSE(find("monitor_2")->property("chosen").toBool());

  // The steppers and the facade's texts follow each other both ways, also
  // after a step wrote the stepper's own text.
  click(child(find("overlay_x_stepper"), "increase_area"));
  EXPECT_EQ(page().overlay_x_text(), "17");
  EXPECT_EQ(changed.count(), 3);
  // Written from the facade after the stepper changed its own text, so a binding lost in that step
  // would leave 17 on show.
  page().set_overlay_x_text("250");
  settle();
  EXPECT_EQ(find("overlay_x_stepper")->property("text").toString(), "250");
  click(child(find("overlay_y_stepper"), "decrease_area"));
  EXPECT_EQ(page().overlay_y_text(), "15");
  EXPECT_EQ(changed.count(), 4);

  click(child(find("preview_button"), "area"));
  EXPECT_EQ(preview.count(), 1);
  // Asking for the preview is not a change of settings, so the count stays put.
  EXPECT_EQ(changed.count(), 4);
}

// The miniature: 0.12 of the screen's pixels, 6 in from the frame and 12
// more above the dock strip, following the texts as typed and never
// clamped.
TEST_F(SettingsPageTest, OverlayMiniaturePlace) {
  show();
  page().set_app_sections_visible(true);
  // Odd corners are on the right and corners from 2 up at the bottom, which also places 4 and 5.
  // Offsets run inwards from the corner: for corner 3 with 100 and 50, x = 210 - 12 = 198 and y =
  // 119.5 - 6 = 113.5. Text that is empty or not a number counts as 0, surrounding spaces are
  // ignored, and 4000 gives 6 + 480 = 486, with no clamping.
  const struct {
    int corner;
    const char* x_text;
    const char* y_text;
    double x, y;
  } cases[] = {
      {0, "0", "0", 6, 6},           {1, "0", "0", 210, 6},        {2, "0", "0", 6, 119.5},   {3, "0", "0", 210, 119.5},
      {0, "100", "50", 18, 12},      {3, "100", "50", 198, 113.5}, {0, "4000", "0", 486, 6},  {1, "abc", "", 210, 6},
      {2, "", "abc", 6, 119.5},      {0, "-100", "-50", -6, 0},    {5, "0", "0", 210, 119.5}, {4, "0", "0", 6, 119.5},
      {1, " 25 ", "12.5", 207, 7.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.corner) + " '" + c.x_text + "' '" + c.y_text + "'");
    page().set_overlay_corner(c.corner);
    page().set_overlay_x_text(QString::fromUtf8(c.x_text));
    page().set_overlay_y_text(QString::fromUtf8(c.y_text));
    settle();
    QQuickItem* mini = item("miniature");
    ASSERT_NE(mini, nullptr);
    // The tolerance is this tight because the place is not rounded to whole pixels: 12.5 must give
    // 6 + 1.5 = 7.5.
    EXPECT_NEAR(mini->x(), c.x, 1e-9);
    EXPECT_NEAR(mini->y(), c.y, 1e-9);
    // A corner out of 0…3 marks no button.
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(find(QStringLiteral("corner_%1").arg(k))->property("chosen").toBool(), k == c.corner) << k;
    }
  }
}

TEST_F(SettingsPageTest, UpdateControlsByState) {
  show();
  UpdateDialogFacade& update = *main_->update_dialog();
  update.set_update_version("0.31");
  // These controls are found in every state and differ by `visible`, unlike the loaded parts, so
  // `find` is expected to succeed even for a hidden one.
  auto shown = [&](const char* name) { return find(QString::fromUtf8(name))->property("visible").toBool(); };
  const struct {
    UpdateState state;
    bool checkable;
    const char* visible;  // the one control shown, or ""
  } cases[] = {
      {UpdateState::None, true, "update_check_button"},         {UpdateState::Checking, true, "update_check_button"},
      {UpdateState::UpToDate, true, "update_check_button"},     {UpdateState::None, false, ""},
      {UpdateState::Available, true, "update_start_button"},    {UpdateState::Failed, true, "update_retry_button"},
      {UpdateState::Downloading, true, "update_progress_bar"},  {UpdateState::Installing, false, "update_progress_bar"},
      {UpdateState::KeptPrevious, true, "update_check_button"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    update.set_update_state(c.state);
    page().set_update_check_enabled(c.checkable);
    settle();
    for (const char* name :
         {"update_check_button", "update_start_button", "update_retry_button", "update_progress_bar"}) {
      // The `string_view` makes this compare characters, not pointers. An empty `visible` equals
      // none of the names, so all four must be hidden.
      EXPECT_EQ(shown(name), std::string_view(name) == c.visible) << name;
    }
  }
  // The last case shows the check button, so this reads the caption of a hidden one; the text
  // follows the version whether or not it is on show.
  EXPECT_EQ(child(find("update_start_button"), "caption")->property("text").toString(), "Обновить до 0.31");

  QSignalSpy check(&page(), &SettingsPageFacade::check_updates);
  QSignalSpy start(&update, &UpdateDialogFacade::start_update);
  page().set_update_check_enabled(true);
  update.set_update_state(UpdateState::Checking);
  settle();
  EXPECT_EQ(child(find("update_check_button"), "caption")->property("text").toString(), "Проверяю…");
  // While a check runs the button stays visible but a click raises nothing, so a second check
  // cannot be started on top of the first.
  click(child(find("update_check_button"), "touch"));
  EXPECT_EQ(check.count(), 0);
  update.set_update_state(UpdateState::UpToDate);
  settle();
  click(child(find("update_check_button"), "touch"));
  EXPECT_EQ(check.count(), 1);
  update.set_update_state(UpdateState::Failed);
  settle();
  click(child(find("update_retry_button"), "touch"));
  // Retrying raises the update dialog's `start_update`, not a signal of the page, so whoever
  // handles that signal handles the retry too.
  EXPECT_EQ(start.count(), 1);
}

TEST_F(SettingsPageTest, Screenshots) {
  // Taller than the default, as this shot has the restart notice and the column of four displays
  // open together.
  show(2300);
  page().set_app_sections_visible(true);
  page().set_network_restart_needed(true);
  page().set_ip_access_enabled(true);
  page().set_monitor_names({"Основной", "Монитор 1 · 1920×1080", "Монитор 2 · 2560×1440", "Монитор 3 · 1280×1024"});
  page().set_overlay_monitor(1);
  page().set_overlay_corner(1);
  main_->update_dialog()->set_update_state(UpdateState::Available);
  main_->update_dialog()->set_update_status_text("Доступна версия 0.31");
  settle();
  page().set_overlay_x_text("120");
  page().set_overlay_y_text("80");
  settle();
  save_shot("settings_page", grab());
  // On failure the message lists the offending texts by joining them.
  EXPECT_TRUE(texts_not_plain().isEmpty()) << texts_not_plain().join(", ").toStdString();

  // Three entries in a row, the overlay at the bottom left.
  page().set_monitor_names({"Основной", "Монитор 1 · 1920×1080", "Монитор 2 · 2560×1440"});
  // Index 2 is the last of the three entries, so the choice stays within the shortened list.
  page().set_overlay_monitor(2);
  page().set_overlay_corner(2);
  settle();
  QQuickItem* placement = item("overlay_placement");
  ASSERT_NE(placement, nullptr);
  save_shot("settings_overlay_placement_strip", grab(placement));
}

}  // namespace
}  // namespace zavc::ui::test
