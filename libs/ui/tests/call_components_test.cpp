// The shared call components: the round call button, the call card, the
// sound mixer and the add-to-call form.
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "zavc/ui/rows.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

// Hosts small QML snippets with the call components and checks their colours, texts, sizes and
// signals from outside, through properties and object names. CallComponentsTest supplies the
// pointer steps and the layout wait; the fixtures derived from it for the card, the mixer and the
// form each add a build() that hosts one component and returns it. Where a component shows a list,
// the fixture owns the model and hands it to the window's rows property once the QML is up. Tests
// then change properties or rows, let the layout settle and read the result. The helpers here keep
// those property reads short.
QColor call_colour(QObject* item, const char* property = "color") { return item->property(property).value<QColor>(); }
QString call_text(QObject* item) { return item->property("text").toString(); }
// A Loader's item property is the object it has loaded, and null while nothing is loaded, so the
// part has to be switched on before this is used.
QObject* call_part(QObject* loader) { return loader->property("item").value<QObject*>(); }
// A rectangle's border is an object of its own with width and color, so it is fetched as a QObject
// and read in a second step.
QObject* call_border(QObject* item) { return item->property("border").value<QObject*>(); }

class CallComponentsTest : public UiTest {
 protected:
  // Positioners place their items while a frame is prepared; the sizes
  // that follow from that show on the next one.
  void settle_layout() {
    settle();
    // The image is thrown away; the call is made for the frame it draws.
    grab();
    settle();
  }
  // Takes a point in the item's own coordinates and leaves the button down, so move_to() can drag
  // from here. A release_at() has to follow, or the press carries over into the next step.
  void press_at(QQuickItem* item, QPointF at) {
    QTest::mousePress(&qwindow(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(at).toPoint());
    settle();
  }
  void move_to(QQuickItem* item, QPointF at) {
    QTest::mouseMove(&qwindow(), item->mapToScene(at).toPoint());
    settle();
  }
  void release_at(QQuickItem* item, QPointF at) {
    QTest::mouseRelease(&qwindow(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(at).toPoint());
    settle();
  }
};

}  // namespace

// ---- CallCardButton ----

TEST_F(CallComponentsTest, CallButtonLooksAndDisabledState) {
  host(R"(Row { x: 10; y: 10; spacing: 10
            CallCardButton { objectName: "both"; caption: "Завершить"; danger: true; active: true }
            CallCardButton { objectName: "on"; caption: "Микрофон"; active: true }
            CallCardButton { objectName: "off"; caption: "Добавить"; enabled: false }
            CallCardButton { objectName: "long"; caption: "Прекратить демонстрацию экрана" } })",
       500, 200);
  QQuickItem* both = child(item("both"), "face");
  // This button is both danger and active, so the check settles which of the two looks has
  // priority.
  EXPECT_EQ(call_colour(both), QColor("#C8363B")) << "red wins over the switched-on look";
  EXPECT_EQ(call_border(both)->property("width").toInt(), 0);
  // The amber of the icon at alpha 0x1A, 26 of 255 or about a tenth, behind a border that the red
  // button does without.
  EXPECT_EQ(call_colour(child(item("on"), "face")), QColor(0xF2, 0xB5, 0x3A, 0x1A));
  EXPECT_EQ(call_border(child(item("on"), "face"))->property("width").toInt(), 1);
  EXPECT_EQ(call_colour(child(item("on"), "icon")), QColor("#F2B53A"));

  // Hover and press: the red button darkens, the switched-on one has no pressed colour.
  mouse_move(item("both"), {28, 28});
  EXPECT_EQ(call_colour(both), QColor("#D94449"));
  mouse_press(child(item("both"), "face"));
  EXPECT_EQ(call_colour(both), QColor("#A93024"));
  mouse_release(child(item("both"), "face"));
  mouse_press(child(item("on"), "face"));
  EXPECT_EQ(call_colour(child(item("on"), "face")), QColor("#2C2410"));
  mouse_release(child(item("on"), "face"));

  QQuickItem* off = item("off");
  // The signal is declared in QML and has no C++ member to point at, so the spy needs the SIGNAL()
  // string form.
  QSignalSpy off_clicked(off, SIGNAL(clicked()));
  mouse_move(child(off, "face"));
  EXPECT_EQ(call_colour(child(off, "face")), QColor("#1E2126")) << "a disabled button ignores the pointer";
  click(child(off, "face"));
  EXPECT_EQ(off_clicked.count(), 0);
  EXPECT_EQ(call_colour(child(off, "caption")), QColor("#4A5058"));
  EXPECT_EQ(call_colour(child(off, "icon")), QColor("#4A5058"));

  // A long caption wraps inside 104 px and the button grows downwards.
  QQuickItem* long_button = item("long");
  EXPECT_EQ(long_button->width(), 104);
  EXPECT_GT(long_button->height(), item("on")->height());
  // The width is the caption's own width but at least 56: a 40 px caption gives 56, a 70 px one
  // gives 70.
  EXPECT_EQ(item("on")->width(),
            56 < child(item("on"), "caption")->implicitWidth() ? child(item("on"), "caption")->implicitWidth() : 56);
}

