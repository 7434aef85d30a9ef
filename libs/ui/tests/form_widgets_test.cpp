// The shared pieces of the contact and account forms: the form field, the
// trusted badge, the copyable ID chip, the dashed panel and the contacts'
// empty state.
#include <QSignalSpy>
#include <QTest>

#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui::test;

namespace {

// A missing property yields an invalid QColor, which equals none of the expected colours, so a
// misspelt name fails the comparison.
QColor form_colour(QObject* item, const char* property = "color") { return item->property(property).value<QColor>(); }
// A Loader's item is null while the Loader is inactive, so callers use this only where the part
// should be loaded.
QQuickItem* part_item(QObject* loader) { return loader->property("item").value<QQuickItem*>(); }
// itemAt is reached through the meta-object by name. The result stays null if the call fails or
// the index is out of range, so callers check the repeater's count first.
QQuickItem* repeated_item(QObject* repeater, int index) {
  QQuickItem* out = nullptr;
  QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, out), Q_ARG(int, index));
  return out;
}

}  // namespace

// ---- FormInput ----

TEST_F(UiTest, FormInputPrefixMovesTheTextAndPlaceholderFollowsTheText) {
  host(R"(Column { x: 10; y: 10; spacing: 10
            FormInput { objectName: "plain"; box_width: 300; placeholder: "ID или @ник" }
            FormInput { objectName: "nick"; box_width: 300; prefix: "@"; placeholder: "ник"; monospace: true } })");
  QQuickItem* plain = item("plain");
  QQuickItem* nick = item("nick");
  EXPECT_EQ(plain->width(), 300);
  EXPECT_EQ(plain->height(), 44);
  struct Case {
    QQuickItem* field;
    bool prefix;
    qreal start, width;
    const char* family;
  };
  // Text keeps 14 free at the right in both fields. Without a prefix it also starts at 14, leaving
  // 300 - 14 - 14 = 272; with "@" it starts at 32, leaving 300 - 32 - 14 = 254.
  for (const Case& c : {Case{plain, false, 14, 272, "Onest"}, Case{nick, true, 32, 254, "JetBrains Mono"}}) {
    SCOPED_TRACE(c.field->objectName().toStdString());
    EXPECT_EQ(child(c.field, "prefix")->property("active").toBool(), c.prefix);
    QQuickItem* input = child(c.field, "input");
    EXPECT_EQ(input->x(), c.start);
    EXPECT_EQ(input->width(), c.width);
    EXPECT_EQ(input->property("font").value<QFont>().family(), c.family);
    QQuickItem* placeholder = part_item(child(c.field, "placeholder"));
    // The assertion stops the test before the font is read through a null pointer.
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(child(c.field, "placeholder")->x(), c.start) << "the placeholder starts where typed text does";
    EXPECT_EQ(placeholder->property("font").value<QFont>().family(), c.family);
  }

  // Typing removes the placeholder and reports each edit; Return accepts.
  QSignalSpy edited(nick, SIGNAL(edited(QString)));
  // Signals declared in QML have no C++ member to point at, so the spies name them by string
  // signature.
  QSignalSpy accepted(nick, SIGNAL(accepted()));
  // Key events sent to the window go to the item with active focus, so the input must have it
  // before the first key.
  child(nick, "input")->forceActiveFocus();
  QTest::keyClick(&qwindow(), Qt::Key_A);
  QTest::keyClick(&qwindow(), Qt::Key_B);
  settle();
  // The "@" prefix is only shown; it never becomes part of text.
  EXPECT_EQ(nick->property("text").toString(), "ab");
  EXPECT_FALSE(child(nick, "placeholder")->property("active").toBool());
  ASSERT_EQ(edited.count(), 2);
  // The signal carries the whole text after the edit, not just the typed character.
  EXPECT_EQ(edited.at(1).at(0).toString(), "ab");
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  EXPECT_EQ(accepted.count(), 1);
  // The owner setting the text is no user edit.
  nick->setProperty("text", "");
  settle();
  EXPECT_EQ(edited.count(), 2);
  EXPECT_TRUE(child(nick, "placeholder")->property("active").toBool()) << "the placeholder comes back";
}

