// The main window's rules as tables: navigation badges and call mark, the
// call caption, widths from the window size, recent cards, the page scroll
// bar and the pixel stepper.
#include "zavc/ui/main_window_logic.hpp"

#include <gtest/gtest.h>

#include <QString>
#include <climits>
#include <cmath>
#include <limits>

#include "zavc/ui/scroll_bar.hpp"

using namespace zavc::ui;

// The same counts go through both badge functions, which agree up to 99 and part at 100.
TEST(MainWindowRules, NavigationBadges) {
  struct Case {
    int n;
    const char* messages;
    const char* contacts;
  };
  // Zero and negative counts give no badge at all, down to INT_MIN. From 100 on the messages badge
  // stays at "99+", while contacts show the full number: 250 gives "99+" and "250".
  for (const Case& c : {Case{-1, "", ""}, Case{0, "", ""}, Case{1, "1", "1"}, Case{99, "99", "99"},
                        Case{100, "99+", "100"}, Case{250, "99+", "250"}, Case{INT_MIN, "", ""}}) {
    EXPECT_EQ(messages_badge(c.n), QString::fromUtf8(c.messages)) << c.n;
    EXPECT_EQ(contacts_badge(c.n), QString::fromUtf8(c.contacts)) << c.n;
  }
  // Settings: only "an update is available" shows the badge.
  for (int state : {0, 2, 3, 4, 5, 6, -1})
    EXPECT_EQ(settings_badge(static_cast<UpdateState>(state), QStringLiteral("новое")), QString()) << state;
  // The badge text is the caller's and comes back unchanged; the second call with "!" shows that
  // no fixed word is built in.
  EXPECT_EQ(settings_badge(UpdateState::Available, QStringLiteral("новое")), QStringLiteral("новое"));
  EXPECT_EQ(settings_badge(UpdateState::Available, QStringLiteral("!")), QStringLiteral("!"));
}

TEST(MainWindowRules, CallMarkAndLabelSuffix) {
  struct Case {
    int phase;
    int marker;
    const char* suffix;
  };
  // The phase is first reduced to a marker, and the suffix depends on the marker alone. Phases 0
  // and below give marker 0, phase 1 gives 1, and everything from 2 up gives 2, so even INT_MAX
  // reads as a running call.
  for (const Case& c : {Case{-1, 0, ""}, Case{0, 0, ""}, Case{1, 1, ", идёт вызов"}, Case{2, 2, ", звонок идёт"},
                        Case{3, 2, ", звонок идёт"}, Case{INT_MAX, 2, ", звонок идёт"}}) {
    const auto phase = static_cast<CallPhase>(c.phase);
    EXPECT_EQ(call_marker(phase), static_cast<CallMarker>(c.marker)) << c.phase;
    EXPECT_EQ(call_marker_suffix(call_marker(phase)), QString::fromUtf8(c.suffix)) << c.phase;
  }
  // An entry given a state of 3 or more directly gets no suffix.
  EXPECT_EQ(call_marker_suffix(static_cast<CallMarker>(3)), QString());
  // The lower side is covered too: a negative marker gets an empty suffix rather than a wrong one.
  EXPECT_EQ(call_marker_suffix(static_cast<CallMarker>(-1)), QString());
}

TEST(MainWindowRules, CallCaption) {
  struct Case {
    int phase;
    int seconds;
    const char* caption;
  };
  // Phase 1 ignores the seconds, so 4000 still reads "вызов"; the other phases listed show the
  // time. Hours appear only from 3600: 3599 is "59:59", 3600 is "1:00:00", and 3661 is "1:01:01".
  // Minutes and seconds keep two digits, hours are not padded, and a negative time counts as zero.
  for (const Case& c : {Case{1, 0, "вызов"}, Case{1, 4000, "вызов"}, Case{2, 0, "00:00"}, Case{2, 7, "00:07"},
                        Case{3, 59 * 60 + 59, "59:59"}, Case{3, 3600, "1:00:00"}, Case{4, 3600 + 61, "1:01:01"},
                        Case{2, 36000 + 5, "10:00:05"}, Case{0, 65, "01:05"}, Case{2, -5, "00:00"}}) {
    EXPECT_EQ(call_caption(static_cast<CallPhase>(c.phase), c.seconds), QString::fromUtf8(c.caption))
        << c.phase << " " << c.seconds;
  }
}

