// The messenger page's QML with a facade: which blocks show, what the rows
// and the header offer, what the composer raises; and screenshots of the
// page's states.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QFontMetricsF>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

#include "zavc/ui/main_window.hpp"
#include "zavc/ui/messenger_page.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::test {
namespace {

TEST(MessengerPageFacade, ChatListBlocksFollowRowsSearchAndSuggestions) {
  struct Case {
    int rows;
    bool search_empty;
    int suggestions;
    ChatListParts want;
  } cases[] = {
      {3, true, 2, {}},
      {3, false, 0, {}},
      {0, false, 2, {false, true, false}},
      {0, true, 0, {true, false, false}},
      {0, true, 3, {true, false, true}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chat_list_parts(c.rows, c.search_empty, c.suggestions), c.want) << c.rows << c.search_empty;
}

ChatListRow chat(const QString& id, const QString& title, const QString& preview, int unread = 0,
                 bool request = false) {
  ChatListRow r;
  r.chat_id = id;
  r.title = title;
  r.letter = title.left(1).toUpper();
  r.preview = preview;
  r.time = "12:40";
  r.hue = 3;
  r.unread = unread;
  r.request = request;
  r.group = id.startsWith("g:");
  return r;
}

MessageItem message(const QString& id, const QString& text, bool outgoing, int status = 1) {
  MessageItem m;
  m.id = id;
  m.text = text;
  m.time_text = "12:41";
  m.outgoing = outgoing;
  m.status = outgoing ? status : 0;
  return m;
}

// The first item of that name under `under`, by the item tree (list
// delegates have no object parent).
QQuickItem* item_under(QQuickItem* under, const QString& name) {
  if (!under) return nullptr;
  if (under->objectName() == name) return under;
  for (QQuickItem* c : under->childItems())
    if (QQuickItem* found = item_under(c, name)) return found;
  return nullptr;
}

// Types text into the focused item, one key per character.
void type(QWindow* window, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, window, Qt::Key_A, QString(c), Qt::NoModifier);
}

class MessengerPageTest : public UiTest {
 protected:
  // `place`: how the page sits in the window (filling it, or sized by the test).
  void show(int width = 1100, int height = 720, const QString& place = "anchors.fill: parent") {
    main_ = MainWindow::create_detached();
    check_model(page().chat_rows());
    check_model(page().message_rows());
    check_model(page().suggestion_rows());
    host(QStringLiteral(R"(property MainWindowFacade main
            MessengerPage { objectName: "page"; main: window_root.main; %1 })")
             .arg(place),
         width, height);
    main_->attach(&qwindow(), &window().ui_state());
    qwindow().setProperty("main", QVariant::fromValue(main_.get()));
    settle();
  }
  MessengerPageFacade& page() { return *main_->messenger(); }
  bool active(const QString& name) {
    QObject* o = find(name);
    return o && o->property("active").toBool();
  }
  // The list follows the rows' measures a frame later.
  void laid_out() {
    settle();
    advance(32);
    settle();
  }
  void open_direct() {
    page().set_chat_title("Анна Петрова");
    page().set_chat_initials("А");
    page().set_chat_subtitle("482 913 053");
    page().set_chat_status_text("в сети");
    page().set_chat_peer_online(true);
    page().set_chat_avatar_hue(4);
    page().set_open_chat_id("p:482913053");
    settle();
  }
  // The group "Дача" of three, this device not its owner.
  void open_group() {
    open_direct();
    page().set_chat_is_group(true);
    page().set_chat_title("Дача");
    page().set_chat_subtitle("3 участника: Вы, Анна Петрова, Борис");
    page().set_chat_status_text("");
    settle();
  }

  std::shared_ptr<MainWindow> main_;
};

TEST_F(MessengerPageTest, ChatListShowsItsBlocksAndRaisesItsChoices) {
  show();
  QSignalSpy opened(&page(), &MessengerPageFacade::open_conversation);
  QSignalSpy chats_with(main_.get(), &MainWindow::open_chat_with);
  QSignalSpy refreshes(&page(), &MessengerPageFacade::refresh_chats);
  EXPECT_TRUE(active("offline_banner_part"));
  EXPECT_TRUE(active("empty_state_part"));
  EXPECT_FALSE(active("suggestions_part"));
  EXPECT_TRUE(active("placeholder_part"));
  // A notice written while no chat is open shows on the placeholder.
  page().set_conversation_notice_text("Сообщения появятся, когда будет связь с сервером.");
  settle();
  EXPECT_TRUE(active("placeholder_notice_part"));
  save_shot("messenger_offline", grab());
  page().set_conversation_notice_text("");

  page().set_messenger_online(true);
  PersonResult p;
  p.letter = "Б";
  p.name = "Борис";
  p.id_text = "111 111 118";
  p.id = "111 111 118";
  p.status = "в сети";
  p.online = true;
  page().suggestion_rows().set_rows_by_key(std::vector<PersonResult>{p}, &PersonResult::id);
  settle();
  EXPECT_FALSE(active("offline_banner_part"));
  EXPECT_TRUE(active("suggestions_part"));
  save_shot("messenger_empty", grab());
  click(item("person_area"));
  ASSERT_EQ(chats_with.size(), 1);
  EXPECT_EQ(chats_with[0][0].toString(), "111 111 118");

  // Typing filters: the controller is asked, "Ничего не нашлось." shows.
  auto* input = item("chat_search")->findChild<QQuickItem*>("input");
  input->forceActiveFocus();
  type(&qwindow(), "zz");
  settle();
  EXPECT_EQ(page().chat_search_text(), "zz");
  EXPECT_EQ(refreshes.size(), 2);
  EXPECT_TRUE(active("search_empty_part"));
  EXPECT_FALSE(active("empty_state_part"));
  EXPECT_FALSE(active("suggestions_part"));
  page().set_chat_search_text("");

  page().chat_rows().set_rows_by_key(
      std::vector<ChatListRow>{chat("p:1", "Анна Петрова", "Вы: до встречи", 0),
                               chat("p:2", "Незнакомец", "Здравствуйте, это поддержка", 3, true),
                               chat("g:3", "Семья", "Борис: фото", 120)},
      &ChatListRow::chat_id);
  page().set_open_chat_id("p:1");
  settle();
  EXPECT_FALSE(active("empty_state_part"));
  EXPECT_FALSE(active("search_empty_part"));
  const auto rows = all_objects();
  std::vector<QQuickItem*> areas;
  for (QObject* o : rows)
    if (o->objectName() == "row_area") areas.push_back(qobject_cast<QQuickItem*>(o));
  ASSERT_EQ(areas.size(), 3U);
  click(areas[1]);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][0].toString(), "p:2");
  int requests = 0;
  for (QObject* o : all_objects())
    if (o->objectName() == "request_part" && o->property("active").toBool()) ++requests;
  EXPECT_EQ(requests, 1);
  // 120 unread reads "99+".
  QStringList badges;
  for (QObject* o : all_objects())
    if (o->objectName() == "unread_badge") badges << o->findChild<QObject*>()->property("text").toString();
  EXPECT_EQ(badges, (QStringList{"3", "99+"}));
}

