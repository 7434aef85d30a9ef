// The small shared widgets: dialog button, status dot, count pill, text chip,
// avatar, vertical separator, section label and encryption note.
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <climits>

#include "zavc/ui/call_view.hpp"
#include "zavc/ui/globals.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui::test;

namespace {

// Checks the shared widgets in two ways: by reading the properties of hosted QML items, and by
// counting pixels of a given colour in window grabs. The helpers here turn QObject properties into
// typed values and test a colour at the middle of a rectangle. Animated dots get a fixture that
// moves time by hand, so their tests call host(), then start_clock(), then run(). The tests named
// for screenshots hand their picture to save_shot before they check its pixels.
QColor colour_of(QObject* item, const char* property = "color") { return item->property(property).value<QColor>(); }
qreal real_of(QObject* item, const char* property) { return item->property(property).toReal(); }
// The object a QML Loader has created, or null while the Loader is inactive.
QObject* loaded(QObject* loader) { return loader->property("item").value<QObject*>(); }
// The window's fill, which shows wherever a widget is transparent and under which translucent
// colours are blended.
const QColor k_background("#0D0E10");
// The colour in the middle of `r` (a 2 × 2 square, within a few steps).
bool centre_is(const QImage& shot, const QRect& r, const QColor& want, int tolerance = 3) {
  // QRect::center() rounds down, so for an even size the square covers the true middle: with
  // columns 0 to 11 the centre is 5 and the square takes 5 and 6.
  return count_colour(shot, QRect(r.center(), QSize(2, 2)), want, tolerance) == 4;
}

}  // namespace

// ---- DialogButton ----

TEST_F(UiTest, DialogButtonLooksFollowPointerAndEnabledState) {
  host(R"(Row { x: 10; y: 10; spacing: 10
            DialogButton { objectName: "b"; width: 120; text: "Принять" }
            DialogButton { objectName: "other"; width: 120; text: "Отклонить" } })");
  QQuickItem* b = item("b");
  QQuickItem* frame = child(b, "frame");
  QQuickItem* caption = child(b, "caption");
  // The spy takes the signal by its string name because only a QQuickItem pointer is at hand, and
  // that class has no clicked signal of its own.
  QSignalSpy clicked(b, SIGNAL(clicked()));

  EXPECT_EQ(colour_of(frame).alpha(), 0) << "rest";
  EXPECT_EQ(b->height(), 44);
  mouse_move(b);
  EXPECT_EQ(colour_of(frame), QColor("#181B1F")) << "hovered";
  mouse_press(b);
  EXPECT_EQ(colour_of(frame), QColor("#1E2126")) << "pressed";
  // Released outside: no click, the fill goes back to transparent.
  QTest::mouseMove(&qwindow(), QPoint(300, 200));
  // The two buttons end at x = 260 and y = 54, so this point lies outside both, and the press that
  // began on the first one must be dropped.
  QTest::mouseRelease(&qwindow(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
  settle();
  EXPECT_EQ(colour_of(frame).alpha(), 0);
  EXPECT_EQ(clicked.count(), 0);
  click(b);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(child(b, "area")->property("cursorShape").toInt(), int(Qt::PointingHandCursor));

  b->setProperty("text_color", QColor("#F2B53A"));
  EXPECT_EQ(colour_of(caption), QColor("#F2B53A"));
  // From here on the disabled colour wins over text_color, both over the amber set before and over
  // the white set at the end.
  b->setProperty("enabled", false);
  EXPECT_EQ(colour_of(caption), QColor("#4A5058")) << "disabled caption ignores text_color";
  EXPECT_EQ(child(b, "area")->property("cursorShape").toInt(), int(Qt::ArrowCursor));
  mouse_move(b);
  EXPECT_EQ(colour_of(frame).alpha(), 0) << "a disabled button shows no hover";
  click(b);
  EXPECT_EQ(clicked.count(), 1) << "a disabled button does not click";
  b->setProperty("text_color", QColor("#FFFFFF"));
  EXPECT_EQ(colour_of(caption), QColor("#4A5058"));
}

TEST_F(UiTest, DialogButtonCentresItsCaptionEvenWhenWider) {
  host(R"(DialogButton { objectName: "narrow"; x: 100; width: 60; text: "Очень длинная подпись кнопки" }
          DialogButton { objectName: "empty"; y: 60; width: 80 })");
  QQuickItem* caption = child(item("narrow"), "caption");
  // Makes sure the text really is wider than the button; otherwise the centring below would not
  // test the overflow.
  EXPECT_GT(caption->width(), 60);
  // For a wide caption this is negative: 200 pixels of text in a 60-pixel button would start at
  // -70 and overhang equally on both sides.
  EXPECT_NEAR(caption->x(), (60 - caption->width()) / 2, 0.01);
  EXPECT_NEAR(caption->y(), (44 - caption->height()) / 2, 0.01);
  QQuickItem* empty = item("empty");
  EXPECT_EQ(empty->height(), 44);
  EXPECT_EQ(child(empty, "caption")->width(), 0);
}

TEST_F(UiTest, DialogButtonScreenshot) {
  host(R"(Row { x: 10; y: 10; spacing: 10
            DialogButton { objectName: "rest"; width: 130; text: "Принять" }
            DialogButton { objectName: "hover"; width: 130; text: "Принять" }
            DialogButton { objectName: "press"; width: 130; text: "Принять" }
            DialogButton { objectName: "off"; width: 130; text: "Принять"; enabled: false }
            DialogButton { objectName: "amber"; width: 130; text: "Показать"; text_color: "#F2B53A" } })",
       720, 70);
  // The order of these shots must match the order of cases[] below, as the two are paired by
  // index.
  QList<QPair<QString, QImage>> shots;
  // The 2 is a margin around the item, so a 130 × 44 button gives a 134 × 48 picture.
  shots << qMakePair(QStringLiteral("обычная"), grab(item("rest"), 2));
  mouse_move(item("hover"));
  shots << qMakePair(QStringLiteral("наведение"), grab(item("hover"), 2));
  // The pointer leaves the hover button here, which is why that button was grabbed first. Each
  // look has to be taken before the next pointer event.
  mouse_press(item("press"));
  shots << qMakePair(QStringLiteral("нажата"), grab(item("press"), 2));
  // Ends the press before the remaining shots. The pointer is over neither of the two buttons
  // still to be grabbed, so they show no hover.
  mouse_release(item("press"));
  shots << qMakePair(QStringLiteral("выключена"), grab(item("off"), 2));
  shots << qMakePair(QStringLiteral("text_color"), grab(item("amber"), 2));
  save_shot("dialog_button", montage(shots));

  // Each state as drawn: the frame's fill beside the caption (inside its
  // straight left edge) and the caption's colour.
  const QRect side(6, 14, 10, 20);
  struct Case {
    const char* name;
    QColor fill, caption;
  };
  const Case cases[] = {{"rest", k_background, QColor("#EDEEF0")},
                        {"hover", QColor("#181B1F"), QColor("#EDEEF0")},
                        {"press", QColor("#1E2126"), QColor("#EDEEF0")},
                        {"off", k_background, QColor("#4A5058")},
                        {"amber", k_background, QColor("#F2B53A")}};
  for (int i = 0; i < 5; ++i) {
    const auto& c = cases[i];
    const QImage& shot = shots[i].second;
    EXPECT_EQ(shot.size(), QSize(134, 48)) << c.name;
    // Every one of the 200 pixels must have the fill colour. The area is in picture coordinates,
    // so column 6 of the shot is column 4 of the button.
    EXPECT_EQ(count_colour(shot, side, c.fill, 2), side.width() * side.height()) << c.name;
    const QRect caption = rect_in(shot, child(item(c.name), "caption"), item(c.name), 2);
    // Glyph edges are blended with the fill, so the check asks only for some pixels near the
    // caption's colour, with a wide tolerance.
    EXPECT_GT(count_colour(shot, caption, c.caption, 16), 0) << c.name;
  }
  // Index 3 is the disabled button. A wide tolerance makes this absence check stricter, because
  // near matches count as bright too.
  EXPECT_EQ(count_colour(shots[3].second, rect_in(shots[3].second, child(item("off"), "caption"), item("off"), 2),
                         QColor("#EDEEF0"), 40),
            0)
      << "a disabled caption is not drawn bright";
}

