// The call view on a driven UiState: which parts exist, what they show, what
// their buttons write and raise, pointer and wheel input over the peer's
// screen, the pop-ups, and screenshots of the states a user sees.
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "zavc/ui/call_view.hpp"
#include "zavc/ui/globals.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

// A null loader counts as off, so a part that cannot be found reads the same as one that is not
// loaded.
bool part_on(QQuickItem* loader) { return loader && loader->property("active").toBool(); }
QString text_of(QObject* o) { return o ? o->property("text").toString() : QString(); }

// Each test builds a CallView, drives it through the window's UiState, and reads the result from
// the items by object name. State goes in through setters and comes back out as signals, so most
// tests check both directions.
class CallViewTest : public UiTest {
 protected:
  QQuickItem* build(int width = 1200, int height = 800) {
    host(QStringLiteral("CallView { objectName: \"view\"; width: %1; height: %2 }").arg(width).arg(height), width,
         height);
    // The clock is stopped right after building, so animated parts stay at a time the test sets. A
    // test about the clock itself has to switch this off again.
    clock().set_manual(true);
    return item("view");
  }
  UiState& s() { return window().ui_state(); }
  AnimationClock& clock() { return window().globals().animation_clock(); }
  // Needed after a change that loads parts or moves things. The grab has a frame drawn between two
  // rounds of settling, so that what the frame changes has also arrived before sizes are read. A
  // plain settle is enough where just a value is checked.
  void settle_layout() {
    settle();
    grab();
    settle();
  }
  // The peer's texts are in place before the phase changes, so the parts that the phase brings up
  // have them from the start.
  void enter_call(CallPhase phase) {
    s().set_peer_name("Анна Петрова");
    s().set_peer_detail("482 913 053");
    s().set_peer_initials("АП");
    s().set_call_phase(phase);
    settle_layout();
  }
};

}  // namespace

TEST_F(CallViewTest, PartsFollowPhaseFullScreenAndChat) {
  struct Case {
    CallPhase phase;
    bool fullscreen, chat_open;
    bool header, status, stage, chat, tab;
    double room;
  };
  build(1200, 800);
  // The rooms follow from the width of 1200: 360 less with the chat open is 840, 64 less with it
  // folded is 1136, and full screen leaves all of it. Calling and InCall show the status panel,
  // either kind of sharing shows the stage, and full screen drops header, chat and tab whatever
  // the chat flag says.
  for (const Case& c : {
           Case{CallPhase::Calling, false, true, true, true, false, true, false, 840},
           Case{CallPhase::InCall, false, false, true, true, false, false, true, 1136},
           Case{CallPhase::PeerSharing, false, true, true, false, true, true, false, 840},
           Case{CallPhase::Sharing, false, false, true, false, true, false, true, 1136},
           Case{CallPhase::PeerSharing, true, true, false, false, true, false, false, 1200},
           Case{CallPhase::InCall, true, false, false, true, false, false, false, 1200},
       }) {
    // All cases run on one view without a rebuild, so parts must also go away when the state moves
    // on, not just appear.
    s().set_call_phase(c.phase);
    s().set_full_screen(c.fullscreen);
    s().set_chat_panel_open(c.chat_open);
    settle_layout();
    const QString at = QStringLiteral("phase %1 fs %2 chat %3").arg(int(c.phase)).arg(c.fullscreen).arg(c.chat_open);
    EXPECT_EQ(part_on(item("header_part")), c.header) << at.toStdString();
    EXPECT_EQ(part_on(item("status_part")), c.status) << at.toStdString();
    EXPECT_EQ(part_on(item("stage_part")), c.stage) << at.toStdString();
    EXPECT_EQ(part_on(item("chat_part")), c.chat) << at.toStdString();
    EXPECT_EQ(part_on(item("tab_part")), c.tab) << at.toStdString();
    EXPECT_DOUBLE_EQ(item("view")->property("stage_room_width").toDouble(), c.room) << at.toStdString();
    EXPECT_DOUBLE_EQ(item("stage_column")->width(), c.room) << at.toStdString();
    EXPECT_DOUBLE_EQ(item("body")->y(), c.header ? 64 : 0) << at.toStdString();
  }
}

TEST_F(CallViewTest, ChatPanelWidthFollowsTheViewWidth) {
  // These are the two sides of the step at 1100. The panel also has to end at the view's right
  // edge, so x is the width less the panel: 740 and 799.
  for (auto [width, panel] : {std::pair{1100, 360.0}, {1099, 300.0}}) {
    // The chat is not opened here: the test relies on it being open in a new view.
    build(width, 700);
    s().set_call_phase(CallPhase::InCall);
    settle_layout();
    EXPECT_DOUBLE_EQ(item("chat_part")->width(), panel) << width;
    EXPECT_DOUBLE_EQ(item("chat_part")->x(), width - panel) << width;
    // Each width gets a window of its own, so the next build starts from nothing.
    drop_window();
  }
}

TEST_F(CallViewTest, HeaderWhileRingingAndOnceUp) {
  build();
  enter_call(CallPhase::Calling);
  // The title joins name and detail with a dot. Further down the detail is emptied, and the
  // separator has to go with it.
  EXPECT_EQ(text_of(find("title")), "Анна Петрова · 482 913 053");
  EXPECT_EQ(text_of(find("timer")), "вызов 00:00:00");
  EXPECT_TRUE(part_on(item("pulse_part")));
  EXPECT_FALSE(part_on(item("encryption_part")));
  // Full screen is not offered until the peer has answered.
  EXPECT_FALSE(part_on(item("fullscreen_part")));
  EXPECT_EQ(child(item("header"), "end_button")->property("label").toString(), "Отменить вызов");

  s().set_call_phase(CallPhase::InCall);
  // 3725 s is 1 h 2 min 5 s. The prefix seen while ringing has to be gone as well.
  s().set_call_seconds(3725);
  s().set_peer_detail("");
  // Without a route text its part is not loaded, and the encryption note beside it must not depend
  // on that part.
  s().set_route_text("");
  settle_layout();
  EXPECT_EQ(text_of(find("title")), "Анна Петрова");
  EXPECT_EQ(text_of(find("timer")), "01:02:05");
  EXPECT_FALSE(part_on(item("pulse_part")));
  EXPECT_FALSE(part_on(item("route_part")));
  EXPECT_TRUE(part_on(item("encryption_part"))) << "the encryption note keeps its separator";
  EXPECT_TRUE(part_on(item("fullscreen_part")));
  EXPECT_EQ(child(item("header"), "end_button")->property("label").toString(), "Завершить");
}

TEST_F(CallViewTest, HeaderButtonsWriteThenRaise) {
  build();
  enter_call(CallPhase::InCall);
  // 150 is above the badge's limit, so one number checks two things: the property keeps the exact
  // count, while the text drawn from it is "99+".
  s().set_unread_chat_count(150);
  settle_layout();
  QQuickItem* chat = child(item("header"), "chat_button");
  EXPECT_TRUE(chat->property("active").toBool());
  EXPECT_EQ(chat->property("badge_count").toInt(), 0) << "an open chat shows no badge";

  // The callback sees the value already written.
  QList<bool> seen;
  QObject::connect(&s(), &UiState::chat_panel_toggled, [&](bool open) {
    EXPECT_EQ(s().chat_panel_open(), open);
    seen << open;
  });
  // The first click folds the chat, which is when the badge starts to show the count. The second
  // opens it again, hence false and then true.
  click(chat);
  settle_layout();
  EXPECT_EQ(chat->property("badge_count").toInt(), 150);
  EXPECT_EQ(text_of(child(chat, "badge_text")), "99+");
  click(chat);
  EXPECT_EQ(seen, (QList<bool>{false, true}));

  QSignalSpy full(&s(), &UiState::full_screen_toggled);
  QSignalSpy hang(&s(), &UiState::hang_up);
  // The end button is clicked before the full-screen one, because full screen takes the header and
  // its buttons away.
  click(child(item("header"), "end_button"));
  EXPECT_EQ(hang.count(), 1);
  click(child(item("header"), "fullscreen_button"));
  settle_layout();
  // The next line reads the first recorded signal, so the test has to stop here if there is none.
  ASSERT_EQ(full.count(), 1);
  EXPECT_TRUE(full.at(0).at(0).toBool());
  EXPECT_TRUE(s().full_screen());
  EXPECT_FALSE(part_on(item("header_part"))) << "full screen removes the header";
}