TEST_F(MessengerPageTest, HeaderOffersTheActionsOfTheChatKind) {
  show();
  open_direct();
  struct Case {
    bool group, owned, left, request;
    QStringList want;
  } cases[] = {
      {false, false, false, false, {"call", "connect", "report", "block", "delete"}},
      {false, false, false, true, {"call", "connect", "delete"}},
      {true, true, false, false, {"members", "leave"}},
      {true, false, false, false, {"leave"}},
      {true, true, true, false, {"delete"}},
  };
  const QStringList all{"call", "connect", "members", "leave", "report", "block", "delete"};
  for (const auto& c : cases) {
    page().set_chat_is_group(c.group);
    page().set_chat_is_own_group(c.owned);
    page().set_chat_left(c.left);
    page().set_chat_is_request(c.request);
    settle();
    QStringList got;
    for (const auto& a : all)
      if (active(a + "_action")) got << a;
    EXPECT_EQ(got, c.want) << c.group << c.owned << c.left << c.request;
    EXPECT_EQ(active("stranger_bar_part"), c.request);
  }
}

// In a narrow window an offline peer's "был(а) …" gives way: the ID beside it
// stays whole.
TEST_F(MessengerPageTest, TheHeaderKeepsTheWholeIdBesideALongLastSeen) {
  show(900, 600);
  open_direct();
  page().set_chat_subtitle("652 782 053");
  page().set_chat_status_text("был(а) в сети 12 дн. назад, в 23:40");
  page().set_chat_peer_online(false);
  settle();
  EXPECT_FALSE(item("chat_subtitle")->property("truncated").toBool());
  EXPECT_TRUE(item("presence_text")->property("truncated").toBool()) << "the window is narrow enough to cut one";
  save_shot("messenger_header_offline", grab());
  page().set_chat_status_text("был(а) недавно");
  settle();
  EXPECT_FALSE(item("chat_subtitle")->property("truncated").toBool());
  EXPECT_FALSE(item("presence_text")->property("truncated").toBool());
}

// At the window's own size a short "был(а) …" beside a peer's nick and ID
// reads whole; where both cannot, the nick gives way before the ID and a
// short presence.
TEST_F(MessengerPageTest, TheHeaderReadsAShortLastSeenWhole) {
  struct Case {
    int width;
    QString subtitle, presence;
    bool presence_cut;
  } cases[] = {
      {960, "@katya_c · 482 913 053", "был(а) только что", false},
      {960, "@katya_c · 482 913 053", "был(а) 12 мин назад", false},
      {960, "482 913 053", "был(а) вчера в 23:40", false},
      {900, "@a_very_long_nickname · 482 913 053", "был(а) только что", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subtitle.toStdString() + " " + c.presence.toStdString());
    show(c.width, 600);
    open_direct();
    page().set_chat_subtitle(c.subtitle);
    page().set_chat_status_text(c.presence);
    page().set_chat_peer_online(false);
    settle();
    QQuickItem* presence = item("presence_text");
    QQuickItem* subtitle = item("chat_subtitle");
    ASSERT_TRUE(presence && subtitle);
    EXPECT_EQ(presence->property("truncated").toBool(), c.presence_cut);
    // The ID at the subtitle's end is always whole: a cut takes the nick
    // from the left.
    const QFontMetricsF metrics(subtitle->property("font").value<QFont>());
    EXPECT_GE(subtitle->width(), metrics.horizontalAdvance("482 913 053"));
    if (subtitle->property("truncated").toBool()) {
      EXPECT_EQ(subtitle->property("elide").toInt(), Qt::ElideLeft);
    }
    EXPECT_LE(presence->mapToScene({presence->width(), 0}).x(), subtitle->mapToScene({0, 0}).x());
    EXPECT_LE(subtitle->mapToScene({subtitle->width(), 0}).x(), item("chat_actions")->mapToScene({0, 0}).x());
    if (c.width == 960) save_shot(QStringLiteral("messenger_header_last_seen_%1").arg(&c - cases), grab());
    drop_window();
  }
}

// "Выйти из группы" asks first: "Отмена" and Escape leave nothing, "Выйти"
// leaves once.
TEST_F(MessengerPageTest, LeavingAGroupAsksFirst) {
  show();
  open_group();
  QSignalSpy left(&page(), &MessengerPageFacade::leave_group);
  QObject* menu = find("leave_menu");
  ASSERT_TRUE(menu);
  auto open_menu = [&] {
    click(item("leave_action"));
    settle();
    ASSERT_TRUE(menu->property("opened").toBool());
  };
  open_menu();
  EXPECT_EQ(left.size(), 0) << "the button only asks";
  EXPECT_EQ(item("leave_question")->property("text").toString(), "Выйти из группы «Дача»?");
  click(item("leave_cancel_entry"));
  settle();
  EXPECT_FALSE(menu->property("visible").toBool());
  open_menu();
  QTest::keyClick(&qwindow(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(menu->property("visible").toBool());
  EXPECT_EQ(left.size(), 0);
  open_menu();
  save_shot("messenger_leave_question", grab());
  click(item("leave_confirm_entry"));
  settle();
  EXPECT_EQ(left.size(), 1);
  EXPECT_FALSE(menu->property("visible").toBool());
}

// The same question from the keyboard: Tab reaches "Выйти из группы", Space
// asks with the keys on "Отмена", Tab goes between the two answers, and the
// keys come back to the button when the question closes. Only "Выйти" leaves.
TEST_F(MessengerPageTest, LeavingAGroupFromTheKeyboard) {
  show();
  open_group();
  QSignalSpy left(&page(), &MessengerPageFacade::leave_group);
  QObject* menu = find("leave_menu");
  ASSERT_TRUE(menu);
  // The named item around the keys: the header action or the question's entry.
  auto keys_on = [&]() -> std::string {
    for (QQuickItem* at = qwindow().activeFocusItem(); at; at = at->parentItem()) {
      const std::string name = at->objectName().toStdString();
      if (name.ends_with("_action") || name.ends_with("_entry")) return name;
    }
    return {};
  };
  auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(&qwindow(), k, m);
    settle();
  };
  child(item("chat_search"), "input")->forceActiveFocus();
  for (int i = 0; i < 20 && keys_on() != "leave_action"; ++i) key(Qt::Key_Tab);
  ASSERT_EQ(keys_on(), "leave_action") << "the header's actions are stops of the Tab order";

  key(Qt::Key_Space);
  ASSERT_TRUE(menu->property("opened").toBool());
  EXPECT_EQ(keys_on(), "leave_cancel_entry") << "the way back first";
  save_shot("messenger_leave_question_keys", grab());
  key(Qt::Key_Tab);
  EXPECT_EQ(keys_on(), "leave_confirm_entry");
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(keys_on(), "leave_cancel_entry");
  key(Qt::Key_Return);
  EXPECT_FALSE(menu->property("visible").toBool());
  EXPECT_EQ(keys_on(), "leave_action") << "back on the button";
  EXPECT_EQ(left.size(), 0);

  key(Qt::Key_Return);
  ASSERT_TRUE(menu->property("opened").toBool());
  key(Qt::Key_Escape);
  EXPECT_FALSE(menu->property("visible").toBool());
  EXPECT_EQ(keys_on(), "leave_action");
  EXPECT_EQ(left.size(), 0);

  key(Qt::Key_Space);
  key(Qt::Key_Tab);
  ASSERT_EQ(keys_on(), "leave_confirm_entry");
  key(Qt::Key_Space);
  EXPECT_EQ(left.size(), 1);
  EXPECT_FALSE(menu->property("visible").toBool());
}

TEST_F(MessengerPageTest, ComposerSendsOnEnterAndGrows) {
  show();
  open_direct();
  QSignalSpy sent(&page(), &MessengerPageFacade::send_message);
  QSignalSpy recording(&page(), &MessengerPageFacade::start_voice_recording);
  QSignalSpy voice(&page(), &MessengerPageFacade::send_voice_message);
  auto* input = item("composer_input");
  auto* box = item("input_box");
  input->forceActiveFocus();
  settle();
  EXPECT_EQ(box->height(), 44);
  QTest::keyClick(&qwindow(), Qt::Key_Return);  // empty: nothing, no line
  EXPECT_EQ(sent.size(), 0);
  EXPECT_EQ(page().composer_draft(), "");
  type(&qwindow(), "раз");
  QTest::keyClick(&qwindow(), Qt::Key_Return, Qt::ShiftModifier);
  type(&qwindow(), "два");
  EXPECT_EQ(sent.size(), 0);
  EXPECT_EQ(page().composer_draft(), "раз\nдва");
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0][0].toString(), "раз\nдва");

  // Many lines stop the box at 140.
  QString many;
  for (int i = 0; i < 12; ++i) many += QStringLiteral("строка %1\n").arg(i);
  page().set_composer_draft(many);
  settle();
  EXPECT_EQ(box->height(), 140);
  page().set_composer_draft("");
  settle();
  EXPECT_EQ(box->height(), 44);
  EXPECT_TRUE(active("placeholder_part"));

  // The action button: microphone when empty, the recorded note while recording.
  click(item("action_area"));
  EXPECT_EQ(recording.size(), 1);
  page().set_recording_voice(true);
  page().set_voice_recording_time_text("0:07");
  settle();
  EXPECT_TRUE(active("recording_part"));
  click(item("action_area"));
  EXPECT_EQ(voice.size(), 1);
  page().set_recording_voice(false);

  // A group left behind takes nothing; its button is drawn at 40 %.
  EXPECT_DOUBLE_EQ(item("action_button")->opacity(), 1);
  page().set_chat_left(true);
  page().set_composer_draft("x");
  settle();
  EXPECT_DOUBLE_EQ(item("action_button")->opacity(), 0.4);
  click(item("action_area"));
  EXPECT_EQ(sent.size(), 1);
  EXPECT_EQ(recording.size(), 1);
}