TEST_F(UiTest, FormInputBorderFocusWinsOverInvalid) {
  host(R"(Column { x: 10; y: 10; spacing: 10
            FormInput { objectName: "a"; box_width: 200 }
            FormInput { objectName: "b"; box_width: 200
                        placeholder: "Очень длинная подсказка, которая не помещается в поле" } })");
  QQuickItem* a = item("a");
  QQuickItem* ring = child(a, "focus_ring");
  struct Case {
    bool invalid, focused;
    const char* border;
  };
  // The border is red only when the field is invalid and unfocused. Focus gives the same amber
  // whether or not the field is valid, and the ring follows focus alone.
  for (const Case& c : {Case{false, false, "#2A2E35"}, Case{true, false, "#5A2E2A"}, Case{true, true, "#F2B53A"},
                        Case{false, true, "#F2B53A"}}) {
    SCOPED_TRACE(testing::Message() << "invalid " << c.invalid << " focused " << c.focused);
    a->setProperty("invalid", c.invalid);
    // Field b is there to take the focus, which moves it off a for the unfocused cases.
    if (c.focused)
      child(a, "input")->forceActiveFocus();
    else
      child(item("b"), "input")->forceActiveFocus();
    settle();
    EXPECT_EQ(form_colour(a->property("border").value<QObject*>()), QColor(c.border));
    EXPECT_EQ(ring->property("active").toBool(), c.focused);
  }
  // The last case leaves a focused, so the ring is active when measured. It reaches 4 beyond the
  // field on each side: 200 + 2 * 4 = 208.
  EXPECT_EQ(ring->x(), -4);
  EXPECT_EQ(ring->width(), 208);
  // Field b has no text, so its placeholder is loaded and its item can be read.
  EXPECT_TRUE(part_item(child(item("b"), "placeholder"))->property("truncated").toBool()) << "a long hint is elided";
}

TEST_F(UiTest, FormInputPasswordAndAccessibleLabel) {
  host(R"(Column { FormInput { objectName: "pw"; box_width: 200; password: true; placeholder: "Пароль" }
                   FormInput { objectName: "named"; box_width: 200; label: "E-mail"; placeholder: "you@mail" }
                   FormInput { objectName: "bare"; box_width: 200 } })");
  QQuickItem* pw = item("pw");
  EXPECT_EQ(child(pw, "input")->property("echoMode").toInt(), 2 /* TextInput.Password */);
  pw->setProperty("text", "secret");
  settle();
  // text keeps the real password while displayText holds what is drawn. Testing for inequality
  // avoids assuming a particular mask character.
  EXPECT_NE(child(pw, "input")->property("displayText").toString(), "secret");
  // The accessible label is the field's label if it has one, otherwise its placeholder, otherwise
  // empty. This field has only a placeholder; "named" has both, and its label wins.
  EXPECT_EQ(pw->property("accessible_label").toString(), "Пароль");
  EXPECT_EQ(item("named")->property("accessible_label").toString(), "E-mail");
  EXPECT_EQ(item("bare")->property("accessible_label").toString(), "");
}

// ---- TrustedBadge ----

TEST_F(UiTest, TrustedBadgeIsAsWideAsItsContentAndEighteenHigh) {
  // The row is only 10 high, so a height of 18 must be the badge's own and not its parent's.
  host(R"(Row { height: 10; TrustedBadge { objectName: "badge" } })");
  QQuickItem* badge = item("badge");
  QQuickItem* caption = child(badge, "caption");
  EXPECT_EQ(caption->property("text").toString(), "доверенное");
  EXPECT_EQ(badge->height(), 18);
  // The caption starts at 22 and has 7 after it, which makes the fixed 29. Text width can be
  // fractional, hence the tolerance.
  EXPECT_NEAR(badge->width(), 29 + caption->implicitWidth(), 0.01);
  EXPECT_EQ(caption->x(), 22);
}