TEST(MainWindowRules, WidthsFollowTheWindow) {
  struct Case {
    double window;
    bool full_screen;
    bool collapsed;
    double navigation;
    double padding;
    double content;
  };
  // Content is the window less the navigation and twice the side padding. At 1180 the padding is
  // 48, leaving 844; one pixel narrower it drops to 32, so the content grows to 875. Full screen
  // takes the navigation to 0 whether or not it is collapsed, leaving 1104 of 1200.
  for (const Case& c : {Case{1180, false, false, 240, 48, 1180 - 240 - 96},  // 844
                        Case{1179, false, false, 240, 32, 1179 - 240 - 64},  // 875
                        Case{980, false, false, 240, 32, 676}, Case{1200, false, false, 240, 48, 864},
                        Case{1200, false, true, 72, 48, 1200 - 72 - 96}, Case{1200, true, true, 0, 48, 1200 - 96},
                        Case{1200, true, false, 0, 48, 1104}}) {
    // The computed width is passed on to page_content_width below, so the two rules are checked in
    // combination as well as one by one.
    const double nav = navigation_width(c.full_screen, c.collapsed);
    EXPECT_EQ(nav, c.navigation);
    EXPECT_EQ(page_side_padding(c.window), c.padding) << c.window;
    EXPECT_EQ(page_content_width(c.window, nav), c.content) << c.window;
  }
}

TEST(MainWindowRules, RecentCardsPurposeAndPageNumbers) {
  EXPECT_EQ(recent_rows_shown(1040, 0), 0) << "no computers, no cards";
  EXPECT_EQ(recent_rows_shown(1040, 5), 4) << "floor(1044 / 252)";
  // Without the limit, 2000 would give floor(2004 / 252) = 7 cards for the 9 computers.
  EXPECT_EQ(recent_rows_shown(2000, 9), 4) << "the column stops at 1040";
  // Four cards would fit, but there are never more cards than computers.
  EXPECT_EQ(recent_rows_shown(1040, 2), 2);
  // floor(104 / 252) is 0 and is raised to 1; the negative width below is raised in the same way.
  // This minimum applies only when there is at least one computer.
  EXPECT_EQ(recent_rows_shown(100, 3), 1) << "a narrow column still shows one";
  EXPECT_EQ(recent_rows_shown(-500, 3), 1);
  // NaN is the exception to the minimum of one: it gives no cards.
  EXPECT_EQ(recent_rows_shown(std::nan(""), 3), 0);

  EXPECT_EQ(connect_purpose(false, false, false), ConnectPurpose::Control);
  EXPECT_EQ(connect_purpose(true, false, false), ConnectPurpose::Watch);
  EXPECT_EQ(connect_purpose(false, true, false), ConnectPurpose::Call);
  EXPECT_EQ(connect_purpose(false, false, true), ConnectPurpose::Files);
  // With several flags set, one purpose wins. The next line takes the call flag away from the same
  // set, and files then win over watch.
  EXPECT_EQ(connect_purpose(true, true, true), ConnectPurpose::Call) << "call before files before watch";
  EXPECT_EQ(connect_purpose(true, false, true), ConnectPurpose::Files);

  EXPECT_EQ(page_number(8), 8);
  // Converting NaN or a double beyond int's range to int is undefined in C++, so such values need
  // handling before the cast: NaN becomes 0 and ±1e12 stops at the nearest int limit.
  EXPECT_EQ(page_number(std::nan("")), 0);
  EXPECT_EQ(page_number(1e12), INT_MAX);
  EXPECT_EQ(page_number(-1e12), INT_MIN);
}

TEST(MainWindowRules, ScrollBarThumbAndPaging) {
  const double track = 700 - 8;
  // The thumb is the visible share of the track, never under 36.
  EXPECT_DOUBLE_EQ(scroll_thumb_length(track, 700, 1400), track / 2);
  // The plain share would be 692 * 700 / 700000, about 0.69, so the minimum takes over.
  EXPECT_DOUBLE_EQ(scroll_thumb_length(track, 700, 700000), 36);
  EXPECT_DOUBLE_EQ(scroll_thumb_length(track, 700, 701.5), track * 700 / 701.5);

  // Offsets: 0 at the top, negative further down.
  const double thumb = scroll_thumb_length(track, 700, 2000);
  // The thumb here is 692 * 700 / 2000 = 242.2 long, which leaves 449.8 of free track to stand for
  // 1300 of scrolling. The offsets and clicks below all follow from these figures.
  const double range = 2000 - 700;
  EXPECT_DOUBLE_EQ(scroll_thumb_offset(track, thumb, range, 0), 0);
  EXPECT_DOUBLE_EQ(scroll_thumb_offset(track, thumb, range, -range), track - thumb);
  // A zero range must be caught before the offset is divided by it.
  EXPECT_DOUBLE_EQ(scroll_thumb_offset(track, thumb, 0, -10), 0) << "nothing to scroll";

  struct Click {
    double y;
    double offset;
    double expected;
  };
  // One page is 630, nine tenths of the visible 700. From -1000 a page down would reach -1630 and
  // stops at -1300; from -100 a page up would reach 530 and stops at 0.
  for (const Click& c : {Click{500, 0, -630},       // below the thumb: one page down
                         Click{600, -1000, -1300},  // near the end: only to the end
                         Click{0, -100, 0},         // above the thumb near the top: stops at 0
                         Click{0, -1000, -370}}) {  // above: one page up
    // The click is judged against where the thumb currently lies. At offset -1000 it starts at
    // about 346 and ends near 588, so y = 600 counts as below it and y = 0 as above.
    const double at = scroll_thumb_offset(track, thumb, range, c.offset);
    EXPECT_DOUBLE_EQ(scroll_page_click(c.y, at, thumb, c.offset, 700, 2000), c.expected) << c.y << " " << c.offset;
  }
  // On the thumb itself: nothing.
  EXPECT_DOUBLE_EQ(scroll_page_click(10, 0, thumb, 0, 700, 2000), 0);
}