// The caret blinks after the focus and after each key, then rests lit: an
// open chat at rest draws nothing.
TEST_F(MessengerPageTest, ComposerCaretRestsAfterTheLastKey) {
  show();
  open_direct();
  auto* input = item("composer_input");
  auto* resting = item("resting_caret");
  QObject* rest = find("caret_rest");
  ASSERT_TRUE(input && resting && rest);
  input->forceActiveFocus();
  settle();
  auto rest_now = [&] {
    QMetaObject::invokeMethod(rest, "triggered");  // the blinking time is up
    settle();
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    bool blinking;
  };
  const Step steps[] = {
      {"focus", [] {}, true},
      {"time up", rest_now, false},
      {"a key", [&] { type(&qwindow(), "а"); }, true},
      {"time up again", rest_now, false},
      {"a move", [&] { QTest::keyClick(&qwindow(), Qt::Key_Left); }, true},
      {"time up, focus gone",
       [&] {
         rest_now();
         item("page")->forceActiveFocus();
       },
       false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    settle();
    EXPECT_EQ(input->property("cursorVisible").toBool(), s.blinking && input->hasActiveFocus());
    EXPECT_EQ(resting->isVisible(), !s.blinking && input->hasActiveFocus());
  }
  EXPECT_FALSE(input->hasActiveFocus());
  EXPECT_FALSE(rest->property("running").toBool());  // nothing left to wake the window
}

// A wheel notch moves the message list at once by the system's lines, with
// nothing left moving after it, and stops at the list's ends.
TEST_F(MessengerPageTest, WheelNotchesMoveTheMessagesAtOnce) {
  show();
  open_direct();
  std::vector<MessageItem> rows;
  for (int i = 0; i < 200; ++i) rows.push_back(message(QString::number(i), QStringLiteral("строка %1").arg(i), i % 2));
  page().message_rows().set_rows_by_key(rows, &MessageItem::id);
  settle();
  auto* list = item("message_list");
  ASSERT_TRUE(list);
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  settle();
  const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
  auto notch = [&](int delta) {
    QWheelEvent e(at, qwindow().mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&qwindow(), &e);
  };
  const double line = QGuiApplication::styleHints()->wheelScrollLines() * 20.0;
  const double end = list->property("contentY").toDouble();
  notch(120);
  EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), end - line);
  notch(240);  // two notches at once
  EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), end - 3 * line);
  EXPECT_FALSE(list->property("moving").toBool());
  EXPECT_FALSE(list->property("flicking").toBool());
  settle();
  EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), end - 3 * line);
  // Past the end: the last row and the list's bottom margin in view.
  for (int i = 0; i < 5; ++i) notch(-120);
  EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), end + list->property("bottomMargin").toDouble());
  // No current row, neither after the notches nor after new rows: the list
  // would keep that row made wherever the view is and slide a highlight
  // nobody sees after it, drawing frames for a second or more after each
  // notch that moved the estimate of the rows above.
  auto none_current = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(list->property("currentIndex").toInt(), -1);
    EXPECT_EQ(list->property("currentItem").value<QQuickItem*>(), nullptr);
    EXPECT_EQ(list->property("highlightItem").value<QQuickItem*>(), nullptr);
  };
  none_current("after the notches");
  page().message_rows().set_rows_by_key({}, &MessageItem::id);
  settle();
  rows.resize(30);
  page().message_rows().set_rows_by_key(rows, &MessageItem::id);
  settle();
  none_current("after new rows");
}

// Wheeled through a group whose messages name their authors now and then,
// rows handed from one message to another take the new author's line, or
// none, without a layout loop (the fixture fails on the warning of one);
// and no delivery mark is drawn outside the list, over the header or the
// composer, wherever the rows stand.
TEST_F(MessengerPageTest, WheelingThroughAGroupKeepsItsRowsInTheList) {
  show();
  open_group();
  page().set_chat_peer_online(false);
  std::vector<MessageItem> rows;
  for (int i = 0; i < 150; ++i) {
    MessageItem m = message(QString::number(i), QStringLiteral("строка %1 ").arg(i).repeated(1 + i % 9), i % 3 == 0,
                            static_cast<int>(MessageStatus::Read));
    if (!m.outgoing && i % 2 == 0) m.sender_name = i % 4 == 0 ? "Анна Петрова" : "Борис";
    rows.push_back(m);
  }
  page().message_rows().set_rows_by_key(rows, &MessageItem::id);
  settle();
  auto* list = item("message_list");
  ASSERT_TRUE(list);
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  settle();
  const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
  const QRect inside = list->mapRectToScene(QRectF(0, 0, list->width(), list->height())).toAlignedRect();
  auto notch = [&](int delta) {
    QWheelEvent e(at, qwindow().mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&qwindow(), &e);
  };
  const QColor read = QColor(0x6F, 0xDD, 0xAA);
  int marks_outside = 0, checks = 0;
  for (int i = 0; i < 200; ++i) {
    notch(120);
    settle();
    if (i % 20 == 0) {
      const QImage shot = grab();
      const int all = count_colour(shot, shot.rect(), read, 12);
      marks_outside += all - count_colour(shot, inside, read, 12);
      ++checks;
    }
  }
  EXPECT_TRUE(list->property("atYBeginning").toBool());
  EXPECT_EQ(marks_outside, 0) << "over " << checks << " pictures";
  for (int i = 0; i < 200; ++i) {
    notch(-120);
    settle();
  }
  EXPECT_TRUE(list->property("atYEnd").toBool());
  // The rows in view name the authors of their own messages.
  int named = 0;
  for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
    const QString want = row->property("sender_name").toString();
    QObject* part = child(row, "sender_name_part");
    if (!part || !row->isVisible()) continue;
    EXPECT_EQ(part->property("active").toBool(), !want.isEmpty()) << want.toStdString();
    if (!want.isEmpty()) {
      QObject* name = child(row, "sender_name");
      ASSERT_TRUE(name);
      EXPECT_EQ(name->property("text").toString(), want);
      ++named;
    }
  }
  EXPECT_GT(named, 0);
}