// The panel's parts depend on several inputs at once, so each case lists the whole set of twelve
// as on or off. A part that appears where it should not fails as clearly as a missing one.
TEST_F(CallViewTest, StatusPanelConditions) {
  struct Case {
    const char* what;
    CallPhase phase;
    int people;
    bool mic_on;
    QString note, code, status_line;
    bool in_control;
    // banner, pulse, initial, peer line, status line, live dot, calling dots,
    // ringing, code, muted, notice, list
    std::array<bool, 12> parts;
    QString title, pill;
  };
  build();
  enter_call(CallPhase::Calling);
  // The cases show which input wins. A muted microphone is not reported while ringing, and the
  // status line and the code stay hidden once the call is up although both texts are still set.
  // One or more participants turn the panel into a group: common title, no initial, no peer line.
  for (const Case& c : {
           Case{"ringing one peer",
                CallPhase::Calling,
                0,
                false,
                "",
                "7 4 1 9",
                "Звоним 482 913 053…",
                false,
                {false, true, false, true, true, false, true, true, true, false, false, false},
                "Анна Петрова",
                "Вызываем"},
           Case{"voice call, muted",
                CallPhase::InCall,
                0,
                false,
                "Собеседник в дороге",
                "7 4 1 9",
                "Звоним 482 913 053…",
                false,
                {false, false, true, true, false, true, false, false, false, true, true, false},
                "Анна Петрова",
                "Связь установлена"},
           Case{"group, peer in control",
                CallPhase::InCall,
                3,
                true,
                "",
                "",
                "",
                true,
                {true, false, false, false, false, true, false, false, false, false, false, true},
                "Общий звонок",
                "Связь установлена"},
           Case{"group while ringing: no code without one",
                CallPhase::Calling,
                2,
                true,
                "",
                "",
                "Звоним 482 913 053…",
                false,
                {false, true, false, false, false, false, true, true, false, false, false, true},
                "Общий звонок",
                "Вызываем"},
       }) {
    std::vector<CallParticipantItem> rows;
    // Rows get an ID and no name, and the first one speaks. With a count of zero the list is
    // emptied, which brings back the view of a single peer.
    for (int i = 0; i < c.people; ++i) rows.push_back({QStringLiteral("ID %1").arg(i), "", i == 0});
    s().participants().set_rows(rows);
    s().set_call_phase(c.phase);
    s().set_mic_on(c.mic_on);
    s().set_note_text(c.note);
    s().set_verification_code(c.code);
    s().set_info_text(c.status_line);
    s().set_session_flag(c.in_control);
    settle_layout();
    const char* names[] = {"banner_part",      "pulse_part",    "initial_part",      "peer_line_part",
                           "status_line_part", "live_dot_part", "calling_dots_part", "ringing_part",
                           "check_code_part",  "muted_part",    "notice_part",       "participants_part"};
    QQuickItem* panel = item("status_panel");
    for (int i = 0; i < 12; ++i) {
      // The lookup starts at the panel, so a part of the same name elsewhere in the view cannot
      // answer for it.
      EXPECT_EQ(part_on(child(panel, names[i])), c.parts[i]) << c.what << ": " << names[i];
    }
    // Index 2 is the initial, so the icon is expected exactly where the table says there is none.
    EXPECT_EQ(part_on(child(panel, "icon_part")), !c.parts[2]) << c.what << ": initial and icon exclude each other";
    EXPECT_EQ(text_of(child(panel, "title")), c.title) << c.what;
    EXPECT_EQ(text_of(child(panel, "pill_text")), c.pill) << c.what;
  }
  // The last case has no code. The helper returns an empty string for a missing item too, so this
  // holds whether the text is gone or just blank.
  EXPECT_EQ(text_of(find("check_code")), "");
  // Back to one peer, ringing, with a code: the combination in which the first case showed the
  // code line, now checked for its wording.
  s().participants().set_rows({});
  s().set_verification_code("7 4 1 9");
  s().set_call_phase(CallPhase::Calling);
  settle_layout();
  EXPECT_EQ(text_of(find("check_code")), "Код проверки 7 4 1 9 — у собеседника на экране такой же");
}

TEST_F(CallViewTest, ControlBarSizesAndButtons) {
  build(1200, 800);
  enter_call(CallPhase::InCall);
  QQuickItem* bar = item("control_bar");
  // The same 287 × 56 that control_bar_size gives for a bar without labels.
  EXPECT_DOUBLE_EQ(bar->width(), 287);
  EXPECT_DOUBLE_EQ(bar->height(), 56);
  // Labelled: room 840 gives the widest buttons.
  s().set_call_button_labels(true);
  settle_layout();
  // (840 − 111) / 6 is 121.5, above the limit, so each label gets 76 px and the bar is 6 × 76 + 57
  // = 513 wide.
  EXPECT_DOUBLE_EQ(bar->width(), 513);

  QList<bool> mic;
  // The slot compares the state with the signal's argument, so it fails if the signal is raised
  // before the value is written.
  QObject::connect(&s(), &UiState::mic_toggled, [&](bool on) {
    EXPECT_EQ(s().mic_on(), on);
    mic << on;
  });
  click(child(item("mic_button"), "tile"));
  settle_layout();
  // A new view starts with the microphone on, so the first click reports false.
  EXPECT_EQ(mic, QList<bool>{false});
  EXPECT_EQ(item("mic_button")->property("variant").toInt(), 2);
  EXPECT_EQ(text_of(child(item("mic_button"), "caption")), "Выключен");

  // While ringing, sharing and adding are disabled and say why.
  s().set_call_phase(CallPhase::Calling);
  // The sharing flag is set on purpose: while the call rings, the button must still show its plain
  // label and the disabled look instead of offering to stop.
  s().set_sharing_screen(true);
  settle_layout();
  QSignalSpy share(&s(), &UiState::share_screen_toggled);
  QSignalSpy invite_load(&s(), &UiState::add_participant);
  EXPECT_EQ(item("share_button")->property("variant").toInt(), 4);
  EXPECT_EQ(item("share_button")->property("tooltip").toString(), "Демонстрация экрана — после ответа");
  EXPECT_EQ(item("share_button")->property("label").toString(), "Экран");
  // Clicks on the disabled tiles go through the real mouse path, so the zero counts show that the
  // buttons refuse them and not just that they look grey.
  click(child(item("share_button"), "tile"));
  click(child(item("add_button"), "tile"));
  EXPECT_EQ(share.count(), 0);
  EXPECT_EQ(invite_load.count(), 0);
  EXPECT_EQ(child(item("control_bar"), "end_button")->property("label").toString(), "Отменить");
}