TEST(MainWindowRules, ScrollBarDrag) {
  const double track = 692;
  const double thumb = scroll_thumb_length(track, 700, 2000);
  // The thumb is again 242.2 long, so half of the free track is 224.9, and it must move the
  // content by 650.
  const double range = 1300;
  // The pressed point stays under the pointer: half the free track is half the range.
  EXPECT_DOUBLE_EQ(scroll_drag_offset(track, thumb, range, 0, (track - thumb) / 2), -650);
  // Past either end the content stays at the start or the end.
  EXPECT_DOUBLE_EQ(scroll_drag_offset(track, thumb, range, 0, -500), 0);
  // 5000 lies far beyond the 449.8 of free track, so the result stops at the full range.
  EXPECT_DOUBLE_EQ(scroll_drag_offset(track, thumb, range, 100, 5000), -1300);
  // Content 1.5 taller than the page: the whole track moves it by 1.5.
  const double small_thumb = scroll_thumb_length(track, 700, 701.5);
  // The thumb is about 690.5 long here, leaving under 1.5 of free track, so a pointer at the
  // track's end is well past the limit and gives exactly the full 1.5.
  EXPECT_DOUBLE_EQ(scroll_drag_offset(track, small_thumb, 1.5, 0, track), -1.5);
  // A thumb filling the track has no room: the full range (and the bar does not call this).
  EXPECT_DOUBLE_EQ(scroll_drag_offset(track, track, 10, 0, 0), -10);
}

TEST(MainWindowRules, PixelStepper) {
  struct Case {
    const char* text;
    int delta;
    const char* result;
  };
  // The step is applied before the limits 0 and 4000: "5000" down is 4999, cut to "4000", and
  // "-20" up is -19, raised to "0". Text that is no finite number counts as 0, so "inf" up gives
  // "1", not the maximum. Halves round up: "12.5" gives "12" and "14", where truncating would give
  // 11 and 13.
  for (const Case& c :
       {Case{"", 1, "1"}, Case{"", -1, "0"}, Case{"0", -1, "0"}, Case{"4000", 1, "4000"}, Case{"5000", 1, "4000"},
        Case{"5000", -1, "4000"}, Case{"12.5", -1, "12"}, Case{"12.5", 1, "14"}, Case{"abc", 1, "1"},
        Case{"abc", -1, "0"}, Case{"7", 1, "8"}, Case{"-20", 1, "0"}, Case{"inf", 1, "1"}, Case{" 9 ", -1, "8"}}) {
    EXPECT_EQ(pixel_step(QString::fromUtf8(c.text), c.delta), QString::fromUtf8(c.result))
        << "'" << c.text << "' " << c.delta;
  }
}