// ---- CallCard ----

class CallCardTest : public CallComponentsTest {
 protected:
  // The card's height is bound to its implicitHeight, so parts that come and go show up in
  // card->height(). The model is assigned after hosting, and the participants binding picks it up
  // from the window; it is empty until a test fills it.
  QQuickItem* build() {
    check_model(participants_);
    host(R"(property var rows
            CallCard { objectName: "card"; x: 20; y: 20; width: 560; height: implicitHeight
                       peer_name: "Анна"; status_text: "Идёт звонок"; participants: window_root.rows })",
         600, 700);
    qwindow().setProperty("rows", QVariant::fromValue(static_cast<QObject*>(&participants_)));
    settle_layout();
    return item("card");
  }
  CallParticipantModel participants_;
};

// Walks the list through none, one and two rows. The list appears with the first row, but the
// title and icon turn to the group look with the second, so one row keeps "Анна".
TEST_F(CallCardTest, GroupRuleTitleIconAndParticipantRows) {
  QQuickItem* card = build();
  QQuickItem* title = child(card, "title");
  const QString handset = child(card, "call_icon")->property("commands").toString();
  EXPECT_TRUE(handset.startsWith("M22 16.9v3a2 2 0 0 1-2.2 2"));
  EXPECT_EQ(call_text(title), "Анна");
  EXPECT_FALSE(child(card, "participant_list")->isVisible());

  participants_.set_rows({{"482 913 053", "", true}});
  settle_layout();
  EXPECT_EQ(call_text(title), "Анна") << "one row is still a one-to-one call";
  EXPECT_TRUE(child(card, "participant_list")->isVisible());
  EXPECT_EQ(call_colour(child(card, "dot")), QColor("#3FCF8E")) << "a speaking participant's dot is green";

  participants_.set_rows({{"482 913 053", "", false}, {"Борис", "", false}});
  settle_layout();
  EXPECT_EQ(call_text(title), "Общий звонок");
  EXPECT_TRUE(child(card, "call_icon")->property("commands").toString().startsWith("M13 8a4 4"));
  // There are two dots now and the lookup returns one of them; neither participant speaks, so it
  // does not matter which.
  EXPECT_EQ(call_colour(child(card, "dot")), QColor("#4A5058"));
  int rows = 0;
  // Each comparison adds 0 or 1, which counts the delegates that were really created and not the
  // rows of the model.
  for (QObject* o : all_objects()) rows += o->objectName() == "participant";
  EXPECT_EQ(rows, 2);
  EXPECT_TRUE(texts_not_plain().isEmpty());
}

