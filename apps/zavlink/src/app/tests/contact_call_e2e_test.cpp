// "Позвонить" on a contact card and in a chat of the windowed program,
// in-process, with the home page left on remote control: a console host
// that answers calls by itself is called, not controlled.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "app/areas.hpp"
#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "gui/run.hpp"
#include "zavc/ui/contacts_page.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/messenger_page.hpp"
#include "zavc/ui/new_contact_dialog.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::gui {
namespace {

using namespace std::chrono_literals;

using window_test::pump_until;

// A console host that answers calls by itself, reached by its ID through
// the server, and this process as the windowed caller.
class ContactCallEndToEnd : public e2e::EndToEnd {
 protected:
  void SetUp() override {
    e2e::EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host_id_ = start_console_host(home("host"), {.env = {{"ZAVC_AUTO_CALL", "1"}}});
    ASSERT_FALSE(host_id_.empty());
    ASSERT_EQ(start_program(home("caller"), "caller", {1280, 900}), "");
  }

  // Waits for the call to connect, then hangs up with the call view's button.
  void connect_and_hang_up() {
    ui::MainWindow& w = app_->window();
    ui::UiState& call = w.ui_state();
    const bool connected = pump_until(
        [&] { return call.call_phase() == ui::CallPhase::InCall && call.link_status() == "Связь установлена"; }, 90s);
    EXPECT_TRUE(connected) << "phase " << static_cast<int>(call.call_phase()) << " " << call.link_status().toStdString()
                           << " " << w.connect_error_text().toStdString() << "\n"
                           << host_->output();
    if (!connected) return;
    const std::size_t host_from = host_->size();
    QQuickItem* hang_up = window_test::shown_item(w.window().contentItem(), "end_button", 30s, [](QQuickItem* i) {
      return i->property("label").toString() == QStringLiteral("Завершить");
    });
    ASSERT_NE(hang_up, nullptr);
    window_test::click_item(w.window(), hang_up);
    EXPECT_TRUE(host_->wait_for_text("Сессия завершена", 30s, host_from)) << host_->output().substr(host_from);
  }

  std::string host_id_;
};

TEST_F(ContactCallEndToEnd, CallOnAContactCardRingsTheHost) {
  ui::MainWindow& w = app_->window();
  ui::UiState& call = w.ui_state();
  ASSERT_EQ(w.connect_purpose(), ui::ConnectPurpose::Control);

  Q_EMIT w.new_contact_dialog()->add_contact(QString::fromStdString(host_id_), QStringLiteral("Хост"));
  ASSERT_TRUE(pump_until([&] { return w.contacts()->contacts().size() == 1; }, 10s));
  w.select_page(ui::Page::Contacts);
  QQuickItem* cards = window_test::shown_item(w.window().contentItem(), QStringLiteral("contact_cards"), 10s);
  ASSERT_NE(cards, nullptr);
  QQuickItem* button = window_test::shown_item(cards, QStringLiteral("call_button"), 10s);
  ASSERT_NE(button, nullptr);
  // A click while the page still moves into place can miss; one that
  // lands places the call at once.
  ASSERT_TRUE(pump_until(
      [&] {
        if (call.call_phase() == ui::CallPhase::None) window_test::click_item(w.window(), button);
        return call.call_phase() != ui::CallPhase::None;
      },
      10s))
      << "no call was started";
  EXPECT_EQ(w.current_page(), ui::Page::Home);
  // Only the purpose picker's tiles choose its purpose: the next connection
  // is still for control.
  EXPECT_EQ(w.connect_purpose(), ui::ConnectPurpose::Control);
  EXPECT_FALSE(w.purpose_call());
  connect_and_hang_up();
}

// "Позвонить" in a chat's header rings the host; while it rings, the line
// under its name says it is online, from the server's presence.
TEST_F(ContactCallEndToEnd, ACallFromAChatShowsThePresenceLineWhileRinging) {
  ui::MainWindow& w = app_->window();
  ui::UiState& call = w.ui_state();
  bool line_while_ringing = false;
  // The ringing line as drawn: the call's status, green while the callee is online.
  const auto look = [&] {
    if (call.call_phase() != ui::CallPhase::Calling || call.peer_status_text() != QStringLiteral("в сети") ||
        !call.peer_online())
      return;
    QQuickItem* line = window_test::shown_item(w.window().contentItem(), QStringLiteral("status_line"), 0s);
    if (line && line->property("text").toString().startsWith(QStringLiteral("Звоним "))) line_while_ringing = true;
  };
  // Looks while the case runs, not in the fixture's teardown.
  QObject watching;
  QObject::connect(&call, &ui::UiState::peer_status_text_changed, &watching, look);
  QObject::connect(&call, &ui::UiState::peer_online_changed, &watching, look);
  QObject::connect(&call, &ui::UiState::call_phase_changed, &watching, look);

  Q_EMIT w.open_chat_with(QString::fromStdString(host_id_));
  w.select_page(ui::Page::Messenger);
  ui::MessengerPageFacade* page = w.messenger();
  ASSERT_TRUE(pump_until([&] { return page->chat_peer_online(); }, 60s)) << "the chat never saw the host online";
  QQuickItem* button = window_test::shown_item(w.window().contentItem(), QStringLiteral("call_action"), 10s);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(pump_until(
      [&] {
        if (call.call_phase() == ui::CallPhase::None) window_test::click_item(w.window(), button);
        return call.call_phase() != ui::CallPhase::None;
      },
      10s))
      << "no call was started";
  look();
  connect_and_hang_up();
  EXPECT_TRUE(line_while_ringing) << "the ringing line never showed the call's status in green";
}

}  // namespace
}  // namespace zavc::gui