TEST_F(CallViewTest, StagePillsAndTheInertControlPill) {
  struct Case {
    CallPhase phase;
    bool can_request;
    // Judging by the texts below, 0 is no request, 1 is waiting for an answer and 2 is refused.
    // The value is cast to the enum when it is written.
    int request;
    bool controlling;
    bool scale, control, source, stop;
    QString control_text;
    bool asks;
  };
  build(1200, 800);
  enter_call(CallPhase::PeerSharing);
  // The control pill appears when control may be requested, while a request waits, or while
  // controlling. A refusal alone does not bring it up, as the second case shows, and controlling
  // takes precedence over a waiting request in the text. A click asks for control in the two cases
  // where a request is allowed.
  for (const Case& c : {
           Case{CallPhase::PeerSharing, false, 0, false, true, false, false, false, "", false},
           Case{CallPhase::PeerSharing, false, 2, false, true, false, false, false, "", false},
           Case{CallPhase::PeerSharing, true, 2, false, true, true, false, false, "Отказали · ещё раз", true},
           Case{CallPhase::PeerSharing, true, 0, false, true, true, false, false, "Запросить управление", true},
           Case{CallPhase::PeerSharing, false, 1, false, true, true, false, false, "Ждём ответа…", false},
           Case{CallPhase::PeerSharing, false, 1, true, true, true, false, false, "Вы управляете", false},
           Case{CallPhase::Sharing, true, 0, false, false, false, true, true, "", false},
       }) {
    s().set_call_phase(c.phase);
    s().set_can_request_control(c.can_request);
    s().set_control_request_state(static_cast<ControlRequest::Value>(c.request));
    s().set_controlling_peer(c.controlling);
    settle_layout();
    EXPECT_EQ(part_on(item("scale_pill_part")), c.scale);
    EXPECT_EQ(part_on(item("control_pill_part")), c.control);
    EXPECT_EQ(part_on(item("source_pill_part")), c.source);
    EXPECT_EQ(part_on(item("stop_pill_part")), c.stop);
    if (c.control) {
      QQuickItem* pill = item("control_pill");
      EXPECT_EQ(pill->property("label").toString(), c.control_text);
      // A new spy for each case counts this case's click alone. The pill is clicked in the inert
      // states as well, where nothing may be raised.
      QSignalSpy asked(&s(), &UiState::request_control);
      click(pill);
      EXPECT_EQ(asked.count(), c.asks ? 1 : 0) << c.control_text.toStdString();
    }
  }
  // 840 wide room: the long texts.
  EXPECT_EQ(item("source_pill")->property("label").toString(), "Сменить источник");
  EXPECT_EQ(item("stop_pill")->property("label").toString(), "Остановить демонстрацию");
}

TEST_F(CallViewTest, PointerPositionBeforeButtonAndCancel) {
  build(1200, 800);
  // The frame size is set without a picture. It gives the stage something to fit, since a frame of
  // 0 × 0 is fitted to a picture of 0 × 0.
  s().set_peer_frame_width(1600);
  s().set_peer_frame_height(1000);
  enter_call(CallPhase::PeerSharing);
  QQuickItem* surface = item("pointer_surface");
  ASSERT_NE(surface, nullptr);
  QStringList events;
  // Both kinds of signal go into one list, so the order between a move and a button can be
  // checked. Positions are fractions of the surface, rounded to two places because the mouse lands
  // on whole pixels.
  QObject::connect(&s(), &UiState::stage_pointer_moved, [&](float x, float y) {
    events << QStringLiteral("move %1 %2").arg(x, 0, 'f', 2).arg(y, 0, 'f', 2);
  });
  QObject::connect(&s(), &UiState::stage_pointer_button,
                   [&](int b, bool down) { events << QStringLiteral("button %1 %2").arg(b).arg(down); });

  // Not controlling: a press focuses the stage and moves the anchor only.
  const QPointF quarter(surface->width() / 4, surface->height() / 2);
  QTest::mousePress(&qwindow(), Qt::LeftButton, Qt::NoModifier, surface->mapToScene(quarter).toPoint());
  QTest::mouseRelease(&qwindow(), Qt::LeftButton, Qt::NoModifier, surface->mapToScene(quarter).toPoint());
  settle();
  // Without control, neither the press nor the release may reach the peer.
  EXPECT_TRUE(events.isEmpty());
  EXPECT_TRUE(s().stage_flag()) << "a press focuses the stage";
  EXPECT_NEAR(s().stage_pan_x(), 0.25, 0.01);

  // From here on the same press is forwarded. It is not released at once, so the right button
  // stays down until the paused step at the end.
  s().set_controlling_peer(true);
  settle();
  QTest::mousePress(&qwindow(), Qt::RightButton, Qt::NoModifier, surface->mapToScene(quarter).toPoint());
  settle();
  // The position has to go first, or the button would act at the place of the last report. The
  // list is compared as a whole, so an extra event would fail too.
  EXPECT_EQ(events, (QStringList{"move 0.25 0.50", "button 2 1"})) << "position before the button";
  events.clear();
  // A cancelled sequence reports (0, false).
  QMetaObject::invokeMethod(find("screen_area"), "pointer_event", Q_ARG(QVariant, 10), Q_ARG(QVariant, 10),
                            Q_ARG(QVariant, "cancel"), Q_ARG(QVariant, 0));
  EXPECT_EQ(events.last(), "button 0 0");

  // Paused: nothing goes out.
  events.clear();
  // Control is still granted but paused. The release below ends the earlier right press, and even
  // that must not be sent.
  s().set_control_flag(true);
  settle_layout();
  EXPECT_TRUE(part_on(item("paused_part")));
  QTest::mouseRelease(&qwindow(), Qt::RightButton, Qt::NoModifier, surface->mapToScene(quarter).toPoint());
  settle();
  EXPECT_TRUE(events.isEmpty());
}

TEST_F(CallViewTest, WheelZoomsWithCtrlAndScrollsOnlyWhileControlling) {
  build(1200, 800);
  s().set_peer_frame_width(1600);
  s().set_peer_frame_height(1000);
  enter_call(CallPhase::PeerSharing);
  QObject* area = find("screen_area");
  QSignalSpy scrolled(&s(), &UiState::stage_pointer_scrolled);
  // Calls the area's handler directly and returns whether it took the event. The arguments are
  // position, horizontal and vertical delta, and modifiers.
  auto wheel = [&](double dy, int modifiers) {
    QVariant taken;
    QMetaObject::invokeMethod(area, "wheel_event", Q_RETURN_ARG(QVariant, taken), Q_ARG(QVariant, 100),
                              Q_ARG(QVariant, 50), Q_ARG(QVariant, 0), Q_ARG(QVariant, dy), Q_ARG(QVariant, modifiers));
    settle();
    return taken.toBool();
  };
  // A delta of 120 is one notch of an ordinary wheel and counts as one zoom step of 1.25. Ctrl and
  // Meta both zoom, so the second call brings it to 1.25 × 1.25 = 1.5625.
  EXPECT_TRUE(wheel(120, Qt::ControlModifier));
  EXPECT_FLOAT_EQ(s().stage_zoom(), 1.25f);
  EXPECT_TRUE(wheel(120, Qt::MetaModifier));
  EXPECT_FLOAT_EQ(s().stage_zoom(), 1.5625f);
  settle_layout();
  EXPECT_TRUE(part_on(item("zoom_chip_part")));
  // The false result matters: an event that is not taken stays available to whatever lies beneath
  // the stage.
  EXPECT_FALSE(wheel(-120, Qt::NoModifier)) << "not controlling: the wheel goes on";
  EXPECT_EQ(scrolled.count(), 0);
  s().set_controlling_peer(true);
  EXPECT_TRUE(wheel(-120, Qt::NoModifier));
  ASSERT_EQ(scrolled.count(), 1);
  // The second argument is the vertical delta, passed on unchanged with its sign.
  EXPECT_FLOAT_EQ(scrolled.at(0).at(1).toFloat(), -120);
  EXPECT_FLOAT_EQ(s().stage_zoom(), 1.5625f) << "scrolling never zooms";
  // The chip's reset.
  click(child(item("zoom_chip"), "reset"));
  settle_layout();
  EXPECT_FLOAT_EQ(s().stage_zoom(), 1.0f);
  EXPECT_FALSE(part_on(item("zoom_chip_part")));
}

