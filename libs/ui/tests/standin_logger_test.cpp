// The stand-in logger of window actions no controller handles: which signals
// it takes, what it logs when one is raised, and what it reports.
#include "zavc/ui/standin_logger.hpp"

#include <gtest/gtest.h>

#include "zavc/core/log_setup.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::test {
namespace {

TEST(StandinLogger, TakesEveryUnhandledActionOfTheWindowAndItsPagesOnly) {
  ensure_gui();
  auto main = MainWindow::create_detached();
  QObject::connect(main.get(), &MainWindow::page_selected, [] {});
  QObject::connect(main->settings(), &SettingsPageFacade::network_setting_toggled, [] {});

  QStringList logged = log_unconnected_actions(*main);
  for (const char* taken : {"MainWindowFacade.copy_device_id", "MainWindowFacade.recent_card_chosen",
                            "SettingsPageFacade.presence_visibility_changed", "SettingsPageFacade.check_updates",
                            "UpdateDialogFacade.start_update", "NewContactDialogFacade.add_contact",
                            "MessengerPageFacade.send_voice_message", "AccountPageFacade.account_sign_in"}) {
    EXPECT_TRUE(logged.contains(taken)) << taken;
  }
  for (const char* left : {"MainWindowFacade.page_selected", "SettingsPageFacade.network_setting_toggled",
                           // property notifications are no actions
                           "MainWindowFacade.current_page_changed", "SettingsPageFacade.presence_visibility_updated",
                           "MainWindowFacade.connect_card_parts_changed", "ContactsPageFacade.contacts_count_changed",
                           // nor are QObject's own
                           "MainWindowFacade.destroyed"}) {
    EXPECT_FALSE(logged.contains(left)) << left;
  }
  EXPECT_EQ(standin_actions(*main), logged);
  EXPECT_EQ(logged.removeDuplicates(), 0);
  EXPECT_TRUE(log_unconnected_actions(*main).isEmpty()) << "a second pass finds every action taken";

  // A raised stand-in says which action of which window is missing.
  std::string log_text;
  log::install_for_tests(*log::Filter::parse("info"), false, &log_text);
  Q_EMIT main->settings()->check_updates();
  Q_EMIT main->new_contact_dialog()->add_contact("482 913 053", "Мама");
  log::uninstall_for_tests();
  EXPECT_NE(log_text.find("действие окна ещё не подключено: check_updates"), std::string::npos) << log_text;
  EXPECT_NE(log_text.find("SettingsPageFacade"), std::string::npos) << log_text;
  EXPECT_NE(log_text.find("действие окна ещё не подключено: add_contact"), std::string::npos) << log_text;
}

TEST(StandinLogger, CallStateActions) {
  ensure_gui();
  UiState state(nullptr);
  QObject::connect(&state, &UiState::hang_up, [] {});
  const QStringList logged = log_unconnected_actions(state);
  EXPECT_EQ(logged.size(), 16);
  EXPECT_TRUE(logged.contains("UiState.stage_pointer_moved"));
  EXPECT_FALSE(logged.contains("UiState.hang_up"));
}

}  // namespace
}  // namespace zavc::ui::test
