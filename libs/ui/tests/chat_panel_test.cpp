// The session chat panel: empty state, send rules, attach buttons, bubbles,
// focus and the UTF-8 selection offsets.
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "zavc/ui/rows.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

// Hosts a SessionChatPanel in a QML window and checks it from outside, through its properties,
// invokable functions, signals, named child items and grabbed pixels. build() must run first: it
// connects model_ to the panel and fills panel_ and field_, which the other helpers dereference.
// Tests that depend on keys or focus then call activate(). After that a test changes the model, a
// property or the input, usually calls settle() so that pending layout and bindings finish, and
// reads the result back.
class ChatPanelTest : public UiTest {
 protected:
  static constexpr int k_width = 380;

  // extra is pasted into the panel's body, so a test can set starting properties, as in
  // "can_attach_folder: true". It is substituted last, after the width, so a percent marker inside
  // it would not be replaced again.
  QQuickItem* build(const QString& extra = {}) {
    check_model(model_);
    host(QStringLiteral("property var rows\n"
                        "SessionChatPanel { objectName: \"panel\"; x: 10; y: 10; width: %1; height: 300\n"
                        "  messages: window_root.rows\n %2 }")
             .arg(k_width)
             .arg(extra),
         400, 320);
    // The scene is created with rows still undefined; this write triggers the messages binding and
    // gives the panel its model.
    qwindow().setProperty("rows", QVariant::fromValue(static_cast<QObject*>(&model_)));
    settle();
    panel_ = item("panel");
    field_ = child(panel_, "message_field");
    return panel_;
  }

  // Key events sent to the window reach only the item with active focus, so both the window and
  // the field have to be active before type() or press_enter() can have an effect.
  void activate() {
    qwindow().requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&qwindow()));
    field_->forceActiveFocus();
    settle();
  }

  // Goes through the panel's function instead of the keyboard, which allows Cyrillic text and
  // works without focus. invokeMethod returns false if no function matches this name and argument
  // type.
  void set_text(const QString& text) {
    EXPECT_TRUE(QMetaObject::invokeMethod(panel_, "set_text", Q_ARG(QString, text)));
    settle();
  }
  QString text() const { return field_->property("text").toString(); }

  // ASCII only: QTest types into a window one Latin-1 key at a time.
  void type(const QString& keys) {
    for (QChar c : keys) QTest::keyClick(&qwindow(), c.toLatin1());
    settle();
  }
  void press_enter() {
    QTest::keyClick(&qwindow(), Qt::Key_Return);
    settle();
  }

  // Gives the object a loader currently holds, or null while it holds none; the loader itself must
  // exist. Call it again after each change, since a reloaded item is a different object.
  QObject* loaded(const char* loader) { return child(panel_, loader)->property("item").value<QObject*>(); }

  ChatMessageModel model_;
  QQuickItem* panel_ = nullptr;
  QQuickItem* field_ = nullptr;
};

}  // namespace

TEST_F(ChatPanelTest, EmptyStateShowsTheRightTextUntilTheFirstRow) {
  build();
  ASSERT_NE(loaded("empty_state"), nullptr);
  EXPECT_EQ(loaded("empty_state")->property("text").toString(), "Сообщений пока нет. Напишите, что нужно сделать.");
  // No settle() is needed before the next read: QML bindings are re-evaluated during the property
  // write.
  panel_->setProperty("enabled", false);
  EXPECT_EQ(loaded("empty_state")->property("text").toString(), "Чат недоступен");
  panel_->setProperty("disabled_text", "Чат появится, когда на том компьютере будет версия 0.5 или новее.");
  EXPECT_EQ(loaded("empty_state")->property("text").toString(),
            "Чат появится, когда на том компьютере будет версия 0.5 или новее.");
  // The panel is still disabled here, so the hint's presence follows the rows alone and not the
  // enabled state.
  model_.append({"", "Здравствуйте", false});
  settle();
  EXPECT_EQ(loaded("empty_state"), nullptr);
  model_.clear();
  settle();
  EXPECT_NE(loaded("empty_state"), nullptr);
}

TEST_F(ChatPanelTest, SendRulesForEnterAndTheButton) {
  build();
  activate();
  // The signal is named by string because it is reached through a plain QQuickItem pointer, which
  // has no C++ member for it.
  QSignalSpy sent(panel_, SIGNAL(send(QString)));
  QQuickItem* button = child(panel_, "send_button");

  press_enter();
  click(button);
  EXPECT_EQ(sent.count(), 0) << "an empty field sends nothing";

  // Two spaces count as text: the send rule looks at whether the field is empty, not at whether
  // anything visible is in it.
  type("  ");
  ASSERT_EQ(text(), "  ");
  EXPECT_EQ(loaded("placeholder"), nullptr);
  press_enter();
  ASSERT_EQ(sent.count(), 1);
  EXPECT_EQ(sent[0][0].toString(), "  ") << "sent exactly as typed, not trimmed";
  EXPECT_EQ(text(), "");
  EXPECT_NE(loaded("placeholder"), nullptr) << "the placeholder is back after sending";

  set_text("Перезагрузи, пожалуйста");
  click(button);
  ASSERT_EQ(sent.count(), 2);
  EXPECT_EQ(sent[1][0].toString(), "Перезагрузи, пожалуйста");
  EXPECT_EQ(text(), "");
}