// The marks in the rows follow their state through every change, also two
// in a row between frames, as a receipt of delivery and one of reading come:
// an own message read since shows the read mark, not the sent one it had;
// a voice message's button turns to pause and back to play.
TEST_F(MessengerPageTest, TheMarksInTheRowsFollowTheirState) {
  show();
  open_direct();
  MessageItem own = message("1", "вопрос", true, static_cast<int>(MessageStatus::Waiting));
  MessageItem note = message("2", "", false);
  note.voice = true;
  note.voice_length = "0:02";
  auto shown = [&](int status) {
    own.status = status;
    page().message_rows().set_rows_by_key({own, note}, &MessageItem::id);
    settle();
  };
  shown(static_cast<int>(MessageStatus::Waiting));
  (void)grab();
  QQuickItem* mark = item("status_icon");
  ASSERT_TRUE(mark);
  const QColor read(0x6F, 0xDD, 0xAA);
  auto read_pixels = [&] {
    const QImage shot = grab();
    return count_colour(shot, rect_in(shot, mark), read, 12);
  };
  shown(static_cast<int>(MessageStatus::Sent));
  shown(static_cast<int>(MessageStatus::Read));
  EXPECT_GT(read_pixels(), 0) << "the read mark";
  shown(static_cast<int>(MessageStatus::Sent));
  EXPECT_EQ(read_pixels(), 0) << "the sent mark";

  QQuickItem* play = item("play_icon");
  ASSERT_TRUE(play);
  auto button = [&] {
    const QImage shot = grab();
    return shot.copy(rect_in(shot, play));
  };
  const QImage play_picture = button();
  auto playing = [&](bool on) {
    page().set_voice_playing_message(on ? "2" : "");
    settle();
  };
  playing(true);
  playing(false);
  EXPECT_EQ(button(), play_picture) << "the play mark again";
  playing(true);
  const QImage pause_picture = button();
  EXPECT_NE(pause_picture, play_picture) << "the pause mark";
  playing(false);
  playing(true);
  EXPECT_EQ(button(), pause_picture) << "the pause mark again";
}

// The list ends at the newest message: after a message of 1,900 characters,
// which the list measures only once it is made, and after the next one; the
// scroll bar's thumb then stands at the end of its track, and Ctrl+End goes
// there. A notice under the list keeps the last bubble above it; scrolled up
// to read, the list stays where it was.
TEST_F(MessengerPageTest, TheListEndsAtTheNewestMessage) {
  show(980, 900);
  open_direct();
  std::vector<MessageItem> rows;
  for (int i = 0; i < 100; ++i) rows.push_back(message(QString::number(i), QStringLiteral("строка %1").arg(i), i % 2));
  page().message_rows().set_rows_by_key(rows, &MessageItem::id);
  settle();
  auto* list = item("message_list");
  ASSERT_TRUE(list);
  Q_EMIT page().scroll_to_end();
  laid_out();
  auto y = [&] { return list->property("contentY").toDouble(); };
  auto end = [&] {
    return list->property("originY").toDouble() + list->property("contentHeight").toDouble() +
           list->property("bottomMargin").toDouble() - list->height();
  };
  // The row's bottom (its time and mark) lies inside the list, and its top
  // too unless it is taller than the list.
  auto last_shown = [&](const QString& id) {
    for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
      if (row->property("message_id").toString() != id || !row->isVisible()) continue;
      const QRectF in_list = row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
      const bool top_in = in_list.top() >= 0 || in_list.height() > list->height();
      return top_in && in_list.bottom() > 0 && in_list.bottom() <= list->height() + 0.5;
    }
    return false;
  };
  auto thumb_at_end = [&] {
    QQuickItem* thumb = item("thumb");
    QQuickItem* track = item("track");
    return thumb && track && std::abs(thumb->y() + thumb->height() - track->height()) <= 1;
  };
  auto send = [&](const QString& id, const QString& text) {
    rows.push_back(message(id, text, true));
    page().message_rows().set_rows_by_key(rows, &MessageItem::id);
    laid_out();
    Q_EMIT page().scroll_to_end();  // the controller's, 40 ms after the new row
    laid_out();
  };
  QString long_text;
  while (long_text.size() < 1900) long_text += QStringLiteral("слово ");
  send("long", long_text.left(1900));
  EXPECT_NEAR(y(), end(), 1) << "after the long message";
  EXPECT_TRUE(last_shown("long"));
  EXPECT_TRUE(thumb_at_end());
  send("next", "новое");
  EXPECT_NEAR(y(), end(), 1) << "after the next one";
  EXPECT_TRUE(last_shown("next"));
  EXPECT_TRUE(thumb_at_end());
  save_shot("messenger_long_then_new", grab());
  {
    // Held at the end, the list rests: nothing moves it frame after frame.
    QSignalSpy moves(list, SIGNAL(contentYChanged()));
    advance(1000);
    EXPECT_EQ(moves.count(), 0);
  }

  // Up a few pages, then Ctrl+End from the composer.
  item("composer_input")->forceActiveFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(&qwindow(), Qt::Key_PageUp);
  laid_out();
  EXPECT_FALSE(last_shown("next"));
  EXPECT_FALSE(thumb_at_end());
  QTest::keyClick(&qwindow(), Qt::Key_End, Qt::ControlModifier);
  laid_out();
  EXPECT_NEAR(y(), end(), 1) << "Ctrl+End";
  EXPECT_TRUE(last_shown("next"));

  // A notice takes room under the list: the last bubble moves up with it.
  page().set_conversation_notice_text("Нет связи с сервером — сообщение уйдёт само, когда связь появится.");
  laid_out();
  EXPECT_NEAR(y(), end(), 1) << "with the notice";
  EXPECT_TRUE(last_shown("next"));
  const QRectF notice = item("notice_part")->mapRectToScene(QRectF(0, 0, 1, item("notice_part")->height()));
  EXPECT_LE(list->mapRectToScene(QRectF(0, 0, list->width(), list->height())).bottom(), notice.top() + 0.5);
  page().set_conversation_notice_text("");
  laid_out();
  EXPECT_NEAR(y(), end(), 1);

  // Scrolled up to read: a notice leaves the place alone.
  for (int i = 0; i < 3; ++i) QTest::keyClick(&qwindow(), Qt::Key_PageUp);
  laid_out();
  const double reading = y();
  page().set_conversation_notice_text("Сообщение — не длиннее 2000 символов.");
  laid_out();
  EXPECT_NEAR(y(), reading, 1);
}

