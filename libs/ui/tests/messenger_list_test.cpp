// The messenger page's lists with a facade: an open chat at rest draws
// nothing, a wheel notch draws one frame, a drag selects a message's text;
// the chat list's scroll bar shows only while the chats overflow and stands
// where the list is; the notice under the messages keeps its whole text.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>

#include "zavc/ui/main_window.hpp"
#include "zavc/ui/messenger_page.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::test {
namespace {

class MessengerListTest : public UiTest {
 protected:
  // `place`: how the page sits in the window (filling it, or sized by the test).
  void show(int width = 1100, int height = 720, const QString& place = "anchors.fill: parent") {
    main_ = MainWindow::create_detached();
    check_model(page().chat_rows());
    check_model(page().message_rows());
    host(QStringLiteral(R"(property MainWindowFacade main
            MessengerPage { objectName: "page"; main: window_root.main; %1 })")
             .arg(place),
         width, height);
    main_->attach(&qwindow(), &window().ui_state());
    qwindow().setProperty("main", QVariant::fromValue(main_.get()));
    settle();
  }
  MessengerPageFacade& page() { return *main_->messenger(); }
  // The chat with one message of the peer's, its text shown.
  void one_message(const QString& text) {
    MessageItem m;
    m.id = "1";
    m.text = text;
    m.time_text = "12:40";
    page().message_rows().set_rows_by_key({m}, &MessageItem::id);
    settle();
  }
  void open_chat() {
    page().set_chat_title("Анна Петрова");
    page().set_chat_initials("А");
    page().set_chat_subtitle("482 913 053");
    page().set_open_chat_id("p:482913053");
    settle();
  }
  // `ms` of virtual time, each frame laid out and drawn as the window asks.
  void run_frames(int ms) {
    for (; ms > 0; ms -= 16) {
      advance(16);
      settle();
    }
  }