// ---- CopyIdChip ----

TEST_F(UiTest, CopyIdChipShowsCopiedAndStillAsksToCopy) {
  host(R"(Column { x: 10; y: 10; spacing: 10
            CopyIdChip { objectName: "chip"; id_text: "482 913 053" }
            CopyIdChip { objectName: "empty" } })");
  QQuickItem* chip = item("chip");
  QQuickItem* label = child(chip, "label");
  QQuickItem* icon = child(chip, "icon");
  EXPECT_NEAR(chip->width(), label->implicitWidth() + 35, 0.01);
  // With no ID the label adds nothing, leaving only the fixed 35 around it.
  EXPECT_EQ(item("empty")->width(), 35);
  QSignalSpy copy(chip, SIGNAL(copy()));

  EXPECT_EQ(icon->property("commands").toString().left(5), "M11 9");
  mouse_move(chip);
  EXPECT_EQ(form_colour(label), QColor("#EDEEF0"));
  EXPECT_EQ(form_colour(icon), QColor("#EDEEF0"));
  // The pointer is still over the chip here, so the next checks separate the two states: copied
  // changes the icon's shape and colour, while hover alone decides the label's colour.
  chip->setProperty("copied", true);
  EXPECT_EQ(icon->property("commands").toString(), "M5 12l5 5 9-10");
  EXPECT_EQ(form_colour(icon), QColor("#3FCF8E")) << "green even under the pointer";
  EXPECT_EQ(form_colour(label), QColor("#EDEEF0")) << "the text still follows the pointer";
  click(chip);
  EXPECT_EQ(copy.count(), 1) << "a click while copied still asks";
  // The chip sits near the window's top left, so this point is well clear of it and ends the
  // hover.
  QTest::mouseMove(&qwindow(), QPoint(390, 290));
  settle();
  EXPECT_EQ(form_colour(label), QColor("#A0A6AE"));
}

// ---- DashedPanel ----

TEST_F(UiTest, DashedPanelCountsAndCentresItsDashes) {
  host(R"(DashedPanel { objectName: "panel"; x: 10; y: 10; corner_radius: 14; width: 28; height: 62 })", 400, 300);
  QQuickItem* panel = item("panel");
  QObject* top = child(panel, "top_dashes");
  QObject* bottom = child(panel, "bottom_dashes");
  QObject* left = child(panel, "left_dashes");
  QObject* right = child(panel, "right_dashes");
  struct Case {
    qreal radius, width;
    int count;
    qreal first_x;
  };
  // A row of n dashes is 7n − 3 long and centred between the arcs.
  for (const Case& c : {Case{14, 28, 0, 0}, Case{14, 35, 1, 15.5}, Case{14, 62, 4, 18.5}, Case{16, 300, 38, 18.5},
                        Case{16, 38, 0, 0}, Case{16, 39, 1, 17.5}, Case{16, 45, 1, 20.5}}) {
    SCOPED_TRACE(testing::Message() << "R " << c.radius << " W " << c.width);
    panel->setProperty("corner_radius", c.radius);
    panel->setWidth(c.width);
    settle();
    ASSERT_EQ(top->property("count").toInt(), c.count);
    ASSERT_EQ(bottom->property("count").toInt(), c.count);
    // With no dashes there is no first or last item, and the lookups below would dereference null.
    if (c.count == 0) continue;
    EXPECT_DOUBLE_EQ(repeated_item(top, 0)->x(), c.first_x);
    QQuickItem* last = repeated_item(top, c.count - 1);
    EXPECT_DOUBLE_EQ(c.width - (last->x() + last->width()), c.first_x) << "equal gaps at both ends";
    EXPECT_EQ(repeated_item(bottom, 0)->y(), 61) << "on the last pixel row";
  }
  // The sides: 62 high with R 16 → floor(30 / 7) = 4 dashes, on the edges.
  ASSERT_EQ(left->property("count").toInt(), 4);
  // The loop ends with R 16 and W 45, which the side checks rely on. Four dashes are 25 long in a
  // room of 30, leaving 2.5 at each end, and the right side's dashes sit at 45 - 1 = 44.
  EXPECT_DOUBLE_EQ(repeated_item(left, 0)->y(), 16 + 2.5);
  EXPECT_EQ(repeated_item(right, 0)->x(), 44);
  EXPECT_EQ(repeated_item(left, 0)->x(), 0);
  // Wider by 7: one more dash above and below, none on the sides.
  panel->setWidth(52);
  settle();
  // The room grows from 13 to 20, so the count goes from 1 to 2. The side count depends on the
  // height, which has not changed.
  EXPECT_EQ(top->property("count").toInt(), 2);
  EXPECT_EQ(left->property("count").toInt(), 4);
}