TEST_F(ChatPanelTest, DisabledPanelTakesNoInputAndSendsNothing) {
  build();
  activate();
  QSignalSpy sent(panel_, SIGNAL(send(QString)));
  QQuickItem* button = child(panel_, "send_button");
  EXPECT_EQ(button->property("color").value<QColor>(), QColor("#F2B53A"));
  mouse_move(button);
  EXPECT_EQ(button->property("color").value<QColor>(), QColor("#FFC23F"));

  // The pointer still rests on the button, so the next colour check also shows that the disabled
  // colour wins over the hover colour.
  panel_->setProperty("enabled", false);
  settle();
  EXPECT_EQ(button->property("color").value<QColor>(), QColor("#3A3320"));
  EXPECT_FALSE(field_->isEnabled());
  type("abc");
  EXPECT_EQ(text(), "") << "a disabled field does not accept typing";
  // With an empty field the empty-text rule alone would explain a count of zero, so text is
  // supplied before trying both ways of sending.
  set_text("текст от программы");
  press_enter();
  click(button);
  EXPECT_EQ(sent.count(), 0);
}

TEST_F(ChatPanelTest, AttachButtonsTakeCellsFromTheField) {
  build("can_attach_folder: true");
  QQuickItem* frame = child(panel_, "field_frame");
  QQuickItem* send = child(panel_, "send_button");
  EXPECT_EQ(loaded("attach_files_button"), nullptr);
  EXPECT_EQ(loaded("attach_folder_button"), nullptr) << "the folder button needs the files button";
  EXPECT_EQ(frame->x(), 0);
  // The send button takes 44 and the gap beside it 8, so the field gets 380 - 52 = 328.
  EXPECT_EQ(frame->width(), k_width - 52);

  panel_->setProperty("can_attach_files", true);
  settle();
  ASSERT_NE(loaded("attach_files_button"), nullptr);
  ASSERT_NE(loaded("attach_folder_button"), nullptr);
  // Two buttons of 44, each followed by a gap of 8, push the field to 104. Its width is 380 - 104
  // - 52 = 224, so it ends at 328, and the send button starts at 336.
  EXPECT_EQ(frame->x(), 2 * 52);
  EXPECT_EQ(frame->width(), k_width - 2 * (44 + 8) - 52);
  EXPECT_EQ(send->x(), k_width - 44);

  QSignalSpy files(panel_, SIGNAL(attach_files()));
  QSignalSpy folder(panel_, SIGNAL(attach_folder()));
  // The click counts differ on purpose, one and two, so swapped signals would show up.
  click(qobject_cast<QQuickItem*>(loaded("attach_files_button")));
  click(qobject_cast<QQuickItem*>(loaded("attach_folder_button")));
  click(qobject_cast<QQuickItem*>(loaded("attach_folder_button")));
  EXPECT_EQ(files.count(), 1);
  EXPECT_EQ(folder.count(), 2);

  panel_->setProperty("can_attach_folder", false);
  settle();
  EXPECT_EQ(loaded("attach_folder_button"), nullptr);
  EXPECT_EQ(frame->x(), 52);
}