TEST_F(CallViewTest, ChatPanelSendsWithEnterAndTheButton) {
  build();
  enter_call(CallPhase::InCall);
  QSignalSpy sent(&s(), &UiState::send_chat);
  // The button can be clicked with an empty draft, so the check for empty text has to lie behind
  // the click.
  click(item("send_area"));
  EXPECT_EQ(sent.count(), 0) << "an empty text sends nothing";
  QQuickItem* input = item("input");
  // The input needs the focus before the keys are sent, as they go to the window and from there to
  // the focused item.
  input->forceActiveFocus();
  for (char c : std::string("hello")) QTest::keyClick(&qwindow(), c);
  settle();
  // The draft lives in the UiState and follows the typing, which is how the send area knows there
  // is something to send.
  EXPECT_EQ(s().chat_draft(), "hello");
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  click(item("send_area"));
  // Return and the button each send once. The view leaves the draft in place after sending, as
  // otherwise the click that follows would find an empty text; clearing it is up to whoever
  // handles the signal.
  ASSERT_EQ(sent.count(), 2);
  EXPECT_EQ(sent.at(0).at(0).toString(), "hello");

  // The hide button writes, then raises.
  QSignalSpy toggled(&s(), &UiState::chat_panel_toggled);
  // The named item is a wrapper, so the click goes to its last descendant.
  click(find("hide_button")->findChildren<QQuickItem*>().constLast());
  settle_layout();
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_FALSE(s().chat_panel_open());
  EXPECT_TRUE(part_on(item("tab_part")));
  // Folded, the chat says so in words turned on their side, not letter by
  // letter: one text, a quarter turn, inside the tab under its buttons.
  QQuickItem* tab = item("chat_tab");
  QQuickItem* folded = item("folded_text");
  ASSERT_TRUE(tab && folded);
  EXPECT_EQ(text_of(folded), "ЧАТ СКРЫТ");
  EXPECT_EQ(folded->rotation(), -90);
  // The item's own width and height ignore its rotation. Mapping its rectangle into the tab gives
  // the box it really covers, in which a line turned on its side is taller than wide.
  const QRectF box = folded->mapRectToItem(tab, folded->boundingRect());
  EXPECT_GT(box.height(), 2 * box.width()) << "reads along the tab";
  EXPECT_TRUE(QRectF(0, 0, tab->width(), tab->height()).contains(box));
  QQuickItem* file_button = item("file_button");
  // The top of the turned text has to lie at or below the lower edge of the file button.
  EXPECT_GE(box.top(), file_button->mapRectToItem(tab, file_button->boundingRect()).bottom());
  s().set_unread_chat_count(1);
  settle_layout();
  EXPECT_EQ(text_of(item("badge_text")), "1");
  // With a single digit the badge is 18 wide.
  EXPECT_DOUBLE_EQ(item("badge")->width(), 18);
  click(item("show_area"));
  settle_layout();
  EXPECT_TRUE(s().chat_panel_open());
}

namespace {

// The chat list's delegate of model row `index`, once the list made it.
QQuickItem* chat_row(QQuickItem* list, int index) {
  QQuickItem* row = nullptr;
  QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
  return row;
}

}  // namespace

// Each chat row stands where its kind and sender say: a system line in the
// middle of the list (an own one too), the peer's messages and files at the
// left edge, one's own at the right with the caption and bubble at the right
// of the message; a kind the list does not know shows its caption alone.
TEST_F(CallViewTest, ChatRowsStandWhereTheirKindAndSenderSay) {
  build(1200, 760);
  s().set_chat_panel_open(true);
  enter_call(CallPhase::InCall);
  enum class Side { Middle, Left, Right };
  // The row's fields are, in order: author, three texts a file card uses, the text or file name,
  // the time, the kind, the progress, the state and whether it is one's own. The second case is a
  // system line marked as one's own, which must not move it to the right. The last has a kind
  // outside 0 … 2.
  struct Case {
    CallChatItem row;
    Side side;
  } cases[] = {
      {{"", "", "", "", "Звонок начат в 12:00", "", 0, 0, 1, false}, Side::Middle},
      {{"", "", "", "", "Вы начали показ экрана", "", 0, 0, 1, true}, Side::Middle},
      {{"Анна", "", "", "", "Привет!", "12:01", 1, 0, 1, false}, Side::Left},
      {{"Вы", "", "", "", "Привет, слышу хорошо", "12:01", 1, 0, 1, true}, Side::Right},
      {{"Анна", "PDF", "2,4 МБ", "получен", "отчёт.pdf", "12:02", 2, 1, 1, false}, Side::Left},
      {{"Вы", "PNG", "640 КБ", "отправка", "схема.png", "12:03", 2, 0.5f, 0, true}, Side::Right},
      {{"Вы", "", "", "", "", "12:04", 3, 0, 1, true}, Side::Right},
  };
  std::vector<CallChatItem> rows;
  for (const Case& c : cases) rows.push_back(c.row);
  s().call_messages().set_rows(rows);
  settle_layout();
  QQuickItem* list = item("messages");
  ASSERT_TRUE(list);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.row.text.toStdString() + " / " + std::to_string(i));
    QQuickItem* row = chat_row(list, i);
    ASSERT_TRUE(row);
    const bool system = c.row.kind == 0;
    EXPECT_EQ(part_on(child(row, "system_part")), system);
    QQuickItem* part = system ? child(row, "system_line") : child(row, "message");
    ASSERT_TRUE(part && part->isVisible());
    // Positions are taken relative to the row and not to the list, so scrolling does not change
    // them.
    const QRectF at = part->mapRectToItem(row, part->boundingRect());
    ASSERT_GT(at.width(), 0);
    // A part as wide as its row would touch both edges, and the left and right checks would then
    // pass for either side.
    ASSERT_LT(at.width(), row->width()) << "narrower than the row, or no side shows";
    switch (c.side) {
      case Side::Middle:
        EXPECT_NEAR(at.center().x(), row->width() / 2, 0.5);
        break;
      case Side::Left:
        EXPECT_DOUBLE_EQ(at.left(), 0);
        break;
      case Side::Right:
        EXPECT_DOUBLE_EQ(at.right(), row->width());
        break;
    }
    // System lines have no caption, bubble or file card, so the rest applies to messages and
    // files.
    if (system) continue;
    QQuickItem* caption = child(row, "caption");
    ASSERT_TRUE(caption);
    EXPECT_EQ(text_of(caption), c.row.author + " · " + c.row.time);
    EXPECT_EQ(caption->property("horizontalAlignment").toInt(), c.row.outgoing ? Qt::AlignRight : Qt::AlignLeft);
    // The bubble and the card are each tied to one kind, so the unknown kind 3 must load neither
    // and still show its caption.
    EXPECT_EQ(part_on(child(row, "bubble_part")), c.row.kind == 1);
    EXPECT_EQ(part_on(child(row, "file_part")), c.row.kind == 2);
    if (QQuickItem* bubble = c.row.kind == 1 ? child(row, "bubble") : nullptr) {
      // The message as a whole was placed above. The bubble inside it can be narrower, so its own
      // edge is checked too.
      const QRectF b = bubble->mapRectToItem(row, bubble->boundingRect());
      if (c.row.outgoing) {
        EXPECT_DOUBLE_EQ(b.right(), row->width());
      } else {
        EXPECT_DOUBLE_EQ(b.left(), 0);
      }
    }
  }
}

// A file card is 264 wide, or as wide as its name needs while the row has
// room for it, so a name is cut only where the row ends: the card then
// takes the row's whole width.
TEST_F(CallViewTest, AFileCardWidensForItsNameWhereTheRowHasRoom) {
  build(1200, 760);  // a 360-px chat panel: rows of (360 - 33) × 0.86
  s().set_chat_panel_open(true);
  enter_call(CallPhase::InCall);
  // 327 × 0.86 = 281.22, so a card can grow by little more than 17 px beyond its usual 264 before
  // the row ends.
  const double row_room = (360 - 33) * 0.86;
  struct Case {
    const char* name;
    float state;  // done: the folder button takes room beside the name
    bool wider;   // than 264
    bool cut;
  } cases[] = {
      {"отчёт.pdf", 1, false, false},
      {"Отчёт за декабрь (1).pdf", 1, true, false},
      {"Отчёт за декабрь (1).pdf", 0, false, false},
      {"Отчёт за декабрь и ноябрь 2026 года.pdf", 1, true, true},
  };
  std::vector<CallChatItem> rows;
  for (const Case& c : cases)
    rows.push_back({"Анна", "PDF", "2,4 МБ", "получен", c.name, "12:02", 2, 1, c.state, false});
  s().call_messages().set_rows(rows);
  settle_layout();
  QQuickItem* list = item("messages");
  ASSERT_TRUE(list);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(c.state));
    QQuickItem* card = child(chat_row(list, i), "file_card");
    QQuickItem* name = child(chat_row(list, i), "file_name");
    ASSERT_TRUE(card && name);
    if (c.wider) {
      EXPECT_GT(card->width(), 264);
    } else {
      EXPECT_EQ(card->width(), 264);
    }
    // This limit holds for each card. The small allowance covers rounding in the layout.
    EXPECT_LE(card->width(), row_room + 0.01);
    EXPECT_EQ(name->property("truncated").toBool(), c.cut);
    // A name may be cut once the card has used up the row, so a cut name in a narrower card would
    // fail here.
    if (c.cut) EXPECT_NEAR(card->width(), row_room, 0.01);
  }
}