// ---- PulsingDot ----

// The dot's rhythm follows the window's animation clock; its easing runs on
// the animation driver. `run` moves both, so they stay in step as they do on
// screen.
class PulsingDotTest : public UiTest {
 protected:
  zavc::ui::AnimationClock& clock() { return window().globals().animation_clock(); }
  // The clock is stopped before it is read. Read the other way round, it could tick in between,
  // and run(), which sets absolute times, would start by moving it back.
  void start_clock() {
    clock().set_manual(true);
    now_ = clock().ms();
  }
  void run(int ms) {
    while (ms > 0) {
      // Steps are at most 10 ms, with the remainder last: 25 ms runs as 10, 10 and 5. The clock
      // moves before the easing in each step, so a flip and the easing it starts stay within one
      // small step of each other, where a single long step would lump them together.
      const int step = std::min(ms, 10);
      now_ += step;
      clock().set_ms(now_);
      advance(step);
      ms -= step;
    }
  }
  // The absolute reading last given to the clock, in milliseconds; run() adds to it.
  double now_ = 0;
};

TEST_F(PulsingDotTest, InactiveFromTheStartStaysStillAndHoldsNoClock) {
  host(R"(PulsingDot { objectName: "dot"; x: 50; y: 50; size: 12; active: false })");
  start_clock();
  QQuickItem* dot = item("dot");
  EXPECT_EQ(clock().holders(), 0);
  run(2000);
  EXPECT_FALSE(dot->property("phase").toBool());
  // The look at rest: the dot opaque, the halo at half opacity and exactly as wide as the dot.
  EXPECT_DOUBLE_EQ(real_of(child(dot, "dot_layer"), "opacity"), 1.0);
  EXPECT_DOUBLE_EQ(real_of(child(dot, "halo_layer"), "opacity"), 0.5);
  EXPECT_DOUBLE_EQ(child(dot, "halo")->width(), 12);
}