TEST_F(CallCardTest, ConditionalPartsChangeTheHeightAndTheButtonRow) {
  QQuickItem* card = build();
  // The height with no optional part is the measure for the rest of the test: each part is
  // switched on, compared with it, and switched off to see the card return to it exactly.
  const qreal base = card->height();
  card->setProperty("notice", "Вы скрыли их экран — звонок продолжается");
  settle_layout();
  const qreal with_notice = card->height();
  // The notice's height depends on the font, so there is a lower bound here, while the banner
  // below has a fixed 74 px.
  EXPECT_GT(with_notice, base + 4);
  card->setProperty("notice", "");
  settle_layout();
  EXPECT_EQ(card->height(), base) << "an empty notice takes no room";

  card->setProperty("peer_controls", true);
  settle_layout();
  EXPECT_EQ(card->height(), base + 56 + 18);
  QSignalSpy take_back(card, SIGNAL(take_back_control()));
  // The banner sits in a loader, so its button is looked up in the loaded object, which needs
  // peer_controls to be on.
  click(child(call_part(child(card, "banner_part")), "take_back"));
  EXPECT_EQ(take_back.count(), 1);
  card->setProperty("peer_controls", false);
  settle_layout();
  EXPECT_EQ(card->height(), base);

  // Buttons shown by share state, and the row's spacing.
  struct Case {
    // The inputs are independent: the second case shares while can_share is off, and no share
    // button appears. The source button needs more than one flag and is expected in the last case
    // alone.
    bool toggle, can_share, sharing;
    QStringList shown;
    // Rows of four and five buttons keep 18 px between them; the full row of seven closes up to
    // 10.
    int spacing;
  } cases[] = {
      {false, false, false, {"mic_button", "sound_button", "add_button", "end_button"}, 18},
      {true, false, true, {"mic_button", "sound_button", "screen_button", "add_button", "end_button"}, 18},
      {false, true, false, {"mic_button", "sound_button", "share_button", "add_button", "end_button"}, 18},
      {true,
       true,
       true,
       {"mic_button", "sound_button", "screen_button", "change_source_button", "share_button", "add_button",
        "end_button"},
       10},
  };
  // The whole set is checked in every case, so a button that should have gone fails the test just
  // as a missing one does.
  const QStringList all{"mic_button",   "sound_button", "screen_button", "change_source_button",
                        "share_button", "add_button",   "end_button"};
  for (const Case& c : cases) {
    // All three flags are written on each pass, so nothing is left over from the case before.
    card->setProperty("show_screen_toggle", c.toggle);
    card->setProperty("can_share", c.can_share);
    card->setProperty("sharing", c.sharing);
    settle_layout();
    for (const QString& name : all)
      EXPECT_EQ(child(card, name)->isVisible(), c.shown.contains(name)) << name.toStdString() << " " << c.sharing;
    EXPECT_EQ(child(card, "mic_button")->parentItem()->property("spacing").toInt(), c.spacing);
  }
  // Relies on the last case, which leaves sharing on and the share button shown.
  EXPECT_EQ(call_text(child(child(card, "share_button"), "caption")), "Прекратить демонстрацию");
}

// Runs the card first without call_active and then with it, because the microphone and add buttons
// depend on it. The optional buttons are switched on at the start so that all seven can be
// clicked.
TEST_F(CallCardTest, ButtonsReportClicksAndFollowTheCallState) {
  QQuickItem* card = build();
  card->setProperty("show_screen_toggle", true);
  card->setProperty("can_share", true);
  card->setProperty("sharing", true);
  settle_layout();
  QQuickItem* mic = child(card, "mic_button");
  QSignalSpy toggle_mic(card, SIGNAL(toggle_mic()));
  QSignalSpy add(card, SIGNAL(add_participant()));
  click(child(mic, "face"));
  click(child(child(card, "add_button"), "face"));
  // Counts are never negative, so a sum of 0 means that neither signal came.
  EXPECT_EQ(toggle_mic.count() + add.count(), 0) << "microphone and add wait for a live call";
  EXPECT_EQ(call_colour(child(card, "status")), QColor("#A0A6AE"));
  EXPECT_EQ(call_colour(call_border(child(card, "ring"))), QColor("#2A2E35"));

  card->setProperty("call_active", true);
  card->setProperty("mic_on", true);
  settle_layout();
  EXPECT_EQ(call_colour(child(card, "status")), QColor("#6FDDAA"));
  EXPECT_EQ(call_colour(call_border(child(card, "ring"))), QColor("#F2B53A"));
  EXPECT_EQ(call_text(child(mic, "caption")), "Микрофон");
  const char* signals_by_button[][2] = {
      {"mic_button", SIGNAL(toggle_mic())},
      {"sound_button", SIGNAL(open_sound())},
      {"screen_button", SIGNAL(toggle_their_screen())},
      {"change_source_button", SIGNAL(change_source())},
      {"share_button", SIGNAL(toggle_sharing())},
      {"add_button", SIGNAL(add_participant())},
      {"end_button", SIGNAL(end_call())},
  };
  for (auto& [button, signal] : signals_by_button) {
    // A new spy for each button, so a count of 1 belongs to this click and not to an earlier one.
    QSignalSpy spy(card, signal);
    click(child(child(card, button), "face"));
    EXPECT_EQ(spy.count(), 1) << button;
  }
}

