// The stand-in logger of window actions no controller handles: which signals
// it takes, what it logs when one is raised, and what it reports.
#include "zavc/ui/standin_logger.hpp"

#include <gtest/gtest.h>

#include <QMetaMethod>

#include "zavc/core/log_setup.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/session_window.hpp"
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

using StandinLoggerUnderQml = UiTest;

// Under its window, QML's bindings on a facade's many properties mark its
// signals as listened to in a mask of 64, so a signal past the 64th shares
// a mark with a bound property's notifier. Every callback of the session
// window (129 properties) that nothing handles is still taken; the one the
// window's own QML listens to is not.
TEST_F(StandinLoggerUnderQml, AnUnhandledActionPastTheSixtyFourthSignalIsTaken) {
  SessionWindowFacade facade;
  ChatMessageModel chat;
  facade.set_chat_messages(&chat);
  auto shown = show_window(QStringLiteral("SessionWindow"), QStringLiteral("win"), &facade);
  ASSERT_NE(shown, nullptr);
  const QMetaObject* meta = facade.metaObject();
  ASSERT_GT(meta->methodCount() - meta->methodOffset(), 64) << "the case needs signals past the mask";

  const QStringList taken = log_unconnected_actions(facade);
  for (const char* action :
       {"disconnect", "fullscreen_requested", "pointer_moved", "screen_share_clicked", "mic_toggled", "choose_quality",
        "pick_files", "cancel_transfer", "send_chat_message", "toggle_screen_window"}) {
    SCOPED_TRACE(action);
    int index = -1;
    for (int i = 0; i < meta->methodCount() && index < 0; ++i) {
      if (meta->method(i).name() == action) index = i;
    }
    EXPECT_GE(index, 64) << "past the mask";
    EXPECT_TRUE(taken.contains(QStringLiteral("SessionWindowFacade.") + QString::fromLatin1(action)));
  }
  EXPECT_FALSE(taken.contains(QStringLiteral("SessionWindowFacade.add_to_call_popup_opened")))
      << "the window's QML listens to it";
  shown.reset();
  settle();
}

}  // namespace
}  // namespace zavc::ui::test