TEST_F(PulsingDotTest, FlipsEvery700msOfTheClockAndKeepsItsPhaseWhenStopped) {
  host(R"(PulsingDot { objectName: "dot"; x: 50; y: 50; size: 12 })");
  start_clock();
  QQuickItem* dot = item("dot");
  EXPECT_EQ(clock().holders(), 1) << "a pulsing dot keeps the clock going";
  // Its start may lie a tick before the clock was stopped for the test.
  const int late = static_cast<int>(now_ - dot->property("pulse_since").toDouble());
  ASSERT_GE(late, 0);
  // `late` is the part of the first 700 ms already gone when the clock stopped. Below 300 it
  // leaves a run of more than 200 ms for the `500 - late` step further down.
  ASSERT_LT(late, 300);
  // Moves only the animation driver while the clock stands, which shows that the flips do not come
  // from the driver.
  advance(2000);
  EXPECT_FALSE(dot->property("phase").toBool()) << "no flip while the clock stands";

  // Brings the dot to 500 ms of its first period. Setting active again must not restart the count:
  // 210 ms more make 710 and a flip, whereas a restarted count would stand at 210 with no flip.
  run(500 - late);
  dot->setProperty("active", true);  // again: the rhythm is left alone
  run(210);
  EXPECT_TRUE(dot->property("phase").toBool()) << "first flip at 700 ms";
  // Now at 1310 ms, 600 after the flip was seen: the dimming is over but the halo has not reached
  // its full width.
  run(600);
  EXPECT_NEAR(real_of(child(dot, "dot_layer"), "opacity"), 0.45, 1e-6) << "the dot dims within 600 ms";
  EXPECT_GT(child(dot, "halo")->width(), 12);
  EXPECT_LT(child(dot, "halo")->width(), 31.2) << "the halo is still growing when the next flip comes";

  run(100);  // 1410 ms: flipped back
  EXPECT_FALSE(dot->property("phase").toBool());
  run(700);  // 2110 ms: flipped again; stop while dimmed
  ASSERT_TRUE(dot->property("phase").toBool());
  dot->setProperty("active", false);
  EXPECT_EQ(clock().holders(), 0);
  // The clock is released, but an easing already begun still runs to its end, as it hangs on the
  // driver. The dot was stopped only about 10 ms into its dimming and yet reaches the final
  // values.
  run(3000);
  EXPECT_TRUE(dot->property("phase").toBool()) << "stopping keeps the phase";
  EXPECT_NEAR(real_of(child(dot, "dot_layer"), "opacity"), 0.45, 1e-6);
  EXPECT_NEAR(real_of(child(dot, "halo_layer"), "opacity"), 0.0, 1e-6);
  QQuickItem* halo = child(dot, "halo");
  // The grown halo is 2.6 times the dot: 2.6 × 12 = 31.2. Its offset is (12 - 31.2) / 2 = -9.6.
  EXPECT_NEAR(halo->width(), 31.2, 1e-6);
  EXPECT_NEAR(halo->x(), -9.6, 1e-6) << "the halo stays centred on the dot";
  EXPECT_NEAR(halo->y(), -9.6, 1e-6);

  // Started again, the rhythm counts from the restart and from the kept phase.
  dot->setProperty("active", true);
  // The time spent stopped does not count. 690 ms after the restart there is no flip yet, at 710
  // the kept true turns false, and at 1410 it turns true again.
  run(690);
  EXPECT_TRUE(dot->property("phase").toBool());
  run(20);
  EXPECT_FALSE(dot->property("phase").toBool());
  run(700);
  EXPECT_TRUE(dot->property("phase").toBool());
}

TEST_F(PulsingDotTest, DotsReleaseTheClockWhenTheyGo) {
  host(R"(Item { objectName: "holder"; property bool shown: true
                 Loader { active: parent.shown
                          sourceComponent: Row { PulsingDot {} PulsingDot { active: false } PulsingDot {} } } })");
  // Three dots are made but one is inactive, and only active dots hold the clock.
  EXPECT_EQ(clock().holders(), 2);
  EXPECT_TRUE(clock().running());
  // Turns the Loader off, which destroys the dots while two of them are still active, so they have
  // to let go of the clock on destruction and not only when active changes.
  item("holder")->setProperty("shown", false);
  settle();
  EXPECT_EQ(clock().holders(), 0);
  EXPECT_FALSE(clock().running()) << "nothing pulses, nothing ticks";
}

TEST_F(PulsingDotTest, Screenshot) {
  // Setting phase on an inactive dot gives the grown look at once, so these shots need no timing;
  // only the live dot depends on the clock.
  host(R"(Row { x: 30; y: 30; spacing: 40
            PulsingDot { objectName: "rest"; active: false }
            PulsingDot { objectName: "grown"; active: false; phase: true }
            PulsingDot { objectName: "big"; active: false; size: 12 }
            PulsingDot { objectName: "big_grown"; active: false; size: 12; phase: true }
            PulsingDot { objectName: "amber"; active: false; color: "#F2B53A" }
            PulsingDot { objectName: "live"; size: 12 } })",
       330, 80);
  start_clock();
  // The flip comes at 700 ms, so after 1000 the easing has run for about 300 of its 600.
  run(1000);  // the live dot is mid-pulse
  const QImage shot = grab();
  save_shot("pulsing_dot", shot.scaled(shot.size() * 2));

  // At rest the dot is in full colour with its halo under it; grown, the
  // dot is dimmed and the halo faded out; the live one is drawn mid-pulse.
  const QColor green("#5EE08F");
  // The expected colour is the dot at 0.45 opacity over the window: red, for example, goes from 94
  // to about 49. The halo is fully faded in this phase and adds nothing.
  QColor dimmed = green;
  dimmed.setAlphaF(0.45);
  dimmed = over(dimmed, k_background);
  EXPECT_TRUE(centre_is(shot, rect_in(shot, item("rest")), green));
  EXPECT_TRUE(centre_is(shot, rect_in(shot, item("big")), green));
  EXPECT_TRUE(centre_is(shot, rect_in(shot, item("grown")), dimmed, 4));
  EXPECT_TRUE(centre_is(shot, rect_in(shot, item("big_grown")), dimmed, 4));
  EXPECT_TRUE(centre_is(shot, rect_in(shot, item("amber")), QColor("#F2B53A")));
  const QRect rest = rect_in(shot, item("rest"));
  // A strip 4 pixels wide, starting 3 pixels right of the dot's last column, must be pure
  // background.
  EXPECT_EQ(count_colour(shot, QRect(rest.right() + 3, rest.top(), 4, rest.height()), k_background, 1),
            4 * rest.height())
      << "the resting halo does not reach beyond the dot";
  // The exact colour in mid-pulse is not fixed, so this asks only that none of the four centre
  // pixels looks like background.
  EXPECT_EQ(count_colour(shot, QRect(rect_in(shot, item("live")).center(), QSize(2, 2)), k_background, 8), 0);
}