// Page Up and Page Down page the messages by 90 % of the list's height,
// Ctrl+Home and Ctrl+End go to the first and the last, while the composer
// keeps the keys and its draft (the caret stays where it was).
TEST_F(MessengerPageTest, PageKeysInTheComposerScrollTheMessages) {
  show();
  open_direct();
  // Rows of unlike heights: the list only estimates where the far ones are.
  std::vector<MessageItem> rows;
  for (int i = 0; i < 200; ++i) {
    const QString text = QStringLiteral("строка %1").arg(i).repeated(i % 7 == 0 ? 40 : 1);
    rows.push_back(message(QString::number(i), text, i % 2));
  }
  page().message_rows().set_rows_by_key(rows, &MessageItem::id);
  settle();
  auto* list = item("message_list");
  auto* input = item("composer_input");
  ASSERT_TRUE(list && input);
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  input->forceActiveFocus();
  type(&qwindow(), "черновик");
  settle();
  const int caret = input->property("cursorPosition").toInt();
  const double end = list->property("contentY").toDouble();
  const double step = 0.9 * list->height();
  auto y = [&] { return list->property("contentY").toDouble(); };
  auto near = [&](double want) { return std::abs(y() - want) <= 1; };  // whole pixels
  auto at = [&](const char* edge) { return list->property(edge).toBool(); };

  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::function<bool()> where;
    const char* what;
  };
  const Step steps[] = {
      {Qt::Key_PageUp, Qt::NoModifier, [&] { return near(end - step); }, "a page up"},
      {Qt::Key_PageUp, Qt::NoModifier, [&] { return near(end - 2 * step); }, "two pages up"},
      {Qt::Key_PageDown, Qt::NoModifier, [&] { return near(end - step); }, "a page down"},
      {Qt::Key_Home, Qt::ControlModifier, [&] { return at("atYBeginning"); }, "the first message"},
      {Qt::Key_PageUp, Qt::NoModifier, [&] { return at("atYBeginning"); }, "no further than the first"},
      {Qt::Key_End, Qt::ControlModifier, [&] { return at("atYEnd"); }, "the last message"},
      {Qt::Key_PageDown, Qt::NoModifier, [&] { return at("atYEnd"); }, "no further than the last"},
  };
  for (const auto& s : steps) {
    QTest::keyClick(&qwindow(), s.key, s.mods);
    settle();
    EXPECT_TRUE(s.where()) << s.what << ": contentY " << y();
  }
  EXPECT_TRUE(input->hasActiveFocus());
  EXPECT_EQ(page().composer_draft(), "черновик");
  EXPECT_EQ(input->property("cursorPosition").toInt(), caret);
}

// A message not sent is outlined red-brown whoever sent it, and filled
// red-brown when it is one's own; a double click on it, and only on it,
// asks to send it again.
TEST_F(MessengerPageTest, AFailedMessageIsOutlinedWhoeverSentIt) {
  show();
  open_direct();
  QSignalSpy retried(&page(), &MessengerPageFacade::message_action);
  struct Case {
    bool outgoing;
    int status;
    const char* fill;
    const char* border;
  } const cases[] = {
      {false, 0, "#1E2126", "#22262C"},
      {false, 4, "#1E2126", "#4A2A27"},
      {true, 2, "#2A2112", "#3A2E14"},
      {true, 4, "#2A1412", "#4A2A27"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outgoing << " " << c.status);
    MessageItem m = message("m1", "текст", c.outgoing);
    m.status = c.status;
    page().message_rows().set_rows_by_key(std::vector<MessageItem>{m}, &MessageItem::id);
    laid_out();
    QQuickItem* bubble = item("bubble");
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->property("color").value<QColor>(), QColor(c.fill));
    EXPECT_EQ(bubble->property("border").value<QObject*>()->property("color").value<QColor>(), QColor(c.border));
    retried.clear();
    QTest::mouseDClick(&qwindow(), Qt::LeftButton, Qt::NoModifier, bubble->mapToScene({10, 10}).toPoint());
    EXPECT_EQ(retried.size(), c.status == 4 ? 1 : 0);
  }
}

TEST_F(MessengerPageTest, MessageMenusOfferWhatTheMessageAllows) {
  show();
  open_direct();
  struct Case {
    bool outgoing, recent, voice;
    QStringList want;
  } cases[] = {
      {false, false, false, {"copy"}},
      {true, true, false, {"copy", "edit", "delete"}},
      {true, true, true, {"delete"}},
      {false, false, true, {"voice_caption"}},
  };
  for (const auto& c : cases) {
    MessageItem m = message("m1", "текст", c.outgoing);
    m.recent = c.recent;
    m.voice = c.voice;
    m.voice_length = "0:05";
    page().message_rows().set_rows_by_key(std::vector<MessageItem>{m}, &MessageItem::id);
    settle();
    grab();  // the list makes its delegates when the frame is polished
    QQuickItem* area = item_under(qwindow().contentItem(), "bubble_area");
    ASSERT_NE(area, nullptr);
    QTest::mousePress(&qwindow(), Qt::RightButton, {}, area->mapToScene({5, 5}).toPoint());
    QTest::mouseRelease(&qwindow(), Qt::RightButton, {}, area->mapToScene({5, 5}).toPoint());
    settle();
    QStringList got;
    for (const char* e : {"copy", "edit", "delete", "voice_caption"}) {
      const QString name = QString(e) + (QString(e) == "voice_caption" ? "_part" : "_entry_part");
      QQuickItem* part = item_under(qwindow().contentItem(), name);
      if (part && part->property("active").toBool()) got << e;
    }
    EXPECT_EQ(got, c.want) << c.outgoing << c.recent << c.voice;
    if (c.outgoing && c.recent && !c.voice) save_shot("messenger_message_menu", grab());
    QTest::keyClick(&qwindow(), Qt::Key_Escape);
    page().message_rows().clear();
    settle();
  }
}

// The menu has its frame under its entries, and "Удалить у всех" asks once
// more: "Отмена" keeps the message, "Удалить" deletes it.
TEST_F(MessengerPageTest, DeletingForEveryoneAsksFirstInAFramedMenu) {
  show();
  open_direct();
  QSignalSpy deleted(&page(), &MessengerPageFacade::delete_message_for_everyone);
  MessageItem m = message("m1", "текст", true);
  m.recent = true;
  page().message_rows().set_rows_by_key(std::vector<MessageItem>{m}, &MessageItem::id);
  settle();
  grab();
  const auto open_menu = [&] {
    QQuickItem* area = item_under(qwindow().contentItem(), "bubble_area");
    ASSERT_NE(area, nullptr);
    QTest::mouseClick(&qwindow(), Qt::RightButton, {}, area->mapToScene({5, 5}).toPoint());
    settle();
  };
  const auto entry = [&](const char* name) { return item_under(qwindow().contentItem(), name); };
  for (const char* answer : {"delete_cancel_entry", "delete_confirm_entry"}) {
    open_menu();
    QQuickItem* frame = entry("message_menu_frame");
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(entry("delete_entry"), nullptr);
    EXPECT_GE(frame->height(), 3 * 34) << "the frame covers the three entries";
    click(entry("delete_entry"));
    EXPECT_EQ(deleted.size(), 0) << "nothing goes before the answer";
    ASSERT_NE(entry(answer), nullptr);
    EXPECT_EQ(entry("copy_entry"), nullptr);
    EXPECT_GE(frame->height(), 2 * 34 + 20) << "the question sits in the frame";
    if (QString(answer) == "delete_confirm_entry") save_shot("messenger_delete_confirm", grab());
    click(entry(answer));
    EXPECT_FALSE(frame->isVisible()) << "either answer closes the menu";
    EXPECT_EQ(entry("delete_confirm_entry"), nullptr);
  }
  ASSERT_EQ(deleted.size(), 1);
  EXPECT_EQ(deleted[0][0].toString(), "m1");
  // Opened again, the menu offers its entries, not the question.
  open_menu();
  EXPECT_NE(entry("copy_entry"), nullptr);
  EXPECT_EQ(entry("delete_confirm_entry"), nullptr);
}