  std::shared_ptr<MainWindow> main_;
};

// A long chat of rows of unlike heights: one or two lines, a day chip above
// some, the author's name in some, every third one own and read.
std::vector<MessageItem> long_chat(int count) {
  std::vector<MessageItem> rows;
  for (int i = 0; i < count; ++i) {
    MessageItem m;
    m.id = QString::number(i);
    m.outgoing = i % 3 == 0;
    m.status = m.outgoing ? 3 : 0;
    m.text = QStringLiteral("Сообщение номер %1: пара слов о том, что видно на экране").arg(i);
    if (i % 7 == 0) m.text += QStringLiteral("\nи вторая строка, чтобы пузырь был выше");
    m.time_text = QStringLiteral("12:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
    if (i % 50 == 0) m.day_label = "вчера";
    if (!m.outgoing && i % 5 == 0) m.sender_name = "Анна";
    rows.push_back(m);
  }
  return rows;
}

// A long chat of rows of unlike heights (the list only estimates those it
// has not made, and each one it makes moves the estimate) held at its end
// rests: nothing moves and nothing is drawn. Whether placing the end again
// makes and frees a row at the top depends on where the rows' edges fall,
// so the window takes heights a row's height apart in steps of 10 px.
TEST_F(MessengerListTest, AnOpenChatAtRestDrawsNothing) {
  const std::vector<MessageItem> rows = long_chat(300);
  for (int height = 700; height < 780; height += 10) {
    SCOPED_TRACE(height);
    show(1100, height);
    open_chat();
    page().message_rows().set_rows_by_key(rows, &MessageItem::id);
    Q_EMIT page().scroll_to_end();
    run_frames(1000);
    QQuickItem* list = item("message_list");
    ASSERT_TRUE(list);
    auto* content = list->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(content);
    ASSERT_TRUE(list->property("atYEnd").toBool());
    QSignalSpy frames(&qwindow(), &QQuickWindow::frameSwapped);
    QSignalSpy moved(content, &QQuickItem::yChanged);
    QSignalSpy measured(content, &QQuickItem::heightChanged);
    run_frames(2000);
    // A loop draws every frame; a busy machine may still let one late
    // paint of the settling fall into the two seconds.
    EXPECT_LE(frames.count(), 1);
    EXPECT_EQ(moved.count() + measured.count(), 0) << "the rows' estimate moved";
    EXPECT_TRUE(list->property("atYEnd").toBool());
    drop_window();
  }
}

// Each wheel notch back through a long chat moves the list at once and
// draws one frame: the rows handed other messages are measured before it,
// and their marks ask for no frame of their own.
TEST_F(MessengerListTest, EachWheelNotchDrawsOneFrame) {
  show();
  open_chat();
  page().message_rows().set_rows_by_key(long_chat(300), &MessageItem::id);
  Q_EMIT page().scroll_to_end();
  run_frames(1000);
  QQuickItem* list = item("message_list");
  ASSERT_TRUE(list);
  const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
  QSignalSpy frames(&qwindow(), &QQuickWindow::frameSwapped);
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    const double y = list->property("contentY").toDouble();
    frames.clear();
    QWheelEvent e(at, qwindow().mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&qwindow(), &e);
    EXPECT_LT(list->property("contentY").toDouble(), y);
    // The window draws on the platform's update request, a few ms after it
    // asks: a frame asked for while drawing comes as soon after the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.count() > 0; }, 5000));
    QTest::qWait(30);
    EXPECT_EQ(frames.count(), 1);
  }
}

// A drag over a message's text selects it: the press hands the text to a
// selectable copy at its place, which shows it until the keyboard goes
// elsewhere; then the text shows again.
TEST_F(MessengerListTest, ADragOverAMessageSelectsItsText) {
  show();
  open_chat();
  const QString text = "первое второе третье";
  one_message(text);
  QQuickItem* shown = item("message_text");
  QQuickItem* copy = item("message_selectable");
  ASSERT_TRUE(shown && copy);
  EXPECT_TRUE(shown->isVisible());
  const QImage before = grab(shown);
  const QPoint from = shown->mapToScene({1, shown->height() / 2}).toPoint();
  const QPoint to = shown->mapToScene({shown->width() - 1, shown->height() / 2}).toPoint();
  QTest::mousePress(&qwindow(), Qt::LeftButton, Qt::NoModifier, from);
  for (int x = from.x(); x <= to.x(); x += 10) QTest::mouseMove(&qwindow(), {x, from.y()});
  QTest::mouseMove(&qwindow(), to);
  QTest::mouseRelease(&qwindow(), Qt::LeftButton, Qt::NoModifier, to);
  settle();
  EXPECT_EQ(copy->property("selectedText").toString(), text);
  EXPECT_FALSE(shown->isVisible());
  EXPECT_TRUE(copy->isVisible());
  EXPECT_EQ(copy->mapToScene({0, 0}), shown->mapToScene({0, 0}));
  EXPECT_EQ(copy->height(), shown->height());

  QQuickItem* input = item("composer_input");
  ASSERT_TRUE(input);
  input->forceActiveFocus();
  settle();
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(copy->property("text").toString(), "");
  EXPECT_EQ(grab(shown), before);
}

// A pressed message takes the keys of a text field's selection: Shift with
// the arrows, Home and End grows it from the caret, Home and End move the
// caret, Escape clears it; the text stays as it was.
TEST_F(MessengerListTest, APressedMessageTakesTheSelectionKeys) {
  show();
  open_chat();
  const QString text = "один два три";
  one_message(text);
  QQuickItem* shown = item("message_text");
  QQuickItem* copy = item("message_selectable");
  ASSERT_TRUE(shown && copy);
  const QPoint start = shown->mapToScene({1, shown->height() / 2}).toPoint();
  using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
  const auto shift = Qt::ShiftModifier;
  struct Case {
    Keys keys;
    const char* selected;
  } const cases[] = {
      {{{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}}, "один"},
      {{{Qt::Key_End, shift}}, "один два три"},
      {{{Qt::Key_End, {}}, {Qt::Key_Left, shift}, {Qt::Key_Left, shift}, {Qt::Key_Left, shift}}, "три"},
      {{{Qt::Key_End, {}}, {Qt::Key_Home, shift}}, "один два три"},
      {{{Qt::Key_End, shift}, {Qt::Key_Escape, {}}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    QTest::mouseClick(&qwindow(), Qt::LeftButton, Qt::NoModifier, start);
    settle();
    ASSERT_TRUE(copy->hasActiveFocus());
    for (const auto& [key, mods] : c.keys) QTest::keyClick(&qwindow(), key, mods);
    EXPECT_EQ(copy->property("selectedText").toString(), QString::fromUtf8(c.selected));
    EXPECT_EQ(copy->property("text").toString(), text);
  }
}

// The chat list's scroll bar is there while the chats are more than 1 px
// taller than the list, and only then; its track stands at x 256 and 4 px
// from the list's top and bottom, its thumb the list's share of the track
// (36 at least) and where the list is: at the top, the middle, the end.
TEST_F(MessengerListTest, TheChatListScrollBarShowsWhileTheChatsOverflow) {
  show(1100, 720, "width: parent.width; height: 720");
  std::vector<ChatListRow> chats;
  for (int i = 0; i < 12; ++i) {
    ChatListRow r;
    r.chat_id = QStringLiteral("p:%1").arg(i);
    r.title = QStringLiteral("Собеседник %1").arg(i);
    r.letter = "С";
    r.preview = "Вы: до встречи";
    r.time = "12:40";
    chats.push_back(r);
  }
  page().chat_rows().set_rows_by_key(chats, &ChatListRow::chat_id);
  settle();
  QQuickItem* shown = item("page");
  auto* list = qobject_cast<QQuickItem*>(find("chat_list"));
  ASSERT_TRUE(shown && list);
  const double content = list->property("contentHeight").toDouble();
  ASSERT_GT(content, 200);
  const double around = shown->height() - list->height();
  auto bar = [&] {
    QQuickItem* part = item("chat_list_scroll_bar_part");
    return part && part->property("active").toBool() ? part->property("item").value<QQuickItem*>() : nullptr;
  };
  struct Case {
    double room;  // the list's height less the chats'
    bool shown;
    const char* what;
  } cases[] = {
      {40, false, "room to spare"},  {0, false, "the chats fill the list"},
      {-1, false, "one pixel more"}, {-1.5, true, "1.5 px more"},
      {-200, true, "200 px more"},   {-content + 150, true, "the thumb at its least"},
      {10, false, "room again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double visible = content + c.room;
    shown->setHeight(visible + around);
    settle();
    ASSERT_DOUBLE_EQ(list->height(), visible);
    EXPECT_EQ(bar() != nullptr, c.shown);
    if (!bar()) continue;
    QQuickItem* track = child(bar(), "track");
    QQuickItem* thumb = child(bar(), "thumb");
    ASSERT_TRUE(track && thumb);
    const QPointF at = track->mapToItem(list, {0, 0});
    EXPECT_DOUBLE_EQ(at.x(), 256);
    EXPECT_DOUBLE_EQ(at.y(), 4);
    EXPECT_DOUBLE_EQ(track->width(), 8);
    const double track_length = visible - 8;
    EXPECT_DOUBLE_EQ(track->height(), track_length);
    const double length = std::max(36.0, track_length * visible / content);
    EXPECT_NEAR(thumb->height(), length, 1e-6);
    for (double share : {0.0, 0.5, 1.0}) {
      list->setProperty("contentY", share * (content - visible));
      settle();
      EXPECT_NEAR(thumb->y(), share * (track_length - length), 1e-6) << "the list at " << share;
    }
    list->setProperty("contentY", 0);
  }
}

// The notice under the messages runs across the conversation, centred, and
// wraps a long failure onto further lines instead of cutting its cause; the
// list ends above it.
TEST_F(MessengerListTest, TheNoticeKeepsItsWholeText) {
  show(900, 720);
  open_chat();
  QQuickItem* conversation = item("conversation_part")->property("item").value<QQuickItem*>();
  QQuickItem* list = item("message_list");
  ASSERT_TRUE(conversation && list);
  const QString cause = QStringLiteral("сервер не ответил за 30 секунд, попробуйте ещё раз позже ").repeated(3);
  struct Case {
    QString text;
    bool wraps;
  } cases[] = {
      {"Сообщения появятся, когда будет связь с сервером.", false},
      {"Голосовое не отправлено: " + cause, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    page().set_conversation_notice_text(c.text);
    settle();
    QQuickItem* part = item("notice_part");
    QQuickItem* notice = item("conversation_notice");
    ASSERT_TRUE(part && notice);
    EXPECT_EQ(notice->property("text").toString(), c.text);
    EXPECT_FALSE(notice->property("truncated").toBool());
    EXPECT_EQ(notice->property("lineCount").toInt() > 1, c.wraps);
    EXPECT_EQ(notice->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
    EXPECT_DOUBLE_EQ(notice->mapToItem(conversation, {0, 0}).x(), 0);
    EXPECT_DOUBLE_EQ(notice->width(), conversation->width());
    EXPECT_DOUBLE_EQ(part->height(), notice->property("implicitHeight").toDouble());
    EXPECT_DOUBLE_EQ(list->mapToItem(conversation, {0, list->height()}).y(), part->mapToItem(conversation, {0, 0}).y());
    if (c.wraps) save_shot("messenger_long_notice", grab());
  }
}

}  // namespace
}  // namespace zavc::ui::test