// ---- CountPill ----

TEST_F(UiTest, CountPillWidthIsTextPlusSixteenButAtLeast22) {
  host(R"(Column { spacing: 4
            CountPill { objectName: "p0"; text: "" }
            CountPill { objectName: "p1"; text: "5" }
            CountPill { objectName: "p2"; text: "42" }
            CountPill { objectName: "p3"; text: "128" }
            CountPill { objectName: "p4"; text: "99+" }
            CountPill { objectName: "p5"; text: "1 048 576" } })");
  for (int i = 0; i < 6; ++i) {
    QQuickItem* pill = item(QStringLiteral("p%1").arg(i));
    QQuickItem* label = child(pill, "label");
    // Eight pixels on each side of the text, with a floor: empty text would give 16 and is raised
    // to 22, while a 30-pixel label gives 46.
    const qreal want = std::max(label->implicitWidth() + 16, 22.0);
    EXPECT_DOUBLE_EQ(pill->width(), want) << i;
    EXPECT_EQ(pill->height(), 19) << i;
    EXPECT_DOUBLE_EQ(real_of(pill, "radius"), 9.5);
    EXPECT_NEAR(label->x(), (pill->width() - label->width()) / 2, 1e-9) << i;
    EXPECT_NEAR(label->y(), (19 - label->height()) / 2, 1e-9) << i;
  }
  EXPECT_EQ(item("p0")->width(), 22);
  EXPECT_GT(item("p5")->width(), 22);
}

TEST_F(UiTest, CountPillRepaintsWithNewColours) {
  host(R"(CountPill { objectName: "pill"; x: 20; y: 20; text: "3" }
          CountPill { objectName: "amber"; x: 60; y: 20; text: "12" }
          CountPill { objectName: "long"; x: 100; y: 20; text: "1 048 576" })",
       220, 60);
  QQuickItem* amber = item("amber");
  const QImage before = grab();
  // Three pixels in from the left edge and in the middle row. The text has at least 8 pixels on
  // either side, so the point hits the fill and never a digit.
  EXPECT_EQ(before.pixelColor(60 + 3, 20 + 9), QColor("#1E2126"));
  amber->setProperty("background", QColor("#F2B53A"));
  amber->setProperty("text_color", QColor("#1A1405"));
  // A second grab of the same item proves that the new colours reach the screen and not just the
  // properties.
  const QImage after = grab();
  EXPECT_EQ(after.pixelColor(60 + 3, 20 + 9), QColor("#F2B53A"));
  save_shot("count_pill", after.scaled(after.size() * 2));
}

// ---- TextChip ----

TEST_F(UiTest, TextChipWidthFollowsTextAndHeightFollowsFontSize) {
  // Heights come in two steps: sizes 11 and 12 give 22, while 12.5 and 13 give 26. The 12.5 row
  // pins the step down to just above 12.
  struct Case {
    const char* text;
    double font_size;
    double padding;
    double height;
  } cases[] = {
      {"", 12, 9, 22},         {"экран", 12, 9, 22},        {"запрос", 11, 7, 22}, {"сотрудник Zavlink", 11, 7, 22},
      {"вы вошли", 12, 9, 22}, {"управление", 12.5, 9, 26}, {"файлы", 13, 10, 26},
  };
  QString body = "Column { spacing: 4\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Scene and expectations come from the same table, so they cannot drift apart. The arg() calls
    // run one after another over the whole string, so a case text containing a quote or a marker
    // such as %3 would spoil the QML.
    body += QStringLiteral("TextChip { objectName: \"c%1\"; text: \"%2\"; font_size: %3; padding_x: %4 }\n")
                .arg(i)
                .arg(QString::fromUtf8(cases[i].text))
                .arg(cases[i].font_size)
                .arg(cases[i].padding);
  }
  host(body + "}");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    QQuickItem* chip = item(QStringLiteral("c%1").arg(i));
    QQuickItem* label = child(chip, "label");
    EXPECT_DOUBLE_EQ(chip->width(), label->implicitWidth() + 2 * c.padding) << c.text;
    EXPECT_DOUBLE_EQ(chip->height(), c.height) << c.text;
    EXPECT_DOUBLE_EQ(real_of(chip, "radius"), c.height / 2) << c.text;
    EXPECT_NEAR(label->x(), (chip->width() - label->width()) / 2, 1e-9);
    EXPECT_NEAR(label->y(), (c.height - label->height()) / 2, 1e-9);
  }
  // Nothing but 2 × 9 of padding remains; unlike the count pill, a chip has no minimum width.
  EXPECT_DOUBLE_EQ(item("c0")->width(), 18) << "an empty chip is its padding";
}