// The message menu from the keyboard: Down and Up go through its entries
// and round, Enter chooses the one reached; the question "Удалить у всех"
// asks takes the keys on "Отмена" and is walked the same way.
TEST_F(MessengerPageTest, TheMessageMenuTakesUpDownAndEnter) {
  show();
  open_direct();
  QSignalSpy edited(&page(), &MessengerPageFacade::edit_message);
  QSignalSpy deleted(&page(), &MessengerPageFacade::delete_message_for_everyone);
  MessageItem m = message("m1", "текст", true);
  m.recent = true;
  page().message_rows().set_rows_by_key(std::vector<MessageItem>{m}, &MessageItem::id);
  laid_out();
  QQuickItem* area = item("bubble_area");
  ASSERT_TRUE(area);
  // The entry with the keys, by its name.
  auto keys_on = [&]() -> std::string {
    for (QQuickItem* at = qwindow().activeFocusItem(); at; at = at->parentItem())
      if (at->objectName().endsWith("_entry")) return at->objectName().toStdString();
    return {};
  };
  auto key = [&](Qt::Key k) {
    QTest::keyClick(&qwindow(), k);
    settle();
    return keys_on();
  };
  auto open_menu = [&] {
    QTest::mouseClick(&qwindow(), Qt::RightButton, {}, area->mapToScene({5, 5}).toPoint());
    settle();
  };
  open_menu();
  ASSERT_TRUE(item("message_menu_frame") && item("message_menu_frame")->isVisible());
  EXPECT_EQ(keys_on(), "");
  std::string walked;
  for (Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up})
    walked += key(k) + " ";
  EXPECT_EQ(walked, "copy_entry edit_entry delete_entry copy_entry delete_entry edit_entry ");
  key(Qt::Key_Return);
  EXPECT_EQ(edited.size(), 1) << "Enter chose the entry reached";

  open_menu();
  EXPECT_EQ(keys_on(), "") << "opened again, no entry reached yet";
  key(Qt::Key_Up);
  ASSERT_EQ(key(Qt::Key_Return), "delete_cancel_entry") << "the question, the way back first";
  EXPECT_EQ(key(Qt::Key_Down), "delete_confirm_entry");
  EXPECT_EQ(key(Qt::Key_Down), "delete_cancel_entry");
  EXPECT_EQ(key(Qt::Key_Up), "delete_confirm_entry");
  key(Qt::Key_Return);
  ASSERT_EQ(deleted.size(), 1);
  EXPECT_EQ(deleted[0][0].toString(), "m1");
}

// The pane's heading offers "Новый чат" with a chat open too; the header's
// second line has its padlock with and without a presence text.
TEST_F(MessengerPageTest, NewChatFromThePaneHeadingAndThePadlock) {
  show();
  open_direct();
  QSignalSpy new_chats(&page(), &MessengerPageFacade::new_chat);
  click(item("pane_new_chat_area"));
  EXPECT_EQ(new_chats.size(), 1);
  QQuickItem* lock = item("subtitle_lock");
  QQuickItem* subtitle = item("chat_subtitle");
  ASSERT_TRUE(lock && subtitle);
  for (const char* status : {"в сети", ""}) {
    page().set_chat_status_text(status);
    settle();
    EXPECT_TRUE(lock->isVisible()) << status;
    EXPECT_LT(lock->mapToScene({}).x(), subtitle->mapToScene({}).x()) << "the padlock comes first";
  }
}