// The named conditions of the window's conditional parts, state by state.
TEST(MainWindowRules, ConditionalPartsByState) {
  struct Card {
    ConnectPhase phase;
    bool code, error;
    ConnectCardParts parts;  // waiting card, code panel, error notice
  };
  // The phase picks which flags matter. Idle ignores the code and shows only an error; Connecting
  // ignores the error and shows the code panel in place of the waiting card when there is a code.
  // Connected and a phase outside the enum show nothing, even with both flags set.
  for (const Card& c : {Card{ConnectPhase::Idle, false, false, {false, false, false}},
                        Card{ConnectPhase::Idle, true, true, {false, false, true}},
                        Card{ConnectPhase::Connecting, false, true, {true, false, false}},
                        Card{ConnectPhase::Connecting, true, false, {false, true, false}},
                        Card{ConnectPhase::Connected, true, true, {false, false, false}},
                        Card{static_cast<ConnectPhase>(3), true, true, {false, false, false}}}) {
    EXPECT_EQ(connect_card_parts(c.phase, c.code, c.error), c.parts)
        << static_cast<int>(c.phase) << " " << c.code << " " << c.error;
  }

  struct Home {
    Page page;
    CallPhase call;
    bool home, call_view;
  };
  // The two conditions are not opposites: on another page both are false, and so they are on the
  // home page with a call phase of -1. A running call thus takes over the home page only.
  for (const Home& c :
       {Home{Page::Home, CallPhase::None, true, false}, Home{Page::Home, CallPhase::Calling, false, true},
        Home{Page::Home, CallPhase::Sharing, false, true}, Home{Page::Contacts, CallPhase::None, false, false},
        Home{Page::Contacts, CallPhase::InCall, false, false},
        Home{Page::Home, static_cast<CallPhase>(-1), false, false}}) {
    EXPECT_EQ(home_page_visible(c.page, c.call), c.home) << static_cast<int>(c.page) << static_cast<int>(c.call);
    EXPECT_EQ(call_view_shown(c.page, c.call), c.call_view) << static_cast<int>(c.page) << static_cast<int>(c.call);
  }

  // Either a photo or a non-empty name is enough; only with neither is the avatar left out.
  EXPECT_FALSE(profile_avatar_shown(false, ""));
  EXPECT_TRUE(profile_avatar_shown(true, ""));
  EXPECT_TRUE(profile_avatar_shown(false, "Анна"));
}

// The this-computer card names only the ways in that are on.
TEST(MainWindowRules, ServerExplanationNamesOnlyTheWaysThatAreOn) {
  const QString id = QStringLiteral("482 913 053");
  const QString refused = QStringLiteral("Сервер отказал.");
  // Ready and Connecting ignore the ways in. Offline lists those that are on in the order network,
  // IP, code, with "или" before the last. A server error replaces the reconnect promise, and with
  // no way left the text says so. Without an error the promise stays, and it mentions the ID only
  // when one is known.
  struct Case {
    ServerState state;
    QString id;
    QString error;
    ReachWays ways;
    const char* text;
  } cases[] = {
      {ServerState::Ready,
       id,
       {},
       {},
       "Продиктуйте ID тому, кто будет подключаться. Каждое подключение вы подтверждаете сами."},
      {ServerState::Connecting, {}, {}, {true, true, true}, "Получаю ID у сервера…"},
      {ServerState::Connecting, id, {}, {}, "Подключаюсь к серверу…"},
      {ServerState::Offline,
       {},
       refused,
       {true, true, true},
       "Сервер отказал. Пока можно подключиться к вам в локальной сети, по IP или по коду ниже."},
      {ServerState::Offline,
       {},
       refused,
       {false, true, true},
       "Сервер отказал. Пока можно подключиться к вам по IP или по коду ниже."},
      {ServerState::Offline,
       {},
       refused,
       {false, false, true},
       "Сервер отказал. Пока можно подключиться к вам по коду ниже."},
      {ServerState::Offline, {}, refused, {}, "Сервер отказал. Других способов подключиться к вам сейчас нет."},
      {ServerState::Offline,
       id,
       {},
       {true, false, false},
       "Нет связи с сервером. Подключусь сам, как только связь появится, — тогда к вам снова можно по ID. Пока — в "
       "локальной сети."},
      {ServerState::Offline,
       id,
       {},
       {},
       "Нет связи с сервером. Подключусь сам, как только связь появится, — тогда к вам снова можно по ID."},
      {ServerState::Offline,
       {},
       {},
       {true, false, true},
       "Нет связи с сервером. Подключусь сам, как только связь появится. Пока к вам можно подключиться в локальной "
       "сети или по коду ниже."},
      {ServerState::Offline, {}, {}, {}, "Нет связи с сервером. Подключусь сам, как только связь появится."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(server_explanation(c.state, c.id, c.error, {}, c.ways), QString::fromUtf8(c.text))
        << static_cast<int>(c.state) << " " << c.ways.lan << c.ways.ip << c.ways.code;
  }
  // The fourth argument, empty throughout the table, replaces the opening "Нет связи с сервером."
  // Unlike the error in the third argument, it keeps the promise to reconnect.
  EXPECT_EQ(server_explanation(ServerState::Offline, {}, {}, QStringLiteral("Сервер недоступен."), {}),
            QStringLiteral("Сервер недоступен. Подключусь сам, как только связь появится."));
}