TEST_F(UiTest, TextChipScreenshot) {
  host(R"(Column { x: 10; y: 10; spacing: 8
            TextChip { objectName: "staff"; text: "сотрудник Zavlink"; text_color: "#FFD27A"; background: "#1AF2B53A"; font_size: 11; padding_x: 7 }
            TextChip { objectName: "request"; text: "запрос"; text_color: "#F5D9A1"; background: "#241B0B"; font_size: 11; padding_x: 7 }
            Row { spacing: 6
              TextChip { objectName: "plain"; text: "экран" } TextChip { text: "управление" } TextChip { text: "буфер" } TextChip { text: "файлы" } }
            TextChip { text: "вчера"; text_color: "#A0A6AE"; background: "#16181C"; padding_x: 10 }
            TextChip { text: "вы вошли"; text_color: "#9FD8B3"; background: "#1A2318" }
            TextChip { text: "необязательно"; text_color: "#A0A6AE" }
            TextChip { objectName: "large"; text: "крупный шрифт"; font_size: 14 } })",
       340, 250);
  const QImage shot = grab();
  save_shot("text_chip", shot.scaled(shot.size() * 2));

  // Each chip's pill in its background (a translucent one over the window)
  // inside its left padding, and its text in its colour.
  struct Case {
    const char* name;
    QColor background, text;
    int padding, height;
  };
  // The staff chip's background is translucent, with alpha 0x1A or about a tenth, so the expected
  // colour is blended over the window: red 242 over 13 comes to about 36.
  const Case cases[] = {{"staff", over(QColor::fromRgba(0x1AF2B53A), k_background), QColor("#FFD27A"), 7, 22},
                        {"request", QColor("#241B0B"), QColor("#F5D9A1"), 7, 22},
                        {"plain", QColor("#1E2126"), QColor("#C9CDD2"), 9, 22},
                        {"large", QColor("#1E2126"), QColor("#C9CDD2"), 9, 26}};
  for (const auto& c : cases) {
    const QRect r = rect_in(shot, item(c.name));
    EXPECT_EQ(r.height(), c.height) << c.name;
    // Samples 2 × 2 pixels in the left padding. With a padding of 7 they start at column 3 and
    // with 9 at column 4, so they end before the text begins.
    EXPECT_EQ(count_colour(shot, QRect(r.left() + c.padding / 2, r.center().y() - 1, 2, 2), c.background, 3), 4)
        << c.name;
    EXPECT_GT(count_colour(shot, rect_in(shot, child(item(c.name), "label")), c.text, 24), 0) << c.name;
  }
}

// ---- Avatar ----

TEST_F(UiTest, AvatarDiscColourFollowsTheSeedIncludingTheMostNegative) {
  host(R"(Avatar { objectName: "a"; x: 10; y: 10; size: 44; initials: "ИП" })");
  QQuickItem* a = item("a");
  QQuickItem* disc = child(a, "disc");
  // The expected colours follow the seed's absolute value modulo 5: -7 gives 2, like seed 2, and 9
  // gives 4. INT_MIN is the hard case, because its absolute value does not fit in an int; taken as
  // 2147483648 it gives 3.
  struct Case {
    int seed;
    const char* colour;
  } cases[] = {
      {0, "#3A3F4A"}, {5, "#3A3F4A"}, {-5, "#3A3F4A"}, {1, "#4A3B2A"},       {-7, "#2C4239"},      {2, "#2C4239"},
      {3, "#3B3550"}, {4, "#47323A"}, {9, "#47323A"},  {INT_MIN, "#3B3550"}, {INT_MAX, "#2C4239"}, {-1, "#4A3B2A"},
  };
  for (const Case& c : cases) {
    a->setProperty("color_seed", c.seed);
    EXPECT_EQ(colour_of(disc), QColor(c.colour)) << "seed " << c.seed;
  }
  // The group colour overrides the seed's, and the photo's overrides the group's, since is_group
  // is still true when has_photo is set.
  a->setProperty("is_group", true);
  EXPECT_EQ(colour_of(disc), QColor("#2A3140"));
  a->setProperty("has_photo", true);
  EXPECT_EQ(colour_of(disc), QColor("#1A1D21"));
}

TEST_F(UiTest, AvatarShowsExactlyOneOfPhotoGroupIconAndInitials) {
  host(R"(Avatar { objectName: "a"; size: 44 })");
  QQuickItem* a = item("a");
  // Each part sits in its own Loader, so a non-null item means the part exists. Comparing all
  // three together also catches two parts shown at once.
  auto parts = [&] {
    return std::array<bool, 3>{loaded(child(a, "photo_part")) != nullptr, loaded(child(a, "group_part")) != nullptr,
                               loaded(child(a, "initials_part")) != nullptr};
  };
  EXPECT_EQ(parts(), (std::array<bool, 3>{false, false, true}));
  EXPECT_EQ(child(a, "initials")->property("text").toString(), "?") << "an embedding that binds nothing shows ?";
  a->setProperty("is_group", true);
  EXPECT_EQ(parts(), (std::array<bool, 3>{false, true, false}));
  a->setProperty("has_photo", true);  // with no picture given yet
  EXPECT_EQ(parts(), (std::array<bool, 3>{true, false, false}));
  // Clearing is_group changes nothing while has_photo is set, as the photo comes first in either
  // case.
  a->setProperty("is_group", false);
  EXPECT_EQ(parts(), (std::array<bool, 3>{true, false, false}));
  QImage photo(80, 60, QImage::Format_RGB32);
  photo.fill(QColor("#5EE08F"));
  a->setProperty("photo", photo);
  settle();
  auto* frame = loaded(child(a, "photo_part"));
  // The same cache key shows that the loaded part got the image itself.
  EXPECT_EQ(frame->property("image").value<QImage>().cacheKey(), photo.cacheKey());
  a->setProperty("has_photo", false);
  // Initials explicitly set to empty stay empty; the question mark is only the default for a
  // property nobody has set.
  a->setProperty("initials", "");
  EXPECT_EQ(parts(), (std::array<bool, 3>{false, false, true}));
  EXPECT_EQ(child(a, "initials")->property("text").toString(), "");
}

