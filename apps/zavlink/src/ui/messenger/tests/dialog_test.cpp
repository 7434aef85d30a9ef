// The new-chat dialog's QML with its facade: texts and buttons by mode and
// count, the group-name field, the list's height, and what clicks raise.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "zavc/ui/main_window.hpp"
#include "zavc/ui/messenger_page.hpp"
#include "zavc/ui/new_chat_dialog.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::test {
namespace {

// Loads the new-chat dialog and the messenger page from QML onto a detached facade, with no
// controller behind them. Tests set the facade's rows and properties by hand, settle so that
// bindings and layout catch up, and then look at items found by object name. In the other
// direction, clicks and keys go into the window and are read back as facade signals. The last
// states are saved as pictures as well. Candidate rows derive their ID from a one-digit number,
// and that ID is both the model key and part of the row's object name.
ChatCandidateRow candidate(int n, bool selected = false) {
  static const char* names[] = {"Анна Петрова", "Борис", "Вера Котова", "Глеб", "Дина", "Егор", "Жанна"};
  ChatCandidateRow r;
  r.id_text = QStringLiteral("111 111 11%1").arg(n);
  r.name = QString::fromUtf8(names[n % 7]);
  r.letter = r.name.left(1);
  r.subtitle = r.id_text + (n == 1 ? QStringLiteral(" · @boris") : QString());
  r.hue = n;
  r.selected = selected;
  return r;
}

class NewChatDialogTest : public UiTest {
 protected:
  // The QML is hosted first, with its main property still unset, because the facade needs the
  // window to attach to. Only then is main assigned, and the settle lets the bindings follow.
  void show(int width = 900, int height = 720) {
    main_ = MainWindow::create_detached();
    check_model(dialog().candidate_rows());
    host(R"(property MainWindowFacade main
            NewChatDialog { objectName: "dialog"; main: window_root.main; anchors.fill: parent })",
         width, height);
    main_->attach(&qwindow(), &window().ui_state());
    qwindow().setProperty("main", QVariant::fromValue(main_.get()));
    settle();
  }
  NewChatDialogFacade& dialog() { return *main_->new_chat_dialog(); }
  // The first `ticked` rows are selected. The count is set separately, since no controller is
  // there to keep it in step with the rows.
  void rows(int n, int ticked = 0) {
    std::vector<ChatCandidateRow> out;
    for (int i = 0; i < n; ++i) out.push_back(candidate(i, i < ticked));
    dialog().candidate_rows().set_rows_by_key(std::move(out), &ChatCandidateRow::id_text);
    dialog().set_new_chat_selected_count(ticked);
    settle();
  }
  // A part that can't be found reads as inactive, so a false result doesn't tell a missing item
  // from one that is switched off.
  bool active(const QString& name) {
    QObject* o = find(name);
    return o && o->property("active").toBool();
  }
  QString text_of(const QString& name) {
    QObject* o = find(name);
    return o ? o->property("text").toString() : QString();
  }

  std::shared_ptr<MainWindow> main_;
};

TEST_F(NewChatDialogTest, ButtonAndNameFieldFollowTheCountAndTheMode) {
  show();
  EXPECT_EQ(text_of("dialog_title"), "Новый чат");
  EXPECT_EQ(text_of("empty_text"), "В контактах пока никого. Введите ник или ID.");
  QQuickItem* send = item("send_button");
  ASSERT_TRUE(send);
  // The number on the group button is the ticked people plus oneself: two ticked give "(3)". One
  // ticked person makes a direct chat, which has no name field. When a group's members are edited
  // the name field always shows, but saving still needs a tick. The cases run on one dialog, so
  // the fourth also checks the way back from a group to a single person.
  struct Case {
    bool edits;
    int ticked;
    const char* label;
    bool enabled;
    bool name_field;
  } cases[] = {
      {false, 0, "Написать", false, false},         {false, 1, "Написать", true, false},
      {false, 2, "Создать группу (3)", true, true}, {false, 1, "Написать", true, false},
      {true, 0, "Сохранить", false, true},          {true, 2, "Сохранить", true, true},
  };
  for (const auto& c : cases) {
    dialog().set_new_chat_edits_group(c.edits);
    rows(3, c.ticked);
    EXPECT_EQ(send->property("label").toString(), c.label) << c.edits << c.ticked;
    EXPECT_EQ(send->property("active").toBool(), c.enabled) << c.edits << c.ticked;
    EXPECT_DOUBLE_EQ(send->opacity(), c.enabled ? 1.0 : 0.45) << c.edits << c.ticked;
    EXPECT_EQ(active("group_name_part"), c.name_field) << c.edits << c.ticked;
    EXPECT_EQ(text_of("dialog_title"), c.edits ? "Участники группы" : "Новый чат");
  }
}