// Sharing stays off here, so the picture has the share button in its starting state and no source
// button.
TEST_F(CallCardTest, Screenshot) {
  QQuickItem* card = build();
  participants_.set_rows({{"482 913 053", "", true}, {"Борис", "", false}});
  card->setProperty("call_active", true);
  card->setProperty("mic_on", true);
  card->setProperty("show_screen_toggle", true);
  card->setProperty("can_share", true);
  card->setProperty("peer_controls", true);
  card->setProperty("notice", "Вы скрыли их экран — звонок продолжается");
  settle_layout();
  save_shot("call_card", grab(card, 10));
}

// ---- CallAudioMixer ----

class MixerTest : public CallComponentsTest {
 protected:
  // The mixer's peer_volume and echo_cancellation are bound to the window, and its edit signals
  // write the window's copy, which comes back through the binding. Each changed() adds one to
  // saves, so the tests can tell a reported step from a value that merely moved. The other
  // settings are not bound, and tests set them on the mixer directly.
  QQuickItem* build() {
    // The host stores what the mixer reports, as the windows do.
    host(R"(property real peer: 1.0
            property bool echo: true
            property int saves: 0
            CallAudioMixer { objectName: "mixer"; x: 10; y: 10; width: 340
                             peer_volume: window_root.peer; echo_cancellation: window_root.echo
                             onPeer_volume_edited: value => window_root.peer = value
                             onEcho_cancellation_toggled: on => window_root.echo = on
                             onChanged: window_root.saves += 1 })",
         400, 400);
    return item("mixer");
  }
  // Reads the window's copy, so a right value here means that the mixer's report arrived.
  double peer() { return qwindow().property("peer").toDouble(); }
  int saves() { return qwindow().property("saves").toInt(); }
};

TEST_F(MixerTest, SliderFollowsThePointerAndSnapsTo100) {
  QQuickItem* mixer = build();
  QQuickItem* slider = child(child(mixer, "peer_row"), "slider");
  // The positions below hold for this width alone, so a different one ends the test at once.
  ASSERT_EQ(slider->width(), 316);
  struct Case {
    qreal x;
    // The value is (x - 8) / 150, held between 0 and 2: x = 2 gives 0 and x = 315 gives 2. Near
    // the middle it snaps: 163 would be 1.033 and becomes 1, while 170 is far enough away and
    // stays 1.08.
    double value;
  } cases[] = {{8, 0}, {2, 0}, {308, 2}, {315, 2}, {158, 1}, {163, 1}, {170, 1.08}};
  int expected_saves = 0;
  for (const Case& c : cases) {
    press_at(slider, {c.x, 12});
    ++expected_saves;
    EXPECT_EQ(saves(), expected_saves) << c.x;
    EXPECT_NEAR(peer(), c.value, 1e-9) << c.x;
    release_at(slider, {c.x, 12});
  }
  EXPECT_EQ(saves(), expected_saves) << "every press reports once";
  EXPECT_EQ(call_text(child(child(mixer, "peer_row"), "percent")), "108 %");

  // Moves while pressed report every step, even an unchanged one.
  press_at(slider, {158, 12});
  move_to(slider, {160, 12});
  move_to(slider, {300, 12});
  EXPECT_EQ(saves(), expected_saves + 3);
  EXPECT_EQ(call_colour(child(slider, "knob")), QColor("#FFD27A"));
  release_at(slider, {300, 12});
  EXPECT_EQ(call_colour(child(slider, "knob")), QColor("#EDEEF0"));
  move_to(slider, {100, 12});
  EXPECT_EQ(saves(), expected_saves + 3) << "no step without a press";

  // A value set from outside moves the knob without a report.
  qwindow().setProperty("peer", 1.0);
  settle();
  // The knob's left edge runs from 0 to 300 as the value goes from 0 to 2, so 1.0 puts it at 150.
  EXPECT_NEAR(child(slider, "knob")->x(), 150, 0.01);
  EXPECT_EQ(saves(), expected_saves + 3);
}