// The chat list ends at its newest line: filled past its height it shows
// the end, and a line that comes after the user scrolled up brings it back
// to the end, with the new line in sight.
TEST_F(CallViewTest, TheChatListFollowsItsNewestLine) {
  build(1200, 760);
  s().set_chat_panel_open(true);
  enter_call(CallPhase::InCall);
  std::vector<CallChatItem> rows;
  // Forty lines are enough to overflow the list, which the content height check below confirms
  // before anything is said about the end.
  for (int i = 0; i < 40; ++i) {
    rows.push_back(
        {i % 2 ? "Вы" : "Анна", "", "", "", QStringLiteral("Сообщение %1").arg(i), "12:00", 1, 0, 1, i % 2 == 1});
  }
  s().call_messages().set_rows(rows);
  settle_layout();
  QQuickItem* list = item("messages");
  ASSERT_TRUE(list);
  const auto at_end = [&] { return list->property("atYEnd").toBool(); };
  // Being at the end is a property of the scroll position. This also checks that the last delegate
  // exists and lies wholly within the list, with half a pixel allowed at the bottom.
  const auto last_in_sight = [&] {
    QQuickItem* last = chat_row(list, s().call_messages().size() - 1);
    if (!last) return false;
    const QRectF r = last->mapRectToItem(list, last->boundingRect());
    return r.top() >= 0 && r.bottom() <= list->height() + 0.5;
  };
  EXPECT_GT(list->property("contentHeight").toDouble(), list->height()) << "more than the list shows";
  EXPECT_TRUE(at_end());
  EXPECT_TRUE(last_in_sight());

  // The top of a list view's content is at originY, which need not be zero, so that is the value
  // to scroll to.
  list->setProperty("contentY", list->property("originY").toDouble());
  settle_layout();
  // If the scroll had not moved the list, the check after the append would prove nothing.
  ASSERT_FALSE(at_end());
  s().call_messages().append({"Анна", "", "", "", "Новое сообщение", "12:05", 1, 0, 1, false});
  settle_layout();
  EXPECT_TRUE(at_end());
  EXPECT_TRUE(last_in_sight());
  // The rows so far had the indexes 0 to 39, so the new line is number 40.
  EXPECT_EQ(text_of(child(chat_row(list, 40), "bubble_text")), "Новое сообщение");
}

// A line or a file written before the peer answered waits in a look of its
// own: "в очереди" with its clock under it, and the waiting fill, own or the
// peer's alike, the border still its sender's. Once sent (its row updated in
// place) it looks like any other.
TEST_F(CallViewTest, AQueuedLineShowsItWaits) {
  build(1200, 760);
  s().set_chat_panel_open(true);
  enter_call(CallPhase::Calling);
  // Lines and files share one state field, so the file state's value is used for messages as well.
  const int queued = static_cast<int>(FileItemState::Queued);
  // Rows 0 to 2 wait: an own line, one of the peer's and a file. Rows 3 and 4 are their sent
  // counterparts to compare colours with, and row 5 is a system line that carries the queued state
  // but must not show it.
  s().call_messages().set_rows({
      {"Вы", "", "", "", "Ты меня слышишь?", "12:00", 1, 0, queued, true},
      {"Анна", "", "", "", "Пришло до ответа", "12:00", 1, 0, queued, false},
      {"Вы", "PDF", "2,4 МБ", "ждёт ответа", "отчёт.pdf", "12:00", 2, 0, queued, true},
      {"Вы", "", "", "", "Уже отправлено", "12:00", 1, 0, 1, true},
      {"Анна", "", "", "", "Ответ", "12:01", 1, 0, 1, false},
      {"", "", "", "", "Звонок начат в 12:00", "", 0, 0, queued, false},
  });
  settle_layout();
  QQuickItem* list = item("messages");
  ASSERT_TRUE(list);
  // Row 2 is the file, whose card has another object name than a bubble. The border is read in the
  // same way through the grouped border property.
  const auto fill = [&](int i) {
    QQuickItem* card = child(chat_row(list, i), i == 2 ? "file_card" : "bubble");
    return card ? card->property("color").value<QColor>() : QColor();
  };
  const auto border = [&](int i) {
    QQuickItem* card = child(chat_row(list, i), i == 2 ? "file_card" : "bubble");
    QObject* pen = card ? card->property("border").value<QObject*>() : nullptr;
    return pen ? pen->property("color").value<QColor>() : QColor();
  };
  for (int i : {0, 1, 2}) {
    SCOPED_TRACE(i);
    QQuickItem* row = chat_row(list, i);
    ASSERT_TRUE(row);
    ASSERT_TRUE(part_on(child(row, "queued_part")));
    QQuickItem* label = child(row, "queued_part");
    // Collects each text that is not empty below the label, so the comparison also fails if a
    // second text turns up beside the expected one.
    const QStringList texts = [&] {
      QStringList out;
      for (QObject* o : label->findChildren<QObject*>())
        if (o->property("text").isValid() && !o->property("text").toString().isEmpty())
          out << o->property("text").toString();
      return out;
    }();
    EXPECT_EQ(texts, QStringList{QStringLiteral("в очереди")});
  }
  for (int i : {3, 4, 5}) EXPECT_FALSE(part_on(child(chat_row(list, i), "queued_part"))) << i;
  // Waiting rows are taller by their label. The list has to count that growth and still stand at
  // its end.
  EXPECT_TRUE(list->property("atYEnd").toBool()) << "the newest line in sight, grown rows and all";
  EXPECT_EQ(fill(0), fill(1)) << "waiting: the same fill, own or not";
  EXPECT_EQ(fill(0), fill(2)) << "a file card waits in it too";
  EXPECT_NE(fill(0), fill(3));
  EXPECT_NE(fill(0), fill(4));
  // Sent lines of the two senders differ in fill, which gives the equal fills of the waiting ones
  // their meaning.
  EXPECT_NE(fill(3), fill(4));
  EXPECT_EQ(border(0), border(3)) << "the border is the sender's";
  EXPECT_EQ(border(1), border(4));
  EXPECT_NE(border(0), border(1));
  save_shot("call_chat_queued", grab(item("chat_part")));

  // Sent: the row changes in place and loses the waiting look.
  CallChatItem sent = s().call_messages().rows()[0];
  sent.state = 1;
  s().call_messages().set_row(0, sent);
  settle_layout();
  EXPECT_FALSE(part_on(child(chat_row(list, 0), "queued_part")));
  EXPECT_EQ(fill(0), fill(3));
}

// The drop cover shows while files are dragged over the call and says what
// a drop does: sent now, queued until the peer answers, or nothing, with
// the reason, when the call takes no files.
TEST_F(CallViewTest, ChatDropCoverSaysWhatADropDoes) {
  build(1200, 760);
  enter_call(CallPhase::InCall);
  EXPECT_FALSE(part_on(item("drop_overlay_part")));
  // The first two cases differ by phase alone, the last two are refusals. With files unavailable
  // the title is the same in both phases, and the note becomes the detail line with its first
  // letter in upper case.
  struct Case {
    CallPhase phase;
    bool files;
    const char* note;
    const char* title;
    const char* detail;
  } cases[] = {
      {CallPhase::InCall, true, "", "Отпустите, чтобы отправить", "Файл уйдёт собеседнику в этом звонке"},
      {CallPhase::Calling, true, "", "Отпустите, чтобы добавить в очередь",
       "Файл отправится, когда собеседник ответит"},
      {CallPhase::InCall, false, "у собеседника старая версия", "Файлы в этом звонке недоступны",
       "У собеседника старая версия"},
      {CallPhase::Calling, false, "передача файлов в этом сеансе не разрешена", "Файлы в этом звонке недоступны",
       "Передача файлов в этом сеансе не разрешена"},
  };
  QList<QPair<QString, QImage>> shots;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    s().set_call_phase(c.phase);
    s().set_call_files_available(c.files);
    s().set_call_files_note(QString::fromUtf8(c.note));
    // The flag stays set from one case to the next, so from the second case on the texts must
    // change while the cover is already showing.
    s().set_file_drop_armed(true);
    settle_layout();
    ASSERT_TRUE(part_on(item("drop_overlay_part")));
    EXPECT_EQ(text_of(item("drop_title")), QString::fromUtf8(c.title));
    EXPECT_EQ(text_of(item("drop_detail")), QString::fromUtf8(c.detail));
    // Just the two refusals go into the saved picture.
    if (!c.files) shots.append({QString::fromUtf8(c.note), grab(item("chat_part"))});
  }
  save_shot("call_chat_drop_unavailable", montage(shots));
  s().set_file_drop_armed(false);
  settle_layout();
  EXPECT_FALSE(part_on(item("drop_overlay_part")));
}