TEST_F(NewChatDialogTest, ListHeightScrollBarAndClicks) {
  show();
  QSignalSpy ticks(&dialog(), &NewChatDialogFacade::chat_selected);
  QSignalSpy sends(&dialog(), &NewChatDialogFacade::new_chat_send);
  QSignalSpy closes(&dialog(), &NewChatDialogFacade::close_new_chat);
  QSignalSpy edits(&dialog(), &NewChatDialogFacade::write_to_id);
  QQuickItem* list = item("candidate_list");
  ASSERT_TRUE(list);
  // The height is 58 per row plus 8, held between 120 and 300. Three rows give 182 and five give
  // 298. One row would give 66 and is raised to 120; six would give 356, so the list stops at 300
  // and the scroll bar appears.
  struct Case {
    int rows;
    double height;
    bool bar;
  } cases[] = {{1, 120, false}, {3, 182, false}, {5, 298, false}, {6, 300, true}};
  for (const auto& c : cases) {
    rows(c.rows);
    // The column lays its rows out on a later frame.
    for (int i = 0; i < 100 && active("scroll_bar_part") != c.bar; ++i) settle();
    EXPECT_DOUBLE_EQ(list->height(), c.height) << c.rows;
    QQuickItem* view = item("candidate_view");
    ASSERT_TRUE(view);
    EXPECT_EQ(active("scroll_bar_part"), c.bar) << c.rows << " content " << view->property("contentHeight").toDouble();
    EXPECT_FALSE(active("empty_part")) << c.rows;
  }

  // A disabled button raises nothing; a row's click hands back its ID.
  click(item("send_button"));
  EXPECT_EQ(sends.size(), 0);
  click(item("candidate_111 111 111"));
  ASSERT_EQ(ticks.size(), 1);
  EXPECT_EQ(ticks[0][0].toString(), "111 111 111");
  // One ticked row enables the button, and the same click now raises the signal once.
  rows(6, 1);
  click(item("send_button"));
  EXPECT_EQ(sends.size(), 1);

  // Typing reports every edit; the error line shows under the body.
  click(item("search_field"));
  // The key code is the same for every character; the field goes by the event's text. Three
  // characters make three reports, the last with the whole "@an".
  for (const QChar c : QStringLiteral("@an"))
    QTest::sendKeyEvent(QTest::Click, &qwindow(), Qt::Key_A, QString(c), Qt::NoModifier);
  ASSERT_EQ(edits.size(), 3);
  EXPECT_EQ(edits.last()[0].toString(), "@an");
  EXPECT_EQ(dialog().new_chat_search_text(), "@an");
  dialog().set_new_chat_text("нужен ID этого устройства");
  settle();
  EXPECT_TRUE(active("error_part"));

  click(item("cancel_button"));
  click(item("close_button"));
  // The cancel and close buttons raise the same signal, once each.
  EXPECT_EQ(closes.size(), 2);
}

TEST_F(NewChatDialogTest, Screenshots) {
  show();
  // One ticked row shows the direct-chat look; two ticked rows below bring the group look with its
  // name field.
  rows(4, 1);
  save_shot("new_chat_dialog", grab());
  rows(7, 2);
  dialog().set_new_chat_group_name("Отдел продаж");
  settle();
  save_shot("new_chat_dialog_group", grab());
  dialog().set_new_chat_edits_group(true);
  rows(3, 3);
  save_shot("new_chat_dialog_members", grab());
  // With no rows, a running search replaces the hint about empty contacts.
  rows(0);
  dialog().set_new_chat_search_text("zz");
  dialog().set_new_chat_searching(true);
  settle();
  EXPECT_EQ(text_of("empty_text"), "Ищу…");
}

// The messenger page in the states the stranger and voice actions bring:
// the stranger's request bar, a recording, a voice message playing.
class ChatStatesShots : public UiTest {
 protected:
  // Outlives the window: the page reads it until the window goes.
  std::shared_ptr<MainWindow> main_;
};

TEST_F(ChatStatesShots, RequestBarRecordingAndPlaying) {
  main_ = MainWindow::create_detached();
  auto& main = main_;
  host(R"(property MainWindowFacade main
          MessengerPage { objectName: "page"; main: window_root.main; anchors.fill: parent })",
       1100, 720);
  main->attach(&qwindow(), &window().ui_state());
  qwindow().setProperty("main", QVariant::fromValue(main.get()));
  MessengerPageFacade& page = *main->messenger();
  page.set_messenger_online(true);
  ChatListRow row;
  row.chat_id = "p:482913053";
  row.title = "482 913 053";
  row.letter = "4";
  row.preview = "Здравствуйте, купите";
  row.time = "12:40";
  row.request = true;
  page.chat_rows().set_rows_by_key(std::vector<ChatListRow>{row}, &ChatListRow::chat_id);
  page.set_chat_title("482 913 053");
  page.set_chat_initials("4");
  page.set_chat_subtitle("профиль не заполнен");
  // The request mark on the list row and this flag are set separately; the stranger's bar is
  // checked after both.
  page.set_chat_is_request(true);
  page.set_open_chat_id("p:482913053");
  MessageItem in;
  in.id = "m1";
  in.text = "Здравствуйте, купите";
  in.time_text = "12:40";
  page.message_rows().set_rows_by_key(std::vector<MessageItem>{in}, &MessageItem::id);
  settle();
  EXPECT_TRUE(find("stranger_bar_part") && find("stranger_bar_part")->property("active").toBool());
  save_shot("messenger_stranger_bar", grab());

  // Taking the flag back turns the same open chat into an ordinary one for the voice states.
  page.set_chat_is_request(false);
  page.set_chat_title("Анна Петрова");
  page.set_chat_initials("А");
  MessageItem own;
  own.id = "m2";
  own.outgoing = true;
  own.voice = true;
  own.voice_length = "0:02";
  own.time_text = "12:41";
  own.status = 2;
  // Copied from the own message, then turned to the other side. The ID has to change too, because
  // the rows are keyed by it.
  MessageItem peer = own;
  peer.id = "m3";
  peer.outgoing = false;
  peer.voice_length = "0:05";
  page.message_rows().set_rows_by_key(std::vector<MessageItem>{in, own, peer}, &MessageItem::id);
  page.set_recording_voice(true);
  page.set_voice_recording_time_text("0:07");
  settle();
  save_shot("messenger_recording", grab());

  page.set_recording_voice(false);
  // Names the peer's message, so the playing state belongs to that row and not to the own voice
  // message above it.
  page.set_voice_playing_message("m3");
  page.set_voice_play_position(0.4);
  settle();
  save_shot("messenger_voice_playing", grab());
}

}  // namespace
}  // namespace zavc::ui::test