TEST_F(MixerTest, PercentTextsMeterAndHiddenRow) {
  QQuickItem* mixer = build();
  struct Case {
    // The percent is rounded to the nearest whole number, with a half going up: 0.125 is 12.5 and
    // reads 13, 0.004 is 0.4 and reads 0. The float nearest to 1.005 lies just under it, so it
    // gives 100 and not 101.
    double volume;
    const char* text;
  } cases[] = {{1.0, "100 %"}, {0.125, "13 %"}, {0.004, "0 %"}, {double(1.005f), "100 %"},
               {0.73, "73 %"}, {2.0, "200 %"}};
  for (const Case& c : cases) {
    mixer->setProperty("mic_gain", c.volume);
    settle_layout();
    EXPECT_EQ(call_text(child(child(mixer, "mic_row"), "percent")), c.text) << c.volume;
  }

  QQuickItem* fill = child(mixer, "meter_fill");
  struct Level {
    // The bar shows four times the level, cut off at full width: 0.22 fills 0.88 of 316 px, or
    // 278.08, and 0.5 would be 2.0 and stops at 1. The colour turns red between shares of 0.88 and
    // 0.92.
    double level;
    double share;
    const char* colour;
  } levels[] = {{0.22, 0.88, "#3FCF8E"}, {0.23, 0.92, "#C8363B"}, {0.5, 1.0, "#C8363B"}, {0, 0, "#3FCF8E"}};
  for (const Level& l : levels) {
    mixer->setProperty("mic_level", l.level);
    // Gives the bar time to reach its new width before it is measured.
    advance(200);
    EXPECT_NEAR(fill->width(), l.share * 316, 0.01) << l.level;
    EXPECT_EQ(call_colour(fill), QColor(l.colour)) << l.level;
  }

  QQuickItem* peer_row = child(mixer, "peer_row");
  QQuickItem* mic_row = child(mixer, "mic_row");
  // Taken while the computer sound row still stands between these two, for comparison with the gap
  // after it is hidden.
  const qreal shown_gap = mic_row->y() - (peer_row->y() + peer_row->height());
  mixer->setProperty("show_computer_sound", false);
  settle_layout();
  EXPECT_EQ(child(mixer, "computer_sound_row")->height(), 0);
  // One gap of 20 must remain. A hidden row that kept its place in the spacing would leave more,
  // even with a height of 0.
  EXPECT_EQ(mic_row->y() - (peer_row->y() + peer_row->height()), 20);
  EXPECT_GT(shown_gap, 20);
}

TEST_F(MixerTest, SwitchClickReportsTheNegationAndFollowsTheHost) {
  QQuickItem* mixer = build();
  QQuickItem* echo = child(child(mixer, "echo_row"), "switch");
  QQuickItem* knob = child(echo, "knob");
  QSignalSpy toggled(mixer, SIGNAL(echo_cancellation_toggled(bool)));
  // The knob rests at 21 when on and at 3 when off.
  EXPECT_EQ(knob->x(), 21);
  click(echo);
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_FALSE(toggled.at(0).at(0).toBool());
  EXPECT_FALSE(qwindow().property("echo").toBool());
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(call_colour(echo), QColor("#2A2E35"));
  // After 60 ms the knob is still between its two ends, and by 140 ms it has arrived, so the slide
  // has to take longer than the first and no longer than the second.
  advance(60);
  EXPECT_GT(knob->x(), 3);
  EXPECT_LT(knob->x(), 21);
  advance(80);
  EXPECT_EQ(knob->x(), 3);
  // The host turns it back on: the switch follows and nothing is reported.
  qwindow().setProperty("echo", true);
  advance(200);
  EXPECT_EQ(knob->x(), 21);
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(toggled.count(), 1);

  // The suppressor that runs is the classic one, and its row says so.
  QQuickItem* noise_note = child(child(mixer, "noise_row"), "explanation");
  EXPECT_TRUE(noise_note->isVisible());
  EXPECT_EQ(call_text(noise_note), "обычное (WebRTC): нейросетевого шумоподавления в этой сборке нет");
  QSignalSpy noise(mixer, SIGNAL(noise_suppression_toggled(bool)));
  click(child(child(mixer, "noise_row"), "switch"));
  EXPECT_EQ(noise.count(), 1);
  // The window has no handler for this switch's own signal, yet saves grows, because changed() is
  // raised for it as well.
  EXPECT_EQ(saves(), 2);
  save_shot("call_audio_mixer", grab(mixer, 10));
}