TEST_F(UiTest, AvatarDotAndBadgeGeometryFollowSize) {
  host(R"(Avatar { objectName: "a"; x: 20; y: 20; size: 44; initials: "ВК"; show_online: true; verified: true })");
  QQuickItem* a = item("a");
  struct Case {
    // At 44 the dot is 0.3 of the size (13.2), its border 0.2 of the dot, the badge 0.36 of the
    // size (15.84) and the check 0.6 of the badge. At 20 the floors apply: the dot would be 6 but
    // is 10, and the badge would be 7.2 but is 14. The dot sticks out by 1 pixel (44 - 13.2 + 1 =
    // 31.8) and the badge by 2 (44 - 15.84 + 2 = 30.16).
    double size, dot, dot_at, dot_border, badge, badge_x, check, check_at;
  } cases[] = {
      {44, 13.2, 31.8, 2.64, 15.84, 30.16, 9.504, 3.168},
      {20, 10, 11, 2, 14, 8, 8.4, 2.8},
  };
  for (const Case& c : cases) {
    a->setProperty("size", c.size);
    // Turned on again for each row, since the previous round ended with it off.
    a->setProperty("show_online", true);
    settle();
    QQuickItem* dot = child(a, "online_dot");
    QQuickItem* dot_part = child(a, "online_part");
    EXPECT_NEAR(dot->width(), c.dot, 1e-9);
    EXPECT_NEAR(dot_part->x(), c.dot_at, 1e-9);
    EXPECT_NEAR(dot_part->y(), c.dot_at, 1e-9);
    // A QML border is a grouped object, so its width is read through that object.
    EXPECT_NEAR(dot->property("border").value<QObject*>()->property("width").toReal(), c.dot_border, 1e-9);
    QQuickItem* badge = child(a, "badge");
    QQuickItem* badge_part = child(a, "badge_part");
    EXPECT_NEAR(badge->width(), c.badge, 1e-9);
    EXPECT_NEAR(badge_part->x(), c.badge_x, 1e-9);
    EXPECT_NEAR(badge_part->y(), -2, 1e-9) << "with the dot the badge moves to the top";
    QQuickItem* check = child(a, "check");
    EXPECT_NEAR(check->width(), c.check, 1e-9);
    EXPECT_NEAR(check->x(), c.check_at, 1e-9);
    // Without the dot the badge drops to the bottom right corner, where its y equals its x.
    a->setProperty("show_online", false);
    EXPECT_NEAR(badge_part->y(), c.badge_x, 1e-9);
  }
  a->setProperty("size", 44);
  EXPECT_EQ(child(a, "initials")->property("font").value<QFont>().pixelSize(), 18) << "0.42 × 44, whole pixels";
}

TEST_F(UiTest, AvatarScreenshot) {
  // The picture is wider than it is high, and its hue changes from column to column at a constant
  // saturation of 120, which the colour check below relies on.
  QImage photo(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) photo.setPixelColor(x, y, QColor::fromHsv((x * 4) % 360, 120, 200));
  }
  host(R"(Row { x: 14; y: 14; spacing: 14
            Avatar { objectName: "seed0"; size: 44; initials: "АБ"; color_seed: 0 }
            Avatar { objectName: "seed1"; size: 44; initials: "ВГ"; color_seed: 1 }
            Avatar { objectName: "seed2"; size: 44; initials: "ДЕ"; color_seed: 2 }
            Avatar { objectName: "seed3"; size: 44; initials: "ЖЗ"; color_seed: 3 }
            Avatar { objectName: "seed4"; size: 44; initials: "ИК"; color_seed: 4 }
            Avatar { objectName: "group"; size: 44; is_group: true }
            Avatar { objectName: "photo"; size: 44; has_photo: true }
            Avatar { objectName: "online"; size: 44; initials: "ЛМ"; show_online: true; backdrop_color: "#16181C" }
            Avatar { objectName: "verified"; size: 44; initials: "НО"; verified: true }
            Avatar { size: 44; initials: "ПР"; show_online: true; verified: true }
            Avatar { size: 20; initials: "С"; show_online: true; verified: true }
            Avatar { objectName: "large"; size: 80; initials: "Т"; color_seed: -2147483648 } })",
       840, 110);
  // The image is set from C++ after loading; until then the avatar has has_photo set with no
  // picture.
  item("photo")->setProperty("photo", photo);
  const QImage shot = grab();
  save_shot("avatar", shot.scaled(shot.size() * 2));

  // Each disc in its colour left of the initials, the group icon, the
  // photo's colours, the online dot and the verified badge where they sit.
  auto disc_at = [&](const char* name) {
    const QRect r = rect_in(shot, item(name));
    // An eighth of the width in from the left, at mid-height: column 5 of a 44-pixel disc. That is
    // inside the circle but left of the centred initials.
    return QRect(r.left() + r.width() / 8, r.center().y(), 2, 2);
  };
  struct Case {
    const char* name;
    QColor disc;
  };
  for (const auto& c :
       {Case{"seed0", QColor("#3A3F4A")}, Case{"seed1", QColor("#4A3B2A")}, Case{"seed2", QColor("#2C4239")},
        Case{"seed3", QColor("#3B3550")}, Case{"seed4", QColor("#47323A")}, Case{"group", QColor("#2A3140")},
        Case{"large", QColor("#3B3550")}}) {
    EXPECT_EQ(count_colour(shot, disc_at(c.name), c.disc, 3), 4) << c.name;
  }
  EXPECT_GT(count_colour(shot, rect_in(shot, item("group")), QColor("#C9CDD2"), 24), 0) << "the group icon";
  const QColor photo_centre = shot.pixelColor(rect_in(shot, item("photo")).center());
  // The photo has saturation 120, while the disc used behind photos, #1A1D21, has about 54, so 80
  // separates the two.
  EXPECT_GT(photo_centre.hsvSaturation(), 80) << "the photo, not a grey disc";
  const QRect online = rect_in(shot, item("online"));
  // The dot covers about 31.8 to 45 of the 44-pixel avatar on both axes, so the middle of this
  // 12-pixel square falls inside its border, on the green.
  EXPECT_TRUE(centre_is(shot, QRect(online.right() - 12, online.bottom() - 12, 12, 12), QColor("#3FCF8E")));
  const QRect verified = rect_in(shot, item("verified"));
  // The check mark covers part of the badge, so a count is asked for rather than a full square.
  EXPECT_GT(count_colour(shot, QRect(verified.right() - 14, verified.bottom() - 14, 16, 16), QColor("#F2B53A"), 3), 40);
  EXPECT_EQ(count_colour(shot, QRect(verified.right() - 14, verified.top(), 16, 14), QColor("#F2B53A"), 3), 0)
      << "without the online dot the badge sits at the bottom";
}