// ---- ContactsEmptyState ----

TEST_F(UiTest, ContactsEmptyStateSaysWhyTheListIsEmpty) {
  host(R"(ContactsEmptyState { objectName: "empty"; x: 10; y: 10; width: 380 })");
  QQuickItem* empty = item("empty");
  QQuickItem* message = child(empty, "message");
  struct Case {
    int contacts, found;
    const char* starts;
  };
  // Having no contacts takes precedence: with 0 contacts the message is the same whether 0 or 2
  // people were found. The found count matters only once there are contacts.
  for (const Case& c : {Case{0, 0, "Контактов пока нет."}, Case{0, 2, "Контактов пока нет."},
                        Case{3, 0, "Ничего не найдено."}, Case{3, 1, "Среди ваших контактов такого нет"}}) {
    empty->setProperty("contacts_count", c.contacts);
    empty->setProperty("found_people_count", c.found);
    settle();
    EXPECT_TRUE(message->property("text").toString().startsWith(QString::fromUtf8(c.starts)))
        << c.contacts << " " << c.found << ": " << message->property("text").toString().toStdString();
  }
  EXPECT_EQ(child(empty, "message"), message) << "the message changes in place";
  EXPECT_EQ(message->x(), 20);
  // The message has a margin of 20 on both sides: 380 - 2 * 20 = 340.
  EXPECT_EQ(message->width(), 340);
  // The panel's height follows the message that the last case left in place, plus a fixed 80.
  EXPECT_NEAR(empty->height(), message->height() + 80, 0.01);
}

TEST_F(UiTest, FormWidgetsScreenshot) {
  // The markup uses T.Label, so it depends on host() importing a module under the qualifier T.
  host(R"(Column { x: 16; y: 16; spacing: 14
            Row { spacing: 16
              FormInput { objectName: "empty"; box_width: 260; placeholder: "ID, адрес или @ник" }
              FormInput { objectName: "nick"; box_width: 260; prefix: "@"; text: "anna"; monospace: true }
              FormInput { objectName: "bad"; box_width: 260; text: "12-34"; invalid: true } }
            Row { spacing: 16
              TrustedBadge { }
              CopyIdChip { id_text: "482 913 053" }
              CopyIdChip { id_text: "482 913 053"; copied: true } }
            Row { spacing: 16
              DashedPanel { width: 300; height: 90; corner_radius: 14
                T.Label { x: 20; y: 34; text: "Пунктирная рамка"; color: "#A0A6AE"; textFormat: Text.PlainText } }
              ContactsEmptyState { width: 400; contacts_count: 0 } } })",
       880, 320);
  // Only one field can hold the focus, so the shot shows the empty field focused next to a
  // prefixed one and an invalid one at rest.
  child(item("empty"), "input")->forceActiveFocus();
  settle();
  save_shot("form_widgets", grab());
}