// ---- AddToCallForm ----

class AddToCallFormTest : public CallComponentsTest {
 protected:
  // Also keeps the form in form_, which type() needs, so build() has to come before any typing.
  QQuickItem* build() {
    check_model(contacts_);
    host(R"(property var rows
            AddToCallForm { objectName: "form"; x: 10; y: 10; width: 380; contacts: window_root.rows })",
         400, 400);
    qwindow().setProperty("rows", QVariant::fromValue(static_cast<QObject*>(&contacts_)));
    settle_layout();
    form_ = item("form");
    return form_;
  }
  // Adds to what the field already holds, and with an empty string just moves the focus there.
  // Keys reach the focused item of an active window, hence the two steps before them. Characters
  // pass through toLatin1(), so text outside Latin-1, such as Cyrillic, cannot be typed this way.
  void type(const QString& keys) {
    qwindow().requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&qwindow()));
    child(form_, "id_input")->forceActiveFocus();
    for (QChar c : keys) QTest::keyClick(&qwindow(), c.toLatin1());
    settle();
  }
  CallInviteModel contacts_;
  QQuickItem* form_ = nullptr;
};

TEST_F(AddToCallFormTest, CallRequestsByButtonEnterAndContactRow) {
  QQuickItem* form = build();
  QSignalSpy call(form, SIGNAL(call(QString)));
  QQuickItem* button = child(form, "call_button");
  EXPECT_EQ(call_colour(button), QColor("#3A3320"));
  EXPECT_EQ(call_colour(child(button, "caption")), QColor("#7A6A40"));
  mouse_move(button);
  EXPECT_EQ(call_colour(button), QColor("#3A3320")) << "hovering the disabled button changes nothing";
  click(button);
  // Puts the focus in the field, so the Return that follows is really received there.
  type("");
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  settle();
  EXPECT_EQ(call.count(), 0) << "an empty field calls nobody";
  EXPECT_TRUE(child(form, "placeholder")->isVisible());
  EXPECT_EQ(call_colour(call_border(child(form, "id_field"))), QColor("#F2B53A")) << "focused";

  type(" ");
  EXPECT_FALSE(child(form, "placeholder")->isVisible());
  // The pointer has been resting on the button since it was disabled, so it leaves and comes back
  // to make a new hover.
  mouse_move(form, {1, 1});
  mouse_move(button);
  EXPECT_EQ(call_colour(button), QColor("#FFC23F"));
  click(button);
  ASSERT_EQ(call.count(), 1);
  EXPECT_EQ(call.at(0).at(0).toString(), " ") << "the text goes as typed";

  // Typing appends, so the space from the step before has to go first.
  form->setProperty("text", "");
  type("482-913-053");
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  settle();
  ASSERT_EQ(call.count(), 2);
  EXPECT_EQ(call.at(1).at(0).toString(), "482-913-053");

  // The fields are the shown ID, the ID to call and the name; the first two differ by their
  // spaces, so the last check can tell which one is sent.
  contacts_.set_rows({{"482 913 053", "482913053", "Анна"}, {"111 222 333", "111222333", "Борис"}});
  settle();
  QQuickItem* row = child(form, "contact");
  EXPECT_EQ(call_text(child(row, "name")), "Анна");
  EXPECT_EQ(call_text(child(row, "display_id")), "482 913 053");
  click(row);
  ASSERT_EQ(call.count(), 3);
  EXPECT_EQ(call.at(2).at(0).toString(), "482913053") << "a row calls its id, not the shown text";
}