TEST_F(ChatPanelTest, BubblesFitShortTextWrapLongTextAndSideBySender) {
  build();
  const QString long_text = QStringLiteral(
      "Откройте, пожалуйста, настройки принтера и проверьте, выбран ли правильный лоток для бумаги формата А4");
  model_.set_rows({{"12:01", "ок", true}, {"12:02 · Иван", long_text, false}});
  settle();
  auto rows = all_objects();
  QList<QQuickItem*> bubbles;
  for (QObject* o : rows) {
    if (o->objectName() == "bubble") bubbles << qobject_cast<QQuickItem*>(o);
  }
  ASSERT_EQ(bubbles.size(), 2);
  QQuickItem* mine = bubbles[0];
  QQuickItem* theirs = bubbles[1];
  // The order in which the objects are found is not relied on; the short text tells which bubble
  // is which.
  if (child(mine, "message_text")->property("text").toString() != "ок") std::swap(mine, theirs);

  QQuickItem* mine_text = child(mine, "message_text");
  // A short bubble is as wide as its unwrapped text plus 24 of padding in total.
  EXPECT_DOUBLE_EQ(mine->width(), mine_text->implicitWidth() + 24);
  EXPECT_DOUBLE_EQ(mine->x() + mine->width(), mine->parentItem()->width()) << "own messages sit at the right edge";
  // Alpha 0x1A is 26 of 255, about 10% amber; the arguments run red, green, blue, alpha.
  EXPECT_EQ(mine->property("color").value<QColor>(), QColor(0xF2, 0xB5, 0x3A, 0x1A));
  EXPECT_EQ(child(mine, "meta_line")->property("item").value<QObject*>()->property("horizontalAlignment").toInt(),
            int(Qt::AlignRight));

  QQuickItem* their_text = child(theirs, "message_text");
  // The cap is 0.86 * 380 = 326.8, and text wider than that has to wrap.
  EXPECT_DOUBLE_EQ(theirs->width(), 0.86 * k_width) << "long text is capped at 0.86 of the panel";
  EXPECT_EQ(theirs->x(), 0);
  EXPECT_GT(their_text->property("lineCount").toInt(), 1);
  EXPECT_EQ(theirs->property("color").value<QColor>(), QColor("#1E2126"));
  EXPECT_EQ(child(theirs, "meta_line")->property("item").value<QObject*>()->property("horizontalAlignment").toInt(),
            int(Qt::AlignLeft));

  // The same row again leaves the bubble alone; new text updates it in place.
  QPointer<QQuickItem> kept = mine;
  QSignalSpy changed(&model_, &QAbstractItemModel::dataChanged);
  model_.set_row(0, {"12:01", "ок", true});
  EXPECT_EQ(changed.count(), 0);
  model_.set_row(0, {"12:01", "хорошо", true});
  settle();
  EXPECT_TRUE(kept);
  EXPECT_EQ(child(kept, "message_text")->property("text").toString(), "хорошо");
}

// A short conversation sits still at the bottom; a long one shows its last row.
TEST_F(ChatPanelTest, ScrollToEndShowsTheLastRow) {
  build();
  QQuickItem* list = child(panel_, "message_list");
  auto scroll = [&] {
    EXPECT_TRUE(QMetaObject::invokeMethod(panel_, "scroll_to_end"));
    return list->property("contentY").toDouble();
  };
  model_.set_rows({{"12:01", "ок", true}, {"12:02", "да", false}});
  // Two short rows fit in the view, so there is nothing to scroll and the offset stays 0.
  EXPECT_EQ(scroll(), 0);
  std::vector<ChatMessage> many;
  for (int i = 0; i < 30; ++i) many.push_back({"12:03", QString::number(i), i % 2 == 0});
  // Not laid out yet: the panel lays the rows out itself before it moves.
  model_.set_rows(std::move(many));
  const double y = scroll();
  EXPECT_GT(y, 0);
  // The last row is fully shown when the offset equals the content height minus the view height.
  // After settle() it must still be the same, so later layout may not shift the list.
  EXPECT_DOUBLE_EQ(y, list->property("contentHeight").toDouble() - list->height());
  settle();
  EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), y);
}

TEST_F(ChatPanelTest, FocusedFieldHasAnAmberBorder) {
  build();
  QObject* border = child(panel_, "field_frame")->property("border").value<QObject*>();
  EXPECT_EQ(border->property("color").value<QColor>(), QColor("#2A2E35"));
  activate();
  EXPECT_EQ(border->property("color").value<QColor>(), QColor("#F2B53A"));
  // Clearing the field's own focus comes first: if the panel is a focus scope, forcing focus on it
  // would hand it back to a child that still has focus.
  field_->setFocus(false);
  panel_->forceActiveFocus();
  settle();
  EXPECT_EQ(border->property("color").value<QColor>(), QColor("#2A2E35"));
}