// The page's keyboard: Tab and Shift+Tab go from the chat filter over the
// header's actions to the composer and round (no tab is typed), Escape
// clears the filter and drops an edit.
TEST_F(MessengerPageTest, TabWalksFilterAndComposerEscapeUndoesTheirState) {
  show();
  open_direct();
  QQuickItem* composer = item("composer_input");
  QQuickItem* search = child(item("chat_search"), "input");
  ASSERT_TRUE(composer && search);
  // Where the keys are: the filter, the composer or a header action.
  auto keys_on = [&]() -> std::string {
    for (QQuickItem* at = qwindow().activeFocusItem(); at; at = at->parentItem()) {
      if (at == search) return "filter";
      if (at == composer) return "composer";
      if (at->objectName().endsWith("_action")) return at->objectName().toStdString();
    }
    return "?";
  };
  auto walk = [&](Qt::Key key, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      QTest::keyClick(&qwindow(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      out += (out.empty() ? "" : ", ") + keys_on();
    }
    return out;
  };
  composer->forceActiveFocus();
  EXPECT_EQ(walk(Qt::Key_Tab, 7),
            "filter, call_action, connect_action, report_action, block_action, delete_action, composer");
  EXPECT_EQ(walk(Qt::Key_Backtab, 7),
            "delete_action, block_action, report_action, connect_action, call_action, filter, composer");
  EXPECT_EQ(page().composer_draft(), "") << "no tab typed";

  QSignalSpy cancelled(&page(), &MessengerPageFacade::cancel_message_edit);
  QTest::keyClick(&qwindow(), Qt::Key_Escape);
  EXPECT_EQ(cancelled.size(), 0) << "nothing is being edited";
  page().set_editing_message_id("4");
  settle();
  QTest::keyClick(&qwindow(), Qt::Key_Escape);
  EXPECT_EQ(cancelled.size(), 1);

  search->forceActiveFocus();
  type(&qwindow(), "ан");
  EXPECT_EQ(page().chat_search_text(), QStringLiteral("ан"));
  QTest::keyClick(&qwindow(), Qt::Key_Escape);
  EXPECT_EQ(page().chat_search_text(), "");
  EXPECT_EQ(search->property("text").toString(), "");
}

// The messages' scroll bar is there while the rows with the list's padding
// (16 above and below, both scrolled with the rows) are more than 1 px taller
// than the list, and only then: rows that fit while their padding does not
// still scroll. Its track stands 3 px in from the conversation's right edge,
// 4 px from the list's top and bottom; the thumb is the list's share of it.
TEST_F(MessengerPageTest, TheMessageScrollBarShowsWhileTheMessagesOverflow) {
  show(1100, 720, "width: parent.width; height: 720");
  open_direct();
  // Rows alike: the list knows the height of those it has not made.
  std::vector<MessageItem> rows;
  for (int i = 0; i < 8; ++i) rows.push_back(message(QString::number(i), "строка", false));
  page().message_rows().set_rows_by_key(rows, &MessageItem::id);
  laid_out();
  QQuickItem* shown = item("page");
  QQuickItem* list = item("message_list");
  QQuickItem* conversation = item("conversation_part")->property("item").value<QQuickItem*>();
  ASSERT_TRUE(shown && list && conversation);
  const double margins = 16 + 16;
  const double rows_height = list->property("contentHeight").toDouble();
  const double around = shown->height() - list->height();
  struct Case {
    double room;  // the list's height less the rows and their margins
    bool bar;
    const char* what;
  } cases[] = {
      {40, false, "room to spare"},
      {0, false, "the last margin at the list's bottom"},
      {-1, false, "one pixel more"},
      {-1.5, true, "1.5 px more"},
      {-20, true, "the rows fit, their margins do not"},
      {-120, true, "the rows do not fit"},
      {40, false, "room again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double visible = rows_height + margins + c.room;
    shown->setHeight(visible + around);
    laid_out();
    ASSERT_DOUBLE_EQ(list->height(), visible);
    ASSERT_DOUBLE_EQ(list->property("contentHeight").toDouble(), rows_height);
    EXPECT_EQ(active("messages_scroll_bar_part"), c.bar);
    auto* bar = item("messages_scroll_bar_part")->property("item").value<QQuickItem*>();
    if (!c.bar || !bar) continue;
    QQuickItem* track = child(bar, "track");
    QQuickItem* thumb = child(bar, "thumb");
    ASSERT_TRUE(track && thumb);
    EXPECT_DOUBLE_EQ(track->mapToItem(conversation, {0, 0}).x(), conversation->width() - 11);
    EXPECT_DOUBLE_EQ(track->mapToItem(list, {0, 0}).y(), 4);
    EXPECT_DOUBLE_EQ(track->width(), 8);
    EXPECT_DOUBLE_EQ(track->height(), visible - 8);
    EXPECT_DOUBLE_EQ(track->property("radius").toDouble(), 4);
    EXPECT_DOUBLE_EQ(thumb->x(), 1);
    EXPECT_DOUBLE_EQ(thumb->width(), 6);
    EXPECT_DOUBLE_EQ(thumb->property("radius").toDouble(), 3);
    const double length = std::max(36.0, (visible - 8) * visible / (rows_height + margins));
    EXPECT_NEAR(thumb->height(), length, 1e-6);
    // The list holds its end: the thumb is at the track's.
    EXPECT_NEAR(thumb->y() + thumb->height(), track->height(), 1e-6);
  }
}

// In a long chat of rows of unlike heights the list only estimates the rows
// it has not made, and its origin moves as it makes them: the thumb still
// stands at the track's top with the first message in view and at its end
// with the last; a click below the thumb moves the list down by 90 % of its
// height, one above it back; the thumb dragged to the track's end brings
// the last message.
TEST_F(MessengerPageTest, TheMessageScrollBarStandsWhereTheListIs) {
  show();
  open_direct();
  std::vector<MessageItem> rows;
  for (int i = 0; i < 300; ++i) {
    const QString text = QStringLiteral("строка %1 ").arg(i).repeated(i % 5 == 0 ? 30 : 1);
    rows.push_back(message(QString::number(i), text, i % 2));
  }
  page().message_rows().set_rows_by_key(rows, &MessageItem::id);
  laid_out();
  QQuickItem* list = item("message_list");
  QQuickItem* input = item("composer_input");
  ASSERT_TRUE(list && input && active("messages_scroll_bar_part"));
  auto* bar = item("messages_scroll_bar_part")->property("item").value<QQuickItem*>();
  ASSERT_TRUE(bar);
  QQuickItem* track = child(bar, "track");
  QQuickItem* thumb = child(bar, "thumb");
  ASSERT_TRUE(track && thumb);
  auto y = [&] { return list->property("contentY").toDouble(); };
  auto origin = [&] { return list->property("originY").toDouble(); };
  auto key = [&](Qt::Key k) {
    input->forceActiveFocus();
    QTest::keyClick(&qwindow(), k, Qt::ControlModifier);
    laid_out();
  };
  key(Qt::Key_End);
  EXPECT_TRUE(list->property("atYEnd").toBool());
  EXPECT_NEAR(thumb->y() + thumb->height(), track->height(), 1) << "at the end";
  key(Qt::Key_Home);
  EXPECT_TRUE(list->property("atYBeginning").toBool());
  EXPECT_NEAR(thumb->y(), 0, 1) << "at the top, the origin at " << origin();
  // Below the thumb and back above it.
  const double top = y();
  QTest::mouseClick(&qwindow(), Qt::LeftButton, Qt::NoModifier,
                    track->mapToScene(QPointF(4, track->height() - 2)).toPoint());
  laid_out();
  EXPECT_NEAR(y(), top + 0.9 * list->height(), 1);
  EXPECT_GT(thumb->y(), 0);
  QTest::mouseClick(&qwindow(), Qt::LeftButton, Qt::NoModifier, track->mapToScene(QPointF(4, 1)).toPoint());
  laid_out();
  EXPECT_NEAR(y(), top, 1);
  EXPECT_NEAR(thumb->y(), 0, 1);
  // The thumb dragged past the track's end.
  const QPoint grip = thumb->mapToScene(QPointF(3, thumb->height() / 2)).toPoint();
  QTest::mousePress(&qwindow(), Qt::LeftButton, Qt::NoModifier, grip);
  QTest::mouseMove(&qwindow(), grip + QPoint(0, int(track->height())));
  QTest::mouseRelease(&qwindow(), Qt::LeftButton, Qt::NoModifier, grip + QPoint(0, int(track->height())));
  laid_out();
  EXPECT_NEAR(thumb->y() + thumb->height(), track->height(), 1) << "dragged to the end";
}

// A conversation shorter than the list sits at its bottom, directly above
// the composer: its last bubble 16 px above the list's lower edge, the rows
// 24 px in from the left and 28 from the right, 6 px apart, a day chip's
// 32 px and 6 more above a bubble. A long one starts 16 px below the top.
TEST_F(MessengerPageTest, AShortChatSitsAtTheBottomAboveTheComposer) {
  show();
  open_direct();
  QQuickItem* list = item("message_list");
  QQuickItem* area = item("conversation_area");
  QQuickItem* box = item("input_box");
  ASSERT_TRUE(list && area && box);
  const QRectF column = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
  const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
  EXPECT_DOUBLE_EQ(view.bottom(), box->parentItem()->mapToScene({0, 0}).y()) << "the list ends at the composer";
  // The bubbles of the rows shown, top to bottom, in the window.
  auto bubbles = [&] {
    std::vector<QRectF> out;
    for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
      QQuickItem* b = row->isVisible() ? child(row, "bubble") : nullptr;
      if (b) out.push_back(b->mapRectToScene(QRectF(0, 0, b->width(), b->height())));
    }
    std::sort(out.begin(), out.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
    return out;
  };
  MessageItem dated = message("1", "Привет!", false);
  dated.day_label = "Сегодня";
  struct Case {
    std::vector<MessageItem> rows;
    const char* what;
  } const cases[] = {
      {{message("1", "Привет!", false)}, "one message of the peer"},
      {{message("1", "Привет!", true)}, "one own message"},
      {{message("1", "Привет!", false), message("2", "Да", true), message("3", "Ок", false)}, "three messages"},
      {{dated, message("2", "Да", true)}, "a day chip over the first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    page().message_rows().set_rows_by_key(c.rows, &MessageItem::id);
    laid_out();
    const auto shown = bubbles();
    ASSERT_EQ(shown.size(), c.rows.size());
    EXPECT_DOUBLE_EQ(shown.back().bottom(), view.bottom() - 16);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (c.rows[i].outgoing)
        EXPECT_DOUBLE_EQ(shown[i].right(), column.right() - 28) << i;
      else
        EXPECT_DOUBLE_EQ(shown[i].left(), column.left() + 24) << i;
      if (i > 0) EXPECT_DOUBLE_EQ(shown[i].top() - shown[i - 1].bottom(), 6) << i;
    }
    // The chip's pill 8 px down its 32, 6 px over the bubble.
    if (!c.rows.front().day_label.isEmpty())
      EXPECT_DOUBLE_EQ(item("day_chip")->mapToScene({0, 0}).y(), shown.front().top() - 38 + 8);
  }
  // Enough rows to fill the list: the first one 16 px below its top.
  std::vector<MessageItem> many;
  for (int i = 0; i < 40; ++i) many.push_back(message(QString::number(i), "строка", i % 2));
  page().message_rows().set_rows_by_key(many, &MessageItem::id);
  laid_out();
  item("composer_input")->forceActiveFocus();
  QTest::keyClick(&qwindow(), Qt::Key_Home, Qt::ControlModifier);
  laid_out();
  EXPECT_DOUBLE_EQ(bubbles().front().top(), view.top() + 16);
}

// An open conversation with no messages: the encryption note and the line
// under it, centred in the rows' width (24 in from the left, 28 from the
// right) and the note at most 560 wide, narrower with the conversation; they
// stand where the rows would, at the bottom.
TEST_F(MessengerPageTest, EmptyConversationKeepsTheNoteInTheRowsWidth) {
  for (int width : {860, 1400}) {
    SCOPED_TRACE(width);
    show(width, 720);
    open_direct();
    QQuickItem* list = item("message_list");
    QQuickItem* note = item("conversation_encryption_note");
    QQuickItem* text = item("messages_empty_text");
    QQuickItem* area = item("conversation_area");
    ASSERT_TRUE(list && note && text && area);
    const double conversation = area->width();
    const double left = area->mapToScene({0, 0}).x();
    EXPECT_DOUBLE_EQ(note->width(), std::min(conversation - 52, 560.0)) << conversation;
    EXPECT_DOUBLE_EQ(note->mapToScene({0, 0}).x() - left, 24 + (conversation - 52 - note->width()) / 2);
    EXPECT_EQ(text->property("text").toString(), "Сообщений пока нет. Напишите первым.");
    // In the rows' place: at the bottom, the note 12 px above the text.
    const double list_bottom = list->mapToScene({0, list->height()}).y();
    EXPECT_DOUBLE_EQ(text->mapToScene({0, text->height()}).y(), list_bottom - 16);
    EXPECT_DOUBLE_EQ(note->mapToScene({0, note->height()}).y() + 12, text->mapToScene({0, 0}).y());
    if (width == 860) save_shot("messenger_empty_conversation", grab());
    drop_window();
  }
}

// "сотрудник Zavlink" stands beside the name while the peer is staff, on
// the name line's middle, and goes when the next chat's peer is not.
TEST_F(MessengerPageTest, StaffChipFollowsThePeer) {
  show();
  open_direct();
  EXPECT_FALSE(active("staff_part"));
  page().set_chat_peer_is_staff(true);
  settle();
  ASSERT_TRUE(active("staff_part"));
  QQuickItem* chip = child(item("staff_part")->property("item").value<QQuickItem*>(), "staff_chip");
  QQuickItem* title = item("chat_title");
  ASSERT_TRUE(chip && title);
  EXPECT_EQ(child(chip, "label")->property("text").toString(), "сотрудник Zavlink");
  EXPECT_DOUBLE_EQ(chip->mapToItem(title->parentItem(), {0, 0}).y(), std::max(title->height() - 22, 0.0) / 2);
  EXPECT_GE(chip->mapToScene({0, 0}).x(), title->mapToScene({title->width(), 0}).x()) << "after the name";
  page().set_chat_peer_is_staff(false);
  settle();
  EXPECT_FALSE(active("staff_part"));
  EXPECT_EQ(item("staff_part")->property("item").value<QQuickItem*>(), nullptr);
}

// The editing banner above the composer: there while a message is being
// edited, its text on one line cut with an ellipsis, "Отмена" keeping its
// size and raising the cancel; the input moves down by the banner's 40.
TEST_F(MessengerPageTest, EditingBannerShowsTheEditAndCancelsIt) {
  show();
  open_direct();
  QQuickItem* box = item("input_box");
  const double box_y = box->y();
  EXPECT_FALSE(active("editing_banner_part"));
  QSignalSpy cancelled(&page(), &MessengerPageFacade::cancel_message_edit);
  double cancel_width = 0;
  for (const QString& edited :
       {QStringLiteral("Договорились"), QStringLiteral("очень длинное сообщение ").repeated(20)}) {
    SCOPED_TRACE(edited.size());
    page().set_editing_message_id("4");
    page().set_editing_message_text(edited);
    settle();
    ASSERT_TRUE(active("editing_banner_part"));
    QQuickItem* text = item("editing_text");
    QQuickItem* cancel = item("editing_cancel");
    EXPECT_EQ(text->property("text").toString(), "Изменение сообщения: " + edited);
    EXPECT_EQ(text->property("lineCount").toInt(), 1);
    EXPECT_EQ(text->property("truncated").toBool(), edited.size() > 100);
    EXPECT_LE(text->x() + text->width(), cancel->x());
    EXPECT_EQ(cancel->property("accessible_name").toString(), "Отменить изменение");
    if (cancel_width == 0) cancel_width = cancel->width();
    EXPECT_DOUBLE_EQ(cancel->width(), cancel_width);
    EXPECT_DOUBLE_EQ(box->y(), box_y + 40);
    click(cancel);
  }
  EXPECT_EQ(cancelled.size(), 2);
  page().set_editing_message_text("");
  settle();
  EXPECT_FALSE(active("editing_banner_part"));
  EXPECT_DOUBLE_EQ(box->y(), box_y);
}

TEST_F(MessengerPageTest, Screenshots) {
  show();
  page().set_messenger_online(true);
  page().chat_rows().set_rows_by_key(
      std::vector<ChatListRow>{chat("p:1", "Анна Петрова", "Вы: до встречи", 0),
                               chat("p:2", "Незнакомец", "Здравствуйте, это поддержка", 3, true),
                               chat("g:3", "Семья 🏡", "Борис: фото с дачи", 12)},
      &ChatListRow::chat_id);
  settle();
  save_shot("messenger_list", grab());

  open_direct();
  std::vector<MessageItem> rows{message("1", "Привет! Ты сегодня будешь у компьютера?", false),
                                message("2", "Да, после шести. Подключишься?", true, 3),
                                message("3", "Отлично, тогда в 18:30 👍", false), message("4", "Договорились", true, 2),
                                message("5", "Это не ушло", true, 4)};
  rows[0].day_label = "Сегодня";
  rows[3].edited = true;
  rows[4].error_text = "сервер не ответил";
  page().message_rows().set_rows_by_key(rows, &MessageItem::id);
  page().set_conversation_notice_text("Нет связи с сервером — сообщение уйдёт само, когда связь появится.");
  settle();
  save_shot("messenger_direct_failed", grab());

  page().set_editing_message_id("4");
  page().set_editing_message_text("Договорились");
  page().set_composer_draft("Договорились!");
  page().set_conversation_notice_text("");
  settle();
  save_shot("messenger_editing", grab());

  page().set_editing_message_text("");
  page().set_chat_is_group(true);
  page().set_chat_is_own_group(true);
  page().set_chat_title("Семья");
  page().set_chat_subtitle("3 участника: Вы, Анна Петрова, Борис");
  page().set_chat_status_text("");
  page().set_chat_is_request(false);
  std::vector<MessageItem> group{message("g1", "Смотрите, что нашёл", false), message("g2", "Ого! 😍🌲", false),
                                 message("g3", "Красиво", true, 2)};
  group[0].sender_name = "Борис";
  group[1].sender_name = "Анна Петрова";
  group[2].voice = false;
  MessageItem sys;
  sys.id = "s";
  sys.system = true;
  sys.text = "Борис добавил Анна Петрова";
  group.insert(group.begin(), sys);
  MessageItem v = message("g4", "", false);
  v.voice = true;
  v.voice_length = "1:02";
  v.sender_name = "Борис";
  group.push_back(v);
  page().message_rows().set_rows_by_key(group, &MessageItem::id);
  settle();
  save_shot("messenger_group", grab());

  page().set_chat_is_group(false);
  page().set_chat_is_request(true);
  page().set_chat_title("482 913 053");
  page().set_chat_subtitle("профиль не заполнен");
  page().message_rows().set_rows_by_key(std::vector<MessageItem>{message("r1", "Здравствуйте, это поддержка", false)},
                                        &MessageItem::id);
  settle();
  save_shot("messenger_request", grab());
}

}  // namespace
}  // namespace zavc::ui::test