// ---- BrandMark ----

// The product's mark scales as one: square, radius 0.2 of the side, the bold
// dark "Z" at 0.63 of it (to the whole pixel) in the middle, at each size
// the windows give it and after a change at run time.
TEST_F(UiTest, BrandMarkScalesItsSquareRadiusAndLetterWithItsSize) {
  host(R"(Row { x: 10; y: 10; spacing: 10
            BrandMark { objectName: "default" }
            BrandMark { objectName: "m22"; size: 22 }
            BrandMark { objectName: "m26"; size: 26 }
            BrandMark { objectName: "m32"; size: 32 }
            BrandMark { objectName: "m34"; size: 34 }
            BrandMark { objectName: "m36"; size: 36 } })",
       260, 60);
  const auto check = [&](QQuickItem* mark, double side) {
    SCOPED_TRACE(side);
    // A failed ASSERT leaves only this lambda, so the marks after it are still checked.
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->width(), side);
    EXPECT_EQ(mark->height(), side);
    EXPECT_DOUBLE_EQ(real_of(mark, "radius"), 0.2 * side);
    EXPECT_EQ(colour_of(mark), QColor("#F2B53A"));
    QQuickItem* letter = child(mark, "letter");
    ASSERT_NE(letter, nullptr);
    EXPECT_EQ(letter->property("text").toString(), "Z");
    const QFont font = letter->property("font").value<QFont>();
    // Rounded to the nearest whole pixel: 30 gives 18.9 and so 19, while 26 gives 16.38 and so 16.
    EXPECT_EQ(font.pixelSize(), qRound(0.63 * side));
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_EQ(colour_of(letter), QColor("#1A1405"));
    // Centred on its measured size, within a pixel.
    EXPECT_NEAR(letter->x() + letter->width() / 2, side / 2, 0.5);
    EXPECT_NEAR(letter->y() + letter->height() / 2, side / 2, 0.5);
  };
  check(item("default"), 30);
  // Only the first element spells out the pair type; the braced ones after it take theirs from it.
  for (auto [name, side] : {std::pair{"m22", 22.0}, {"m26", 26.0}, {"m32", 32.0}, {"m34", 34.0}, {"m36", 36.0}})
    check(item(name), side);
  const QImage shot = grab();
  save_shot("brand_mark", shot.scaled(shot.size() * 2));
  // The amber square with dark strokes of the letter inside it.
  const QRect at36 = rect_in(shot, item("m36"));
  EXPECT_GT(count_colour(shot, at36, QColor("#1A1405"), 24), 20);
  // More than half of the 1296 pixels, which leaves room for the letter, its soft edges and the
  // rounded corners.
  EXPECT_GT(count_colour(shot, at36, QColor("#F2B53A"), 3), 36 * 36 / 2);

  // Changes the mark that started with the default side of 30, so the size, radius and letter must
  // all follow a change after loading.
  item("default")->setProperty("size", 36);
  settle();
  check(item("default"), 36);
}

// ---- VerticalSeparator ----

TEST_F(UiTest, VerticalSeparatorCentresAFixedLineInItsSlot) {
  host(R"(Row { VerticalSeparator { objectName: "s24"; height: 24 }
                VerticalSeparator { objectName: "s40"; height: 40 }
                VerticalSeparator { objectName: "s10"; height: 10 } })");
  // The line keeps its 24 pixels and is centred as (height - 24) / 2: a slot of 40 gives 8, and a
  // slot of 10 gives -7, where the line overhangs at both ends. The slot's 13 pixels are the line
  // with 6 on each side.
  for (auto [name, y] : {std::pair{"s24", 0.0}, std::pair{"s40", 8.0}, std::pair{"s10", -7.0}}) {
    QQuickItem* slot = item(name);
    QQuickItem* line = child(slot, "line");
    EXPECT_EQ(slot->width(), 13) << name;
    EXPECT_EQ(line->x(), 6) << name;
    EXPECT_EQ(line->y(), y) << name;
    EXPECT_EQ(line->width(), 1) << name;
    EXPECT_EQ(line->height(), 24) << name;
  }
}

TEST_F(UiTest, VerticalSeparatorScreenshot) {
  host(R"(Row { x: 10; y: 10; spacing: 0; height: 40
            DialogButton { width: 60; text: "А"; height: 40 }
            VerticalSeparator { objectName: "separator"; height: 40 }
            DialogButton { width: 60; text: "Б"; height: 40 } })",
       160, 60);
  const QImage shot = grab();
  save_shot("vertical_separator", shot.scaled(shot.size() * 2));

  // A 24-pixel line in the middle of its slot, nothing else in the slot.
  const QRect line = rect_in(shot, child(item("separator"), "line"));
  EXPECT_EQ(line.size(), QSize(1, 24));
  EXPECT_EQ(count_colour(shot, line, QColor("#2A2E35"), 2), 24);
  const QRect slot = rect_in(shot, item("separator"));
  // The slot has 13 × 40 = 520 pixels, so exactly 496 must be background. One stray pixel from the
  // line or from a neighbouring button fails the check.
  EXPECT_EQ(count_colour(shot, slot, k_background, 2), slot.width() * slot.height() - 24);
}