// Tab goes round the field, the button and the contacts in the order they
// are drawn and stays in the form; an empty field passes over the button;
// Enter calls from wherever the focus is.
TEST_F(AddToCallFormTest, TabGoesRoundInVisualOrderAndEnterCalls) {
  QQuickItem* form = build();
  contacts_.set_rows({{"482 913 053", "482913053", "Анна"}, {"111 222 333", "111222333", "Борис"}});
  settle_layout();
  QSignalSpy call(form, SIGNAL(call(QString)));
  QQuickItem* input = child(form, "id_input");
  // The focus lands on a key_stop item inside the button, not on the button itself, so that is
  // what the order is compared with.
  QQuickItem* button = child(child(form, "call_button"), "key_stop");
  std::vector<QQuickItem*> rows;
  for (QObject* o : all_objects()) {
    // The call button has a key_stop too; the parent's name picks out those of the contacts.
    if (o->objectName() == "key_stop" && o->parent() && o->parent()->objectName() == "contact")
      rows.push_back(qobject_cast<QQuickItem*>(o));
  }
  ASSERT_EQ(rows.size(), 2u);
  // The objects may be listed in another order than they are drawn, so they are sorted by their
  // height in the window before rows[0] is taken as the upper one.
  std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
  });
  const auto focused = [&] { return qwindow().activeFocusItem(); };
  const auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(&qwindow(), static_cast<Qt::Key>(key), mods);
    settle();
  };

  type("");
  EXPECT_EQ(focused(), input);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), rows[0]) << "an empty field: the button is passed over";
  // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the modifier still set.
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), input);

  type("5");
  // Starts from the field, so the field comes last: the fourth Tab has to close the circle.
  const QQuickItem* order[] = {button, rows[0], rows[1], input};
  for (const QQuickItem* want : order) {
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), want);
  }
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), rows[1]) << "Shift+Tab from the field wraps to the last contact";
  EXPECT_TRUE(child(rows[1], "key_focus_ring")->property("active").toBool());
  press(Qt::Key_Return);
  ASSERT_EQ(call.count(), 1);
  // With the focus on a contact, Return calls that contact and leaves the "5" in the field aside.
  EXPECT_EQ(call.at(0).at(0).toString(), "111222333");
  // Two steps back from the second contact: the first contact, then the button.
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), button);
  // Key_Enter is the keypad's key and Key_Return the main one; both have to call.
  press(Qt::Key_Enter);
  ASSERT_EQ(call.count(), 2);
  EXPECT_EQ(call.at(1).at(0).toString(), "5");
}

TEST_F(AddToCallFormTest, ListSectionPresenceAndHeight) {
  QQuickItem* form = build();
  const qreal empty_height = form->height();
  EXPECT_TRUE(child(form, "no_contacts")->isVisible());
  EXPECT_FALSE(child(form, "contacts_header")->isVisible());
  EXPECT_FALSE(child(form, "status_line")->isVisible());
  // The form's height is added up from its parts, so one that is hidden but still takes room shows
  // up as a wrong sum.
  EXPECT_EQ(empty_height, 40 + 8 + child(form, "no_contacts")->height() + 10);

  contacts_.set_rows({{"1", "1", "Анна"}, {"2", "2", "Борис"}});
  form->setProperty("status_text", "Не удалось позвонить");
  settle_layout();
  EXPECT_FALSE(child(form, "no_contacts")->isVisible());
  EXPECT_TRUE(child(form, "contacts_header")->isVisible());
  EXPECT_TRUE(child(form, "status_line")->isVisible());
  // Each contact adds a gap of 8 and a row of 44, so two of them make 104. The status line brings
  // its own height and another gap of 8.
  EXPECT_EQ(form->height(), 40 + 8 + child(form, "status_line")->height() + 8 +
                                child(form, "contacts_header")->height() + 2 * (8 + 44) + 10);
  // The form is 380 px wide, so a contact row leaves 24 px for the sides.
  EXPECT_EQ(child(form, "contact")->width(), 356);
  save_shot("add_to_call_form", grab(form, 10));
}