TEST_F(CallViewTest, AddToCallRefusalStaysOpenAndSuccessCloses) {
  build();
  enter_call(CallPhase::InCall);
  // Opening the pop-up raises this signal once, which is the moment for the candidates to be
  // loaded.
  QSignalSpy loads(&s(), &UiState::add_participant);
  QStringList invited;
  QString answer = "Такого ID нет";
  // Stands in for the program: it answers within the signal itself by setting the status. A text
  // is a refusal, an empty one an acceptance. The answer is captured by reference, so it can be
  // changed later in the test.
  QObject::connect(&s(), &UiState::invite, [&](const QString& id) {
    invited << id;
    s().set_invite_status(answer);
  });
  click(child(item("add_button"), "tile"));
  settle_layout();
  EXPECT_EQ(loads.count(), 1);
  QObject* popup = find("add_to_call_popup");
  ASSERT_NE(popup, nullptr);
  QQuickItem* form = item("form");
  form->setProperty("text", " ");
  // The request is raised on the form directly, so the text goes out as given, without trimming or
  // reformatting on the way.
  QMetaObject::invokeMethod(form, "request", Q_ARG(QVariant, QString(" ")));
  settle_layout();
  EXPECT_EQ(invited, QStringList{" "}) << "one space goes out unchanged";
  EXPECT_TRUE(popup->property("visible").toBool()) << "a refused ID keeps the pop-up with its message";

  // The keys go to the form at once; Escape closes the pop-up.
  qwindow().requestActivate();
  // Focus is given to items in an active window, so the test waits for that before asking which
  // item has it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&qwindow()));
  settle();
  EXPECT_EQ(qwindow().activeFocusItem(), child(form, "id_input"));
  QTest::keyClick(&qwindow(), Qt::Key_Escape);
  settle_layout();
  EXPECT_EQ(find("add_to_call_popup"), nullptr) << "Escape closed it";
  click(child(item("add_button"), "tile"));
  settle_layout();
  // The first form went away with its pop-up, so it has to be looked up again.
  form = item("form");
  ASSERT_NE(form, nullptr);

  // From now on the handler accepts, and the same path that kept the pop-up open has to close it.
  answer = "";
  QMetaObject::invokeMethod(form, "request", Q_ARG(QVariant, QString("482-913-053")));
  settle_layout();
  EXPECT_EQ(invited.last(), "482-913-053");
  EXPECT_EQ(find("add_to_call_popup"), nullptr) << "accepted: closed and gone";

  // Not possible now: nothing loads, nothing opens.
  s().set_can_add_participant(false);
  settle_layout();
  click(child(item("add_button"), "tile"));
  settle_layout();
  EXPECT_EQ(loads.count(), 2) << "opened twice above";
  EXPECT_EQ(find("add_to_call_popup"), nullptr);
}

TEST_F(CallViewTest, ViewScaleChoiceWritesAndCloses) {
  build(1200, 800);
  // With a frame size set and the peer sharing, the stage and its scale pill are there to click.
  s().set_peer_frame_width(1600);
  s().set_peer_frame_height(1000);
  enter_call(CallPhase::PeerSharing);
  click(item("scale_pill"));
  settle_layout();
  QObject* popup = find("view_scale_popup");
  ASSERT_NE(popup, nullptr);
  // The same place view_scale_popup_place gives: the 840 px room less 284, and 58 below the 64 px
  // header.
  EXPECT_DOUBLE_EQ(popup->property("x").toDouble(), 840 - 284);
  EXPECT_DOUBLE_EQ(popup->property("y").toDouble(), 122);
  EXPECT_TRUE(part_on(item("check_part")));
  click(item("choice1"));
  settle_layout();
  // The choice is written as a mode, the pop-up is gone afterwards, and the pill takes its label
  // from the new mode.
  EXPECT_EQ(s().video_fit_mode(), VideoFit::Actual);
  EXPECT_EQ(find("view_scale_popup"), nullptr);
  EXPECT_EQ(item("scale_pill")->property("label").toString(), "Один к одному");
  // Opening twice leaves one.
  click(item("scale_pill"));
  settle_layout();
  click(item("scale_pill"));
  settle_layout();
  // Whether the second click closes the pop-up or leaves it open is not fixed here. What counts is
  // that no second copy exists, so zero and one both pass.
  int open = 0;
  for (QObject* o : all_objects()) open += o->objectName() == "view_scale_popup";
  EXPECT_LE(open, 1);
}

TEST_F(CallViewTest, ClockRunsOnlyWhileSomethingMoves) {
  build();
  // Building the view stopped the clock for the other tests. Here it has to run by itself so that
  // its state says something.
  clock().set_manual(false);
  enter_call(CallPhase::InCall);
  s().set_link_indicator(false);
  settle_layout();
  EXPECT_FALSE(clock().running()) << "a still voice call needs no clock";
  s().set_call_phase(CallPhase::Calling);
  settle_layout();
  EXPECT_TRUE(clock().running());
  // Back to manual, so that a chosen time can be set. At 480 ms dot 1 has the same 0.68875 that
  // the formula gives, which shows that the view passes clock and index through.
  clock().set_manual(true);
  clock().set_ms(480);
  settle();
  EXPECT_NEAR(find("calling_dot1")->property("opacity").toDouble(), 0.68875, 1e-6);
  s().set_call_phase(CallPhase::InCall);
  settle_layout();
  // Released again in a voice call, the clock must find nothing to animate and stay stopped.
  clock().set_manual(false);
  EXPECT_FALSE(clock().running());
}

// The compact bar's microphone split button: its left half switches the
// microphone, writing the switch before it tells; its right half opens the
// sound settings and leaves the microphone as it is.
TEST_F(CallViewTest, TheMicrophoneSplitButtonsTwoHalves) {
  build(1200, 800);
  enter_call(CallPhase::InCall);
  QList<bool> told;
  QObject::connect(&s(), &UiState::mic_toggled, [&](bool on) {
    EXPECT_EQ(s().mic_on(), on) << "written before it is told";
    told << on;
  });
  QQuickItem* split = item("mic_split");
  ASSERT_NE(split, nullptr);
  // Presses at a height of 20 and a given x within the button. The pointer is moved there first,
  // because the tooltip depends on which half it is over.
  auto press = [&](double x) {
    const QPoint at = split->mapToScene(QPointF(x, 20)).toPoint();
    QTest::mouseMove(&qwindow(), at);
    QTest::mouseClick(&qwindow(), Qt::LeftButton, Qt::NoModifier, at);
    settle_layout();
  };
  auto tooltip = [&] { return text_of(child(split, "tooltip_part")->property("item").value<QObject*>()); };
  // The drawing commands for the microphone that is on, kept so that the crossed-out one can be
  // told apart without naming its shape.
  const QString on_icon = child(split, "mic_icon")->property("commands").toString();

  // The tooltip names what the next click would do, so after switching off it offers to switch on.
  press(20);
  EXPECT_EQ(told, QList<bool>{false});
  EXPECT_FALSE(s().mic_on());
  EXPECT_NE(child(split, "mic_icon")->property("commands").toString(), on_icon) << "the crossed-out microphone";
  EXPECT_EQ(tooltip(), "Включить микрофон");
  press(40);
  EXPECT_EQ(told, (QList<bool>{false, true})) << "the left half reaches x 41";
  EXPECT_EQ(tooltip(), "Выключить микрофон");

  // At 55 the press lies in the right half. The list of reports must stay as it was, and the sound
  // pop-up opens instead.
  press(55);
  EXPECT_EQ(told, (QList<bool>{false, true})) << "the right half leaves the microphone";
  EXPECT_TRUE(s().mic_on());
  EXPECT_EQ(tooltip(), "Настройки звука");
  QObject* popup = find("sound_popup");
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->property("opened").toBool());
}