// ---- SectionLabel and ChatEncryptionNote ----

// The caption over a group of items: 13 px, weight 600, grey, 0.8 px between
// letters, one line; the history's column headers take 12 px and 0.7; a
// caption wider than its place is cut at its edge, not wrapped or elided.
TEST_F(UiTest, SectionLabelDefaultsOverridesAndClipping) {
  host(R"(Column { x: 10; y: 10; spacing: 10
            SectionLabel { objectName: "plain"; text: "ИЗ КОНТАКТОВ" }
            HistoryColumnLabel { objectName: "history"; text: "КОГДА" }
            SectionLabel { objectName: "narrow"; width: 60; text: "ТАК ВАС ВИДЯТ ДРУГИЕ" } })",
       300, 120);
  struct Case {
    const char* name;
    int size;
    double spacing;
  } cases[] = {{"plain", 13, 0.8}, {"history", 12, 0.7}, {"narrow", 13, 0.8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QQuickItem* label = item(c.name);
    const QFont font = label->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), c.size);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    // The spacing reads back slightly off: 0.8 is held as 51/64, about 0.797, which is well within
    // the tolerance of one 64th.
    EXPECT_NEAR(font.letterSpacing(), c.spacing, 1.0 / 64) << "kept in 64ths of a pixel";
    EXPECT_FALSE(font.italic());
    EXPECT_EQ(font.family(), "Onest");
    EXPECT_EQ(label->property("color").value<QColor>(), QColor("#7C838C"));
    EXPECT_EQ(label->property("wrapMode").toInt(), 0) << "Text.NoWrap";
    EXPECT_EQ(label->property("elide").toInt(), 3) << "Text.ElideNone";
    EXPECT_EQ(label->property("lineCount").toInt(), 1);
    EXPECT_EQ(label->property("horizontalAlignment").toInt(), int(Qt::AlignLeft));
  }
  QQuickItem* narrow = item("narrow");
  // Confirms that the text needs more than its 60 pixels; without that, the empty strip checked
  // below would prove nothing.
  EXPECT_GT(narrow->implicitWidth(), 60);
  EXPECT_EQ(narrow->property("text").toString(), "ТАК ВАС ВИДЯТ ДРУГИЕ") << "nothing elided";
  const QImage shot = grab();
  const QRect r = rect_in(shot, narrow);
  const QRect beyond(r.right() + 1, r.top(), 100, r.height());
  // The strip is 100 pixels wide and must match the background exactly, so even a faint glyph edge
  // past the label's right side is caught.
  EXPECT_EQ(count_colour(shot, beyond, QColor("#0D0E10"), 0), beyond.width() * beyond.height())
      << "nothing drawn past its edge";
  EXPECT_GT(count_colour(shot, r, QColor("#7C838C"), 40), 0);
}

// The green pill of the messenger: as wide as its text or its room, its
// height the text's plus 10 above and below, fully rounded ends, the
// padlock centred on its height; a narrower room wraps the text and the
// pill grows.
TEST_F(UiTest, EncryptionNoteWrapsGrowsAndStaysRound) {
  host(R"(Column { x: 10; y: 10; spacing: 10
            ChatEncryptionNote { objectName: "wide"; max_width: 900 }
            ChatEncryptionNote { objectName: "mid"; max_width: 420 }
            ChatEncryptionNote { objectName: "narrow"; max_width: 200 } })",
       940, 300);
  int lines = 0;
  // The rooms must go from wide to narrow, because each round expects more lines than the one
  // before.
  for (const char* name : {"wide", "mid", "narrow"}) {
    SCOPED_TRACE(name);
    QQuickItem* note = item(name);
    QQuickItem* text = child(note, "note_text");
    QQuickItem* lock = child(note, "lock_icon");
    const double room = note->property("max_width").toReal();
    // 16 of padding, 16 for the padlock and a gap of 10 put the text at 42, and 20 follow on the
    // right. The pill is thus the text plus 62, or the room if that is less.
    EXPECT_DOUBLE_EQ(note->width(), std::min(room, 16 + 16 + 10 + text->implicitWidth() + 20));
    EXPECT_DOUBLE_EQ(text->x(), 42);
    EXPECT_DOUBLE_EQ(text->y(), 10);
    EXPECT_DOUBLE_EQ(note->height(), text->height() + 20);
    EXPECT_DOUBLE_EQ(note->property("radius").toReal(), note->height() / 2);
    // The padlock is 16 high, so its own middle is 8 below its top.
    EXPECT_DOUBLE_EQ(lock->y() + 8, note->height() / 2) << "the padlock on the pill's middle";
    EXPECT_EQ(text->property("text").toString(),
              "Сообщения шифруются на вашем компьютере ключом устройства получателя — сервер их не читает.");
    const int now = text->property("lineCount").toInt();
    EXPECT_GT(now, lines) << "a narrower room, more lines";
    lines = now;
  }
  EXPECT_EQ(child(item("wide"), "note_text")->property("lineCount").toInt(), 1);
  // A pill held lower than 36 keeps the padlock at the top of its cell.
  for (const double low : {30.0, 36.0}) {
    // 36 is the edge case, where centring gives (36 - 16) / 2 = 10 as well. At 30 centring would
    // give 7, but the padlock stays at 10.
    item("wide")->setHeight(low);
    EXPECT_DOUBLE_EQ(child(item("wide"), "lock_icon")->y(), 10) << low;
  }
}