TEST_F(ChatPanelTest, SelectionOffsetsAreUtf8BytesClampedToCharacterBoundaries) {
  build();
  set_text(QStringLiteral("aж€😀b"));  // bytes: a 0, ж 1–2, € 3–5, 😀 6–9, b 10
  // start and end are byte offsets in either order. In UTF-16 the same text is a 0, ж 1, € 2, 😀
  // 3–4, b 5, with its end at 6. So byte 4, inside €, moves forward to position 3, and byte 11 is
  // the end, 6.
  struct Case {
    int start, end;
    int anchor, cursor;  // UTF-16 positions
  } cases[] = {
      {1, 7, 1, 5},    // 7 is inside 😀: forward to its end
      {7, 1, 5, 1},    // reversed: the anchor stays at start
      {-3, 99, 0, 6},  // clamped to the text
      {2, 4, 2, 3},    // both inside characters
      {11, 0, 6, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(QMetaObject::invokeMethod(panel_, "set_selection_offsets", Q_ARG(int, c.start), Q_ARG(int, c.end)));
    const int sel_start = field_->property("selectionStart").toInt();
    const int sel_end = field_->property("selectionEnd").toInt();
    const int cursor = field_->property("cursorPosition").toInt();
    EXPECT_EQ(cursor, c.cursor) << c.start << ".." << c.end;
    // selectionStart and selectionEnd are reported in ascending order whatever the direction, so
    // only the cursor position shows which end is the moving one.
    EXPECT_EQ(sel_start, std::min(c.anchor, c.cursor)) << c.start << ".." << c.end;
    EXPECT_EQ(sel_end, std::max(c.anchor, c.cursor)) << c.start << ".." << c.end;
  }
}

TEST_F(ChatPanelTest, Screenshots) {
  build();
  const QColor background("#0D0E10");
  // The margin of 4 must match the one given to grab(), or the rectangles would miss their items
  // in the image.
  auto in_shot = [&](const QImage& shot, QQuickItem* part) { return rect_in(shot, part, panel_, 4); };
  QList<QPair<QString, QImage>> shots;

  // Empty: the hint in its grey, the send button in amber, the field's
  // frame in its resting border colour.
  const QImage empty = grab(panel_, 4);
  shots << qMakePair(QStringLiteral("пусто"), empty);
  // The margin is added on both sides: 380 + 8 by 300 + 8.
  EXPECT_EQ(empty.size(), QSize(k_width + 8, 308));
  const QRect hint = in_shot(empty, qobject_cast<QQuickItem*>(loaded("empty_state")));
  EXPECT_GT(count_colour(empty, hint, QColor("#7C838C"), 24), 0) << "the empty-state text";
  const QRect button = in_shot(empty, child(panel_, "send_button"));
  EXPECT_GT(count_colour(empty, button, QColor("#F2B53A"), 3), button.width() * button.height() / 2);
  const QRect frame = in_shot(empty, child(panel_, "field_frame"));
  EXPECT_GT(count_colour(empty, frame, QColor("#2A2E35"), 3), 0);
  EXPECT_EQ(count_colour(empty, frame, QColor("#F2B53A"), 24), 0) << "no focus ring yet";

  panel_->setProperty("enabled", false);
  const QImage off = grab(panel_, 4);
  shots << qMakePair(QStringLiteral("недоступен"), off);
  // button was measured in the first shot, so this relies on the button staying in place when the
  // panel is disabled.
  EXPECT_GT(count_colour(off, button, QColor("#3A3320"), 3), button.width() * button.height() / 2)
      << "the send button dimmed";
  EXPECT_EQ(count_colour(off, button, QColor("#F2B53A"), 3), 0);

  // Enabling has to come before activate(), because a disabled item cannot hold active focus.
  panel_->setProperty("enabled", true);
  panel_->setProperty("can_attach_files", true);
  panel_->setProperty("can_attach_folder", true);
  // The rows cover both senders, each with and without a meta line.
  model_.set_rows({
      {"", "Здравствуйте! Не печатает принтер, посмотрите, пожалуйста.", false},
      {"10:42", "Сейчас подключусь и проверю очередь печати.", true},
      {"10:43 · Иван", "Спасибо!", false},
      {"", "ок", true},
  });
  activate();
  set_text("Готово, попробуйте ещё раз");
  const QImage talk = grab(panel_, 4);
  shots << qMakePair(QStringLiteral("переписка, вложения, фокус"), talk);
  save_shot("session_chat_panel", montage(shots));

  // The conversation: both kinds of bubble with their texts, the focused
  // field's amber ring, the attach buttons left of the field.
  const QRect list = in_shot(talk, child(panel_, "message_list"));
  EXPECT_GT(count_colour(talk, list, QColor("#1E2126"), 2), 200) << "the other side's bubbles";
  // Own bubbles are translucent, so the image holds the blended colour: about 10% amber over the
  // background, roughly (36, 31, 20).
  EXPECT_GT(count_colour(talk, list, over(QColor::fromRgba(0x1AF2B53A), background), 3), 200) << "own bubbles";
  EXPECT_GT(count_colour(talk, list, QColor("#F5D9A1"), 24), 0) << "own text";
  EXPECT_GT(count_colour(talk, list, QColor("#EDEEF0"), 24), 0) << "the other side's text";
  const QRect focused = in_shot(talk, child(panel_, "field_frame"));
  EXPECT_GT(focused.left(), frame.left()) << "the attach buttons take room left of the field";
  EXPECT_GT(count_colour(talk, focused, QColor("#F2B53A"), 3), 0) << "the focus ring";
  const QRect attach = in_shot(talk, child(panel_, "attach_files_button"));
  // Passes as soon as some pixel in the button's rectangle differs from the background.
  EXPECT_LT(count_colour(talk, attach, background, 2), attach.width() * attach.height()) << "the attach button drawn";
}