// The call chat's tabs once the peer answered: "Сообщения" and "Файлы · "
// with the count of the call's files; a click on one shows its list. While
// the call rings, the waiting notice and the subtitle stand there instead
// and the messages show whatever the tab.
TEST_F(CallViewTest, TheChatTabsSwitchTheListAndCountTheFiles) {
  build(1200, 800);
  enter_call(CallPhase::InCall);
  s().call_messages().set_rows({{"Анна", "", "", "", "Привет", "12:01", 1, 0, 0, false}});
  // The files have a list of their own, apart from the messages, and the count in the tab's label
  // comes from this one.
  s().call_files().set_rows({{"Анна", "PDF", "2,4 МБ", "получен", "отчёт.pdf", "", 2, 1, 1, false},
                             {"Вы", "PNG", "640 КБ", "отправка", "схема.png", "", 2, 0.5f, 0, true}});
  settle_layout();
  QQuickItem* panel = item("chat_panel");
  ASSERT_TRUE(part_on(child(panel, "tabs_part")));
  EXPECT_FALSE(part_on(child(panel, "waiting_notice_part")));
  EXPECT_FALSE(part_on(child(panel, "subtitle_part")));
  QQuickItem* messages_tab = child(panel, "tab0");
  QQuickItem* files_tab = child(panel, "tab1");
  EXPECT_EQ(text_of(child(messages_tab, "tab_text")), "Сообщения");
  EXPECT_EQ(text_of(child(files_tab, "tab_text")), "Файлы · 2");

  struct Step {
    QQuickItem* tab;
    ChatTab shown;
  };
  // The files tab is clicked twice in a row: the second click must leave it chosen and not switch
  // back.
  for (const Step& step :
       {Step{files_tab, ChatTab::Files}, Step{files_tab, ChatTab::Files}, Step{messages_tab, ChatTab::Messages}}) {
    click(step.tab);
    settle_layout();
    const bool files = step.shown == ChatTab::Files;
    EXPECT_EQ(s().chat_tab(), step.shown);
    // Both lists exist side by side, so what is checked is their visibility, along with the mark
    // on each tab.
    EXPECT_EQ(child(panel, "files")->isVisible(), files);
    EXPECT_EQ(child(panel, "messages")->isVisible(), !files);
    EXPECT_EQ(files_tab->property("active").toBool(), files);
    EXPECT_EQ(messages_tab->property("active").toBool(), !files);
  }
  // The labels are the bar's model: a new count makes the tabs anew.
  s().call_files().append({"Анна", "TXT", "1 КБ", "получен", "план.txt", "", 2, 1, 1, false});
  settle_layout();
  // The tab is looked up afresh, because the pointer from above may belong to a delegate that has
  // been replaced.
  EXPECT_EQ(text_of(child(child(panel, "tab1"), "tab_text")), "Файлы · 3");

  // The files tab is chosen on purpose before the call goes back to ringing. The messages must
  // show all the same, although the stored choice is still the files.
  s().set_chat_tab(ChatTab::Files);
  s().set_call_phase(CallPhase::Calling);
  settle_layout();
  EXPECT_FALSE(part_on(child(panel, "tabs_part")));
  ASSERT_TRUE(part_on(child(panel, "waiting_notice_part")));
  EXPECT_EQ(text_of(child(panel, "waiting_text")),
            "Можно писать и прикреплять файлы уже сейчас — всё доставится, как только собеседник ответит.");
  ASSERT_TRUE(part_on(child(panel, "subtitle_part")));
  EXPECT_EQ(text_of(child(panel, "subtitle")), "Собеседник ещё не ответил");
  EXPECT_TRUE(child(panel, "messages")->isVisible()) << "while it rings the lines show";
}

// A voice call in full screen has its ways out: Escape, F11 and the button
// beside the controls, each writing the state and then telling; F11 goes in
// too once the call is answered, and an open pop-up takes Escape itself.
TEST_F(CallViewTest, AFullScreenVoiceCallHasItsWaysOut) {
  build(1200, 800);
  enter_call(CallPhase::InCall);
  // Records each change that is told, so the test can check at the end that no key press reported
  // one too many.
  QList<bool> told;
  QObject::connect(&s(), &UiState::full_screen_toggled, [&](bool full) {
    EXPECT_EQ(s().full_screen(), full);
    told << full;
  });
  auto key = [&](Qt::Key k) {
    QTest::keyClick(&qwindow(), k);
    settle_layout();
  };
  click(child(item("header"), "fullscreen_button"));
  settle_layout();
  EXPECT_TRUE(s().full_screen());
  EXPECT_FALSE(part_on(item("header_part")));
  ASSERT_TRUE(part_on(item("fullscreen_exit_part")));
  EXPECT_EQ(item("fullscreen_exit")->property("accessible_label").toString(), "Выйти из полноэкранного режима");

  key(Qt::Key_Escape);
  EXPECT_FALSE(s().full_screen());
  EXPECT_TRUE(part_on(item("header_part")));
  EXPECT_FALSE(part_on(item("fullscreen_exit_part")));
  // The view is already out of full screen, so this Escape must add nothing to the list. The F11
  // after it goes back in.
  key(Qt::Key_Escape);
  key(Qt::Key_F11);
  EXPECT_TRUE(s().full_screen());
  click(item("fullscreen_exit"));
  settle_layout();
  EXPECT_FALSE(s().full_screen());
  // Four changes in order: the header button in, Escape out, F11 in and the exit button out.
  EXPECT_EQ(told, (QList<bool>{true, false, true, false})) << "Escape out of full screen tells nothing";

  key(Qt::Key_F11);
  QQuickItem* split = item("mic_split");
  QTest::mouseClick(&qwindow(), Qt::LeftButton, Qt::NoModifier, split->mapToScene(QPointF(55, 20)).toPoint());
  settle_layout();
  // The pop-up may be deleted when it closes. A QPointer then turns null instead of dangling, and
  // the check below accepts both a closed and a deleted pop-up.
  QPointer<QObject> popup = find("sound_popup");
  ASSERT_TRUE(popup && popup->property("opened").toBool());
  key(Qt::Key_Escape);
  EXPECT_TRUE(!popup || !popup->property("opened").toBool()) << "Escape closed the pop-up";
  // One Escape does one thing. The first closes the pop-up, and a second is needed to leave full
  // screen.
  EXPECT_TRUE(s().full_screen()) << "the pop-up took the key";
  key(Qt::Key_Escape);
  EXPECT_FALSE(s().full_screen());

  s().set_call_phase(CallPhase::Calling);
  settle_layout();
  key(Qt::Key_F11);
  EXPECT_FALSE(s().full_screen()) << "no full screen while it rings";
  // Four changes before the pop-up, then F11 in and Escape out make six. The F11 pressed while
  // ringing must not have added a seventh.
  EXPECT_EQ(told.size(), 6);
}

// The stage's notice line: the call's status first, else what became of
// this computer's shown screen while it is shown.
TEST_F(CallViewTest, TheStagesNoticeLineSaysTheCallsStatusFirst) {
  struct Case {
    CallPhase phase;
    QString share_note, status;
    QString shown;  // empty: no line
  };
  build(1200, 800);
  enter_call(CallPhase::Sharing);
  // The share note counts just while this side is sharing, as the third case shows by leaving it
  // set for the peer's screen. The status text wins in either phase, and with both empty the part
  // is not loaded.
  for (const Case& c : {
           Case{CallPhase::Sharing, "Показ на паузе", "", "Показ на паузе"},
           Case{CallPhase::Sharing, "Показ на паузе", "Звоним 111 222 333…", "Звоним 111 222 333…"},
           Case{CallPhase::PeerSharing, "Показ на паузе", "", ""},
           Case{CallPhase::PeerSharing, "", "111 222 333: не ответили", "111 222 333: не ответили"},
           Case{CallPhase::Sharing, "", "", ""},
       }) {
    s().set_call_phase(c.phase);
    s().set_share_note(c.share_note);
    s().set_note_text(c.status);
    settle_layout();
    QQuickItem* stage = item("stage");
    EXPECT_EQ(part_on(child(stage, "notice_part")), !c.shown.isEmpty()) << c.shown.toStdString();
    // The text is read where a line is expected; in the other cases the part's absence is the
    // whole check.
    if (!c.shown.isEmpty()) {
      EXPECT_EQ(text_of(child(stage, "notice")), c.shown);
    }
  }
}

TEST_F(CallViewTest, Screenshots) {
  // Settles before each picture, so the state can be changed in any number of steps between two
  // shots.
  auto shot = [&](const char* name) {
    settle_layout();
    save_shot(name, grab());
  };
  build(1200, 760);
  s().set_peer_name("Анна Петрова");
  s().set_peer_detail("482 913 053");
  s().set_peer_initials("АП");
  s().set_info_text("Звоним 482 913 053…");
  s().set_peer_online(true);
  s().set_verification_code("7 4 1 9");
  s().set_call_seconds(12);
  s().set_call_phase(CallPhase::Calling);
  // A fixed time holds the animated parts still, so the ringing pictures show the same moment on
  // each run.
  clock().set_ms(300);
  shot("call_view_ringing");
  s().set_call_button_labels(true);
  shot("call_view_ringing_labelled");
  s().set_call_button_labels(false);

  s().set_call_phase(CallPhase::InCall);
  s().set_mic_on(false);
  s().set_peer_speaking(true);
  s().set_call_seconds(3725);
  s().call_messages().set_rows({
      {"", "", "", "", "Звонок начался", "12:00", 0, 0, 0, false},
      {"Анна", "", "", "", "Привет! Видно экран?", "12:01", 1, 0, 0, false},
      {"Вы", "", "", "", "Пока нет, сейчас включу показ", "12:01", 1, 0, 0, true},
      {"Анна", "PDF", "2,4 МБ", "получен", "отчёт-март.pdf", "12:02", 2, 1, 1, false},
      {"Вы", "PNG", "640 КБ", "отправка", "схема.png", "12:03", 2, 0.45f, 0, true},
  });
  shot("call_view_voice_muted");
  s().participants().set_rows({{"482 913 053", "Анна", true}, {"771 204 918", "Борис", false}});
  s().set_note_text("Борис подключается по слабой сети");
  shot("call_view_voice_group");
  // Participants and note are cleared so that the full-screen picture shows a call with one peer
  // again.
  s().participants().set_rows({});
  s().set_note_text("");
  s().set_full_screen(true);
  shot("call_view_voice_full_screen");
  s().set_full_screen(false);

  QImage picture(1600, 1000, QImage::Format_RGB32);
  picture.fill(QColor(40, 70, 110));
  // Draws a chequered picture with squares of 100 px. Each second band starts one square further
  // right: at y = 100 the first light square begins at x = 100. The pattern makes zoom and offset
  // visible in the screenshot.
  for (int y = 0; y < 1000; y += 100) {
    for (int x = (y / 100 % 2) * 100; x < 1600; x += 200) {
      for (int yy = y; yy < y + 100; ++yy) {
        for (int xx = x; xx < x + 100; ++xx) picture.setPixel(xx, yy, qRgb(70, 110, 160));
      }
    }
  }
  s().set_peer_frame(picture);
  s().set_peer_frame_width(1600);
  s().set_peer_frame_height(1000);
  s().set_peer_share_caption("Анна показывает экран");
  s().set_call_phase(CallPhase::PeerSharing);
  s().set_can_request_control(true);
  // Zoomed in two steps, with the anchor left of the middle, so the picture is cut unevenly at the
  // two sides.
  s().set_stage_zoom(1.5625f);
  s().set_stage_pan_x(0.3f);
  shot("call_view_stage_zoomed");
  click(item("scale_pill"));
  shot("call_view_view_scale_popup");
  // Closes the pop-up so that it does not cover the pictures that follow.
  QTest::keyClick(&qwindow(), Qt::Key_Escape);
  s().set_stage_zoom(1.0f);
  s().set_controlling_peer(true);
  s().set_control_flag(true);
  s().set_chat_panel_open(false);
  s().set_unread_chat_count(3);
  shot("call_view_stage_paused_folded_chat");
  // Control, pause and the folded chat are undone here, as the state carries over from one shot to
  // the next.
  s().set_controlling_peer(false);
  s().set_control_flag(false);
  s().set_chat_panel_open(true);

  QImage own(1280, 800, QImage::Format_RGB32);
  own.fill(QColor(90, 60, 40));
  s().set_share_preview(own);
  s().set_preview_ready(true);
  s().set_shared_source_name("Экран 1");
  s().set_share_note("Собеседник видит весь ваш экран");
  // The flag that brings up the banner in the status panel is set for this one picture and cleared
  // right after it.
  s().set_session_flag(true);
  s().set_call_phase(CallPhase::Sharing);
  s().set_chat_tab(ChatTab::Files);
  s().call_files().set_rows({{"Анна", "PDF", "2,4 МБ", "получен", "отчёт-март.pdf", "", 2, 1, 1, false}});
  shot("call_view_own_preview_files");
  s().set_session_flag(false);

  s().set_call_phase(CallPhase::Calling);
  s().set_chat_tab(ChatTab::Messages);
  s().set_file_drop_armed(false);
  shot("call_view_chat_waiting");

  s().set_call_phase(CallPhase::InCall);
  // The refusal text and the candidate are in place before the pop-up opens, so the picture shows
  // both.
  s().set_invite_status("Этот ID не найден");
  s().invite_candidates().set_rows({{"482 913 053", "482913053", "Анна Петрова"}});
  settle_layout();
  click(child(item("add_button"), "tile"));
  shot("call_view_add_to_call_popup");
  // Escape has to close this pop-up first, so that the sound pop-up is opened from a free view.
  QTest::keyClick(&qwindow(), Qt::Key_Escape);
  settle_layout();
  QQuickItem* split = item("mic_split");
  QTest::mouseMove(&qwindow(), split->mapToScene(QPointF(55, 20)).toPoint());
  settle();
  QTest::mouseClick(&qwindow(), Qt::LeftButton, Qt::NoModifier, split->mapToScene(QPointF(55, 20)).toPoint());
  shot("call_view_sound_popup");
}

TEST_F(UiTest, PathIconFitsTheViewBoxInsideHalfTheStroke) {
  struct Case {
    double width, height, stroke;
    double scale, x, y;
  };
  host(R"(PathIcon { objectName: "icon"; commands: "M3 3h18v18H3z" })");
  QQuickItem* icon = item("icon");
  // The drawing square is the smaller side less the stroke, divided by the 24 units of the view
  // box: (18 − 1.8) / 24 = 0.675. It is centred, so the offsets are half of what is left: for 16 ×
  // 32 with a stroke of 2 they are (16 − 14) / 2 = 1 and (32 − 14) / 2 = 9. A 2 × 2 box with that
  // stroke leaves a scale of 0.
  for (const Case& c : {
           Case{18, 18, 1.8, 0.675, 0.9, 0.9},
           Case{18, 18, 2, 16.0 / 24, 1, 1},
           // A tall box: the square is centred, 8 px further in from top and bottom.
           Case{16, 32, 2, 14.0 / 24, 1, 9},
           // No room inside the stroke: nothing to scale into.
           Case{2, 2, 2, 0, 1, 1},
       }) {
    // One icon is resized for all cases, so the fit has to follow each change of size and stroke.
    icon->setWidth(c.width);
    icon->setHeight(c.height);
    icon->setProperty("stroke_width", c.stroke);
    settle();
    EXPECT_NEAR(icon->property("fit_scale").toDouble(), c.scale, 1e-9) << c.width << "x" << c.height;
    EXPECT_NEAR(icon->property("fit_x").toDouble(), c.x, 1e-9) << c.width << "x" << c.height;
    EXPECT_NEAR(icon->property("fit_y").toDouble(), c.y, 1e-9) << c.width << "x" << c.height;
  }
}
