// The call view's rules as tables: the phase, the share code, the header's
// texts, the status line's life and the list of called IDs.
#include "ui/calls/logic.hpp"

#include "host/session.hpp"
#include "ui/calls/host_call.hpp"

#include <gtest/gtest.h>

using namespace zavc;
using namespace zavc::ui::calls_ui;

namespace {

// The rows overlap on purpose: several sources of a call are live at once, so a row fails as soon
// as two of them swap places. With {screen, call} and all three flags true the answer is
// ViewerCall 3; without windows and the added people true as well, a placed call or a host call
// still comes first.
TEST(CallPhaseRule, AShownCallBeatsACallBeingPlacedWhichBeatsAHostCallWhichBeatsTheAddedPeople) {
  const WindowRow screen{1, false, true};      // a screen session with its own call: not shown in the main window
  // The two flags of a row must both hold before its window counts. Here the first holds and the
  // second doesn't, in `screen` it is the other way round, so {screen, hidden} with no other
  // source gives the empty phase.
  const WindowRow hidden{2, true, false};      // shown there, but its call ended
  const WindowRow call{3, true, true};         // the call's own window
  const WindowRow second_call{4, true, true};  // a later one loses to the first
  struct Case {
    // The order of the rows matters, not their keys: {second_call, call} yields 4 although 3 is
    // the smaller key. Whoever builds the list decides by its order which of two live calls is
    // shown.
    std::vector<WindowRow> rows;
    // These stand in the order wanted_phase takes them. All three are plain bools, so a swap in
    // the call would compile without a word.
    bool outgoing, host, added;
    Phase want;
  } cases[] = {
      {{}, false, false, false, {}},
      {{screen, hidden}, false, false, false, {}},
      {{}, false, true, false, {PhaseKind::HostCall, 0}},
      {{}, true, true, false, {PhaseKind::Outgoing, 0}},
      {{screen, call}, true, true, true, {PhaseKind::ViewerCall, 3}},
      {{second_call, call}, false, false, false, {PhaseKind::ViewerCall, 4}},
      // The peer that carried the call left: the people added to it go on.
      {{screen, hidden}, false, false, true, {PhaseKind::AddedCall, 0}},
      {{}, false, true, true, {PhaseKind::HostCall, 0}},
      {{}, true, false, true, {PhaseKind::Outgoing, 0}},
  };
  for (const auto& c : cases) {
    const Phase got = wanted_phase(c.rows, c.outgoing, c.host, c.added);
    EXPECT_EQ(got, c.want) << phase_text(got) << " instead of " << phase_text(c.want);
  }
}

TEST(CallPhaseRule, ASessionKeyAloneMakesADifferentViewerCall) {
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
  // without them the commas inside would split the phases into more macro arguments.
  EXPECT_NE((Phase{PhaseKind::ViewerCall, 1}), (Phase{PhaseKind::ViewerCall, 2}));
  // Only a viewer call carries its key.
  EXPECT_EQ((Phase{PhaseKind::HostCall, 1}), (Phase{PhaseKind::HostCall, 2}));
}

// Each row leaves the weaker facts true where it can, so the table checks the order of the tests
// and not just their results. With all three true the code is Placing; take away outgoing and it
// is PeerLive, take away peer_live too and it is OwnShown.
TEST(CallShareCode, FirstMatchWinsAndEachHasItsViewPhase) {
  using enum ShareCode;
  struct Case {
    bool outgoing, peer_live, own;
    ShareCode code;
    ui::CallPhase phase;
  } cases[] = {{true, true, true, Placing, ui::CallPhase::Calling},
               {false, true, true, PeerLive, ui::CallPhase::PeerSharing},
               {false, false, true, OwnShown, ui::CallPhase::Sharing},
               {false, false, false, NobodyShows, ui::CallPhase::InCall}};
  for (const auto& c : cases) {
    EXPECT_EQ(share_code(c.outgoing, c.peer_live, c.own), c.code);
    EXPECT_EQ(view_phase(c.code), c.phase);
  }
  // share_code has no row that yields None, since even three false facts mean a call in which
  // nobody shows. Its view phase is therefore checked apart from the table.
  EXPECT_EQ(view_phase(None), ui::CallPhase::None);
}

TEST(CallAvatarLetter, AddressesLettersAndNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.1.5", "IP"}, {"192.168.1.5:7844", "IP"},
      {"::1", "IP"},         {"fe80::1", "IP"},
      {"ёжик", "Ё"},         {"anna", "A"},
      {"ßig", "SS"},         {"  — 7 мир", "7"},
      {"---", "?"},          {"", "?"},
      {"1.2.3.4:x", "1"},    {"123 456 789", "1"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(avatar_letter(text), want) << text;
}

TEST(CallHostHeader, SplitsTheLabelAtMiddleDots) {
  // The fields are name, ID and route. With two parts the second is the route and the ID stays
  // empty, as in "Анна · через сервер"; a fourth part, the "d" below, is dropped.
  const std::pair<const char*, HostHeader> cases[] = {
      {"123 456 789 · 987 654 321 · напрямую", {"123 456 789", "987 654 321", "напрямую"}},
      {"Анна · через сервер", {"Анна", "", "через сервер"}},
      {"Анна", {"Анна", "", ""}},
      {"a · b · c · d", {"a", "b", "c"}},
      {"a·b", {"a·b", "", ""}},  // a dot without blanks does not split
  };
  for (const auto& [label, want] : cases) EXPECT_EQ(host_header(label), want) << label;
}

// A computer added to the call: the book's name before the last middle dot,
// the ID after it in groups with blanks; a label of an ID (or a typed
// address) alone has no name.
TEST(CallAddedPeer, NameAndIdOfTheLabel) {
  // The split is at the last dot, so a name may hold dots itself: "Анна · Борис · 482-913-053"
  // keeps "Анна · Борис" whole. Nine digits are regrouped with blanks, while an address is left as
  // typed. A label that starts with the dot has an empty name.
  const std::pair<const char*, AddedPeer> cases[] = {
      {"Вера · 111-222-333", {"Вера", "111 222 333"}},
      {"111-222-333", {"", "111 222 333"}},
      {"Анна · Борис · 482-913-053", {"Анна · Борис", "482 913 053"}},
      {"10.0.0.5:7000", {"", "10.0.0.5:7000"}},
      {" · 111 222 333", {"", "111 222 333"}},
  };
  for (const auto& [label, want] : cases) EXPECT_EQ(added_peer(label), want) << label;
}

// The host names a session "ID · name · route"; the header wants the name
// first, and a session without a name keeps its ID as the name.
TEST(CallHostHeader, TheHostsLabelReadsNameIdAndRoute) {
  // call_label puts the parts in the order host_header splits them, so the two are checked as a
  // pair. With two parts, "334-136-718 · через сервер", nothing moves: the ID stands as the name
  // and the ID field stays empty. The hyphens of the ID survive both steps.
  const std::pair<const char*, HostHeader> cases[] = {
      {"334-136-718 · boris · напрямую", {"boris", "334-136-718", "напрямую"}},
      {"334-136-718 · через сервер", {"334-136-718", "", "через сервер"}},
      {"334-136-718 · boris · доверенное, через сервер", {"boris", "334-136-718", "доверенное, через сервер"}},
      {"ключ ab12", {"ключ ab12", "", ""}},
  };
  for (const auto& [label, want] : cases) EXPECT_EQ(host_header(call_label(label)), want) << label;
}

TEST(CallHostHeader, ANineDigitNameTakesTheBooksLabel) {
  // The labels are trimmed, and one that is blank after that drops its entry: three go in, two
  // come out. The IDs are written with hyphens and with blanks so that the lookups below show the
  // separators don't matter.
  const BookPairs book = book_pairs({{"111-222-333", "  "}, {"123-456-789", "  Анна "}, {"555 666 777", "Борис"}});
  ASSERT_EQ(book.size(), 2u) << "an entry without a label is left out";
  EXPECT_EQ(book_name("123 456 789", book), "Анна");
  EXPECT_EQ(book_name("123-456-789", book), "Анна");
  EXPECT_EQ(book_name("555666777", book), "Борис");
  // The book did have this ID, but with a blank label. The caller gets no value rather than an
  // empty name, so it can fall back to what it already shows.
  EXPECT_EQ(book_name("111 222 333", book), std::nullopt);
  // Eight digits are no ID, and neither is a text without digits below; both give no value instead
  // of a near match.
  EXPECT_EQ(book_name("12 345 678", book), std::nullopt);
  EXPECT_EQ(book_name("Анна", book), std::nullopt);
}

TEST(CallTimes, WholeSecondsAndWallClock) {
  using std::chrono::seconds;
  EXPECT_EQ(whole_seconds(seconds(0)), 0);
  // Parts of a second are cut off, not rounded: 5999 ms is 5 s, so a timer never shows a second
  // before it has passed.
  EXPECT_EQ(whole_seconds(std::chrono::milliseconds(5999)), 5);
  // The largest value a signed 32-bit number holds still comes through. One more second, on the
  // next line, gives 0 instead of wrapping to a negative number or sticking at the maximum. The
  // shift is done in 64 bits because 1 << 31 does not fit a 32-bit int.
  EXPECT_EQ(whole_seconds(seconds((std::int64_t{1} << 31) - 1)), 2147483647);
  EXPECT_EQ(whole_seconds(seconds(std::int64_t{1} << 31)), 0);
  EXPECT_EQ(whole_seconds(seconds(-3)), 0);

  EXPECT_EQ(clock_text(0, 0), "00:00");
  // The second argument is the local offset from UTC in seconds. 86399 is 23:59:59, and the
  // seconds are cut off.
  EXPECT_EQ(clock_text(86'399, 0), "23:59");
  // 22:05 is 79500 s; with 10800 s added it is 90300, which is 3900 past midnight, so 01:05.
  EXPECT_EQ(clock_text(3600 * 22 + 60 * 5, 3 * 3600), "01:05");  // past midnight locally
  // 60 - 7200 is -7140, and a plain remainder would stay negative. Counted back from the end of
  // the day it is 79260 s, so 22:01.
  EXPECT_EQ(clock_text(60, -2 * 3600), "22:01");                 // west of UTC, the day before
  EXPECT_EQ(start_line(9 * 3600 + 7 * 60, 0), "Звонок начат в 09:07");
}

// A closing "…" marks a step still under way, whose text must stay until another one replaces it.
// Where the sign stands decides, not whether it occurs: "…и всё" starts with it and still expires.
// An empty line has nothing to take away.
TEST(CallStatusLine, OnlyAFinishedTextGoesAway) {
  EXPECT_TRUE(status_expires("Участник добавлен"));
  EXPECT_FALSE(status_expires("Звоним 123456789…"));
  EXPECT_FALSE(status_expires(""));
  EXPECT_TRUE(status_expires("…и всё"));
}

TEST(CallRecentIds, KeepsTheLastEightOldestFirst) {
  std::vector<std::uint32_t> ids;
  // The result says whether the list changed. IDs 101 to 109 are all new, so each call returns
  // true, and the ninth pushes out 101, the oldest.
  for (std::uint32_t i = 1; i <= 9; ++i) EXPECT_TRUE(remember_call_id(ids, 100 + i));
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{102, 103, 104, 105, 106, 107, 108, 109}));
  // 105 is in the list already, so nothing is added and nothing is pushed out: 102 stays in front
  // and the size stays 8.
  EXPECT_FALSE(remember_call_id(ids, 105));
  EXPECT_EQ(ids.front(), 102u) << "a known ID changes nothing";
  EXPECT_EQ(ids.size(), 8u);
}

TEST(CallStateText, ByTheSessionsCallState) {
  using enum model::CallPhase;
  // The session's own line, given as the second argument of call_state_text, is passed for each
  // phase but shows up for Failed alone. A value outside the enumeration, the 9 below, reads like
  // None instead of giving an empty text.
  struct Case {
    model::CallPhase phase;
    const char* text;
    bool connected;
  } cases[] = {{Asking, "Соединяю…", false},     {Running, "Связь установлена", true},
               {Declined, "Не ответили", false}, {Failed, "звук не открылся", false},
               {None, "Звонок завершён", false}, {static_cast<model::CallPhase>(9), "Звонок завершён", false}};
  for (const auto& c : cases) {
    const auto [text, connected] = call_state_text(c.phase, "звук не открылся");
    EXPECT_EQ(text, c.text) << static_cast<int>(c.phase);
    EXPECT_EQ(connected, c.connected) << static_cast<int>(c.phase);
  }
}

// The header of each kind of call as one pass reads its facts: the book's
// name over what the peer sent, the route, the state and what can be done.
TEST(CallHeader, EachKindOfCallByItsFacts) {
  using model::CallLink;
  using model::CallPhase;
  using model::CallState;
  using model::Files;
  // The key is written here in the form the lookups use, nine bare digits; the hyphens of
  // "123-456-789" in the calls below must not keep it from being found.
  const BookPairs book{{"123456789", "Анна"}};
  // The header looks its window up by key alone. Window 9 does not set in_call_view and still gets
  // a header, because choosing which call is shown was the phase's job; a key that is not in this
  // list, 6 below, gives no header instead of some other window's.
  const std::vector<CallState> windows{
      {.id = 7,
       .phase = CallPhase::Running,
       .in_call_view = true,
       .peer_name = "123-456-789",
       .link = CallLink::Relayed,
       .seconds = 42,
       .mic = model::Microphone::Off,
       .files = Files::Available},
      {.id = 8, .phase = CallPhase::Asking, .in_call_view = true, .peer_name = "987-654-321"},
      {.id = 9, .phase = CallPhase::Failed, .peer_name = "987-654-321", .status_line = "звук не открылся"},
  };
  // A host session that does not set call_session. It stands first in `hosts`, so a header that
  // simply took the first session would show "Ира" instead of the call.
  const CallState not_in_call{.id = 1, .side = model::CallSide::Host, .phase = CallPhase::Asking, .peer_name = "Ира"};
  // Session 2 carries a label whose parts disagree with the other facts on purpose: the book's
  // "Анна" for its ID wins over "vm", and the direct link turns "доверенное, через сервер" into
  // "доверенное, напрямую".
  const std::vector<CallState> hosts{
      not_in_call,
      {.id = 2,
       .side = model::CallSide::Host,
       .phase = CallPhase::Running,
       .call_session = true,
       .peer_name = "vm · 123-456-789 · доверенное, через сервер",
       .link = CallLink::Direct,
       .files = Files::NotAllowed},
  };
  const std::vector<CallState> host_asking{
      {.id = 3, .side = model::CallSide::Host, .phase = CallPhase::Asking, .call_session = true, .peer_name = "Борис"}};
  // The one still being asked comes before the one who answered, so the header has to search for a
  // running leg and may take the first one only when there is none.
  const std::vector<CallState> added{
      {.id = 4, .side = model::CallSide::Leg, .phase = CallPhase::Asking, .peer_name = "Вера · 111-222-333"},
      {.id = 5, .side = model::CallSide::Leg, .phase = CallPhase::Running, .peer_name = "444-555-666"},
  };
  const PlacedCall placed{"Анна", "123 456 789", "417 902", 5, {"в сети", true}};
  // A call placed to a bare address has the same text as name and as target. The header then
  // leaves peer_detail out instead of showing the address twice.
  const PlacedCall by_address{"10.0.0.2:7844", "10.0.0.2:7844", "", 0, {}};

  struct Case {
    const char* what;
    HeaderFacts facts;
    std::optional<HeaderView> want;
  };
  // The facts hold views, not copies: `hosts` and `added` are spans and `book` is a pointer, so
  // the lists above must outlive the cases. `added` is left empty here, which is why "nobody added
  // left" needs no change to get no header.
  auto facts = [&](Phase phase) {
    HeaderFacts f;
    f.phase = phase;
    f.windows = windows;
    f.hosts = hosts;
    f.book = &book;
    // Differs from the 42 of window 7 and the 5 of the placed call, so a header that takes its
    // time from the wrong place is caught. Host calls and added people show this one, a viewer
    // call its own.
    f.connected_seconds = 30;
    return f;
  };
  // Takes the facts by value, so a change made for one case does not reach the others.
  auto with = [](HeaderFacts f, auto change) {
    change(f);
    return f;
  };
  const Phase viewer7{PhaseKind::ViewerCall, 7};
  // A field left out of an expected view is expected at HeaderView's default, so a changed default
  // changes these rows too. files_note is filled in even for window 7, whose files are available;
  // it is compared like the rest.
  const std::vector<Case> cases = {
      {"no call", facts({}), std::nullopt},
      {"ringing", with(facts({PhaseKind::Outgoing, 0}), [&](HeaderFacts& f) { f.placed = placed; }),
       HeaderView{.peer_name = "Анна",
                  .peer_detail = "123 456 789",
                  .initials = "А",
                  .seconds = 5,
                  .presence = PeerSeen{"в сети", true},
                  .verification_code = "417 902"}},
      {"ringing an address", with(facts({PhaseKind::Outgoing, 0}), [&](HeaderFacts& f) { f.placed = by_address; }),
       HeaderView{.peer_name = "10.0.0.2:7844", .initials = "IP", .presence = PeerSeen{}}},
      {"a viewer call named by the book", facts(viewer7),
       HeaderView{.peer_name = "Анна",
                  .peer_detail = "123 456 789",
                  .initials = "А",
                  .route_text = "через сервер",
                  .seconds = 42,
                  .link_status = "Связь установлена",
                  .connected = true,
                  .mic_on = false,
                  .people_of_viewer = true,
                  .files_note = "у собеседника старая версия",
                  .can_share_screen = true,
                  .can_add_participant = true}},
      {"a viewer call still asked", facts({PhaseKind::ViewerCall, 8}),
       HeaderView{.peer_name = "987 654 321",
                  .initials = "9",
                  .route_text = "соединение…",
                  .link_status = "Соединяю…",
                  .connected = false,
                  .mic_on = true,
                  .people_of_viewer = true,
                  .files_available = false,
                  .files_note = "у собеседника старая версия",
                  .can_share_screen = true}},
      {"a failed viewer call says why", facts({PhaseKind::ViewerCall, 9}),
       HeaderView{.peer_name = "987 654 321",
                  .initials = "9",
                  .route_text = "соединение…",
                  .link_status = "звук не открылся",
                  .connected = false,
                  .mic_on = true,
                  .people_of_viewer = true,
                  .files_available = false,
                  .files_note = "у собеседника старая версия",
                  .can_share_screen = true}},
      {"a viewer call whose window is gone", facts({PhaseKind::ViewerCall, 6}), std::nullopt},
      {"a host call named by the book for its ID", facts({PhaseKind::HostCall, 0}),
       HeaderView{.peer_name = "Анна",
                  .peer_detail = "123 456 789",
                  .initials = "А",
                  .route_text = "доверенное, напрямую",
                  .seconds = 30,
                  .link_status = "Связь установлена",
                  .connected = true,
                  .mic_on = true,
                  .people_of_viewer = false,
                  .files_available = false,
                  .files_note = "передача файлов в этом сеансе не разрешена",
                  .can_share_screen = true,
                  .can_add_participant = true}},
      {"a host call with a name alone, not answered",
       with(facts({PhaseKind::HostCall, 0}), [&](HeaderFacts& f) { f.hosts = host_asking; }),
       HeaderView{.peer_name = "Борис",
                  .initials = "Б",
                  .route_text = "через сервер",
                  .seconds = 30,
                  .link_status = "Соединяю…",
                  .connected = false,
                  .mic_on = true,
                  .people_of_viewer = false,
                  .files_available = false,
                  .files_note = "у собеседника старая версия"}},
      {"no host session in the call",
       with(facts({PhaseKind::HostCall, 0}), [&](HeaderFacts& f) { f.hosts = std::span(&not_in_call, 1); }),
       std::nullopt},
      {"the added people: the one who answered stands for them",
       with(facts({PhaseKind::AddedCall, 0}),
            [&](HeaderFacts& f) {
              f.added = added;
              // Added people have no window of their own to read the microphone from, so its state
              // comes in through this fact. The next case leaves it alone and expects the
              // microphone on.
              f.viewer_mic_on = false;
            }),
       HeaderView{.peer_name = "444 555 666",
                  .initials = "4",
                  .seconds = 30,
                  .link_status = "Связь установлена",
                  .connected = true,
                  .mic_on = false,
                  .people_of_viewer = true,
                  .chat_available = false,
                  .files_available = false,
                  .files_note = "только голос",
                  .can_add_participant = true}},
      {"the added people, nobody answered yet",
       with(facts({PhaseKind::AddedCall, 0}), [&](HeaderFacts& f) { f.added = std::span(added).first(1); }),
       HeaderView{.peer_name = "Вера",
                  .peer_detail = "111 222 333",
                  .initials = "В",
                  .seconds = 30,
                  .link_status = "Соединяю…",
                  .connected = false,
                  .mic_on = true,
                  .people_of_viewer = true,
                  .chat_available = false,
                  .files_available = false,
                  .files_note = "только голос"}},
      {"nobody added left", facts({PhaseKind::AddedCall, 0}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = header_of(c.facts);
    // An assertion rather than an expectation, since the lines below read both values. When
    // neither has one, the case is done and the loop goes on.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    // These three are compared first for a readable message; the comparison of the whole view
    // after them is the one that covers each field.
    EXPECT_EQ(got->peer_name, c.want->peer_name);
    EXPECT_EQ(got->peer_detail, c.want->peer_detail);
    EXPECT_EQ(got->link_status, c.want->link_status);
    EXPECT_EQ(*got, *c.want);
  }
}

TEST(CallPeople, RowsWithTheBooksNamesAndWhoSpeaks) {
  const BookPairs book{{"555000111", "Борис"}};
  // The last number of each person is the sound level. 0.03 counts as speech, and one such row is
  // enough to set `speaking` for the whole list. A name from the book replaces the reported "vm",
  // while "ноутбук", whose ID the book lacks, stays.
  const auto got =
      participant_rows({{"555-000-111", "vm", 0.03f}, {"", "Вы", 0.02f}, {"222-333-444", "ноутбук", 0}}, book);
  EXPECT_EQ(got.rows, (std::vector<ParticipantRow>{
                          {"555 000 111", "Борис", true}, {"", "Вы", false}, {"222 333 444", "ноутбук", false}}));
  EXPECT_TRUE(got.speaking);
  EXPECT_FALSE(participant_rows({{"", "Вы", 0.02f}}, book).speaking) << "0.02 exactly is silence";
  EXPECT_EQ(participant_rows({}, book), ParticipantRows{});
}

TEST(CallBookLabel, TheIdsNameFirstThenANameThatIsAnId) {
  const BookPairs book{{"123456789", "Анна"}, {"987654321", "Борис"}};
  // The order shows in "987-654-321" with the ID "123 456 789": both are in the book, and the ID's
  // "Анна" wins over "Борис". The name is tried as an ID when the ID is empty or unknown, and if
  // that fails too it is returned as it came.
  struct Case {
    const char* name;
    const char* id;
    const char* want;
  } cases[] = {
      {"vm", "123 456 789", "Анна"}, {"987-654-321", "123 456 789", "Анна"},
      {"987-654-321", "", "Борис"},  {"987 654 321", "555 000 111", "Борис"},
      {"vm", "555 000 111", "vm"},   {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(book_label(c.name, c.id, book), c.want) << c.name << " / " << c.id;
}

// Who left a call, and where it is said: on the status line while the
// call goes on, else on the main window, with whom it goes on when anyone.
// One whose link was lost is said to be lost, not to have left.
TEST(CallLeftWord, ByWhetherTheCallGoesOnAndWhoIsStillIn) {
  using model::CallEnd;
  // While the call goes on, still_in does not change the words: the rows with nobody and with
  // "Ира" expect the same text. It counts once goes_on is false, where one name takes "с
  // участником" and two take "с участниками".
  struct Case {
    std::vector<std::string> still_in;
    bool goes_on;
    CallEnd how;
    LeftWord want;
  } cases[] = {
      {{}, true, CallEnd::Left, {true, "Собеседник Вера вышел из звонка"}},
      {{"Ира"}, true, CallEnd::Left, {true, "Собеседник Вера вышел из звонка"}},
      {{}, false, CallEnd::Left, {false, "Звонок завершён — собеседник Вера вышел"}},
      {{"Ира", "Олег"},
       false,
       CallEnd::Left,
       {false, "Собеседник Вера вышел из звонка — звонок продолжается с участниками: Ира, Олег"}},
      {{}, true, CallEnd::Lost, {true, "Связь с собеседником Вера потеряна"}},
      {{"Ира"}, true, CallEnd::Lost, {true, "Связь с собеседником Вера потеряна"}},
      {{}, false, CallEnd::Lost, {false, "Звонок завершён — связь с собеседником Вера потеряна"}},
      {{"Ира"},
       false,
       CallEnd::Lost,
       {false, "Связь с собеседником Вера потеряна — звонок продолжается с участником: Ира"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(left_word("Вера", c.still_in, c.goes_on, c.how), c.want)
        << c.goes_on << " " << static_cast<int>(c.how) << " " << c.still_in.size();
  }
  // A name of blanks counts as none, and the gap it would leave in the sentence closes up.
  EXPECT_EQ(lost_call_text(" "), "Связь с собеседником потеряна") << "no name: the peer alone";
}

// The word on the end of the call the call view showed, by how its session
// said it ended.
TEST(CallEndWord, TheLostLinkOrWhoLeftAndWhoIsStillIn) {
  using model::CallEnd;
  // Words for a call that left agree with those of left_word when the call does not go on. For a
  // lost link they differ: the computer is named instead of the peer, so "Вера" appears in none of
  // the Lost rows.
  struct Case {
    std::vector<std::string> still_in;
    CallEnd how;
    const char* want;
  } cases[] = {
      {{}, CallEnd::Left, "Звонок завершён — собеседник Вера вышел"},
      {{"Ира"}, CallEnd::Left, "Собеседник Вера вышел из звонка — звонок продолжается с участником: Ира"},
      {{}, CallEnd::Lost, "Связь с компьютером потеряна."},
      {{"Ира"}, CallEnd::Lost, "Связь с компьютером потеряна — звонок продолжается с участником: Ира"},
      {{"Ира", "Олег"}, CallEnd::Lost, "Связь с компьютером потеряна — звонок продолжается с участниками: Ира, Олег"},
  };
  for (const auto& c : cases) EXPECT_EQ(end_word("Вера", c.still_in, c.how), c.want) << static_cast<int>(c.how);
  // The session says whether its link was lost; nothing else is a loss.
  EXPECT_EQ(model::call_end(true), CallEnd::Lost);
  EXPECT_EQ(model::call_end(false), CallEnd::Left);
}

TEST(CallStatusLines, TheRingingLineWhilePlacedTheNoticeLineInACall) {
  // The first text is the ringing line, the second the notice line. The ringing line gets the
  // status for each kind in the table; the kind decides only about the notice, which stays empty
  // while no call is up.
  struct Case {
    PhaseKind kind;
    StatusLines want;
  } cases[] = {
      {PhaseKind::Idle, {"Звоним 111 222 333…", ""}},
      {PhaseKind::Outgoing, {"Звоним 111 222 333…", ""}},
      {PhaseKind::ViewerCall, {"Звоним 111 222 333…", "Звоним 111 222 333…"}},
      {PhaseKind::HostCall, {"Звоним 111 222 333…", "Звоним 111 222 333…"}},
      {PhaseKind::AddedCall, {"Звоним 111 222 333…", "Звоним 111 222 333…"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(status_lines(c.kind, "Звоним 111 222 333…"), c.want) << static_cast<int>(c.kind);
}

TEST(CallStageSize, ThePictureAskedOfThePeerInTheWindowsPixels) {
  using Size = std::optional<model::PictureSize>;
  struct Case {
    // Sizes are scaled first, then rounded, then checked. 867.5 rounds up to 868. 40 wide at 1.5
    // is 60 and too small, at 1.6 it is 64 and just enough, so the limit holds for pixels and not
    // for the units of the layout. 40000 at 2 is capped at 65535 on its own, and the height stays
    // 1400: the cap does not keep the proportions.
    double width, height, scale;
    Size want;
  } cases[] = {
      {1516, 868, 1, model::PictureSize{1516, 868}},
      {1516.4, 867.5, 1, model::PictureSize{1516, 868}},
      {758, 434, 2, model::PictureSize{1516, 868}},
      {40000, 700, 2, model::PictureSize{65535, 1400}},
      {63.4, 700, 1, std::nullopt},
      {40, 400, 1.5, std::nullopt},
      {40, 400, 1.6, model::PictureSize{64, 640}},
      {-32, -32, 1, std::nullopt},
      {0, 0, 1, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stage_picture_size(c.width, c.height, c.scale), c.want) << c.width << "x" << c.height << "@" << c.scale;
}

TEST(CallRoute, TheHostCallsRouteFollowsThePathInUse) {
  using model::CallLink;
  struct Case {
    // The route the session was admitted with. Its route part is replaced once the link is known,
    // and what stands before it, "доверенное, ", is kept. While connecting it stays as it is, and
    // a text that names no route, "показ вашего экрана", is not touched by a direct link either.
    const char* admitted;
    CallLink link;
    const char* want;
  } cases[] = {
      {"через сервер", CallLink::Connecting, "через сервер"},
      {"через сервер", CallLink::Direct, "напрямую"},
      {"напрямую", CallLink::Relayed, "через сервер"},
      {"доверенное, через сервер", CallLink::Direct, "доверенное, напрямую"},
      {"", CallLink::Direct, "напрямую"},
      {"", CallLink::Connecting, ""},
      {"показ вашего экрана", CallLink::Direct, "показ вашего экрана"},
  };
  for (const auto& c : cases) EXPECT_EQ(route_now(c.admitted, c.link), c.want) << c.admitted;
  p2p::PathStats path;
  EXPECT_EQ(path_link(path), CallLink::Connecting) << "no path yet";
  // Stays set for both checks below, so there the kind alone makes the difference.
  path.selected = true;
  path.kind = p2p::PathKind::Relay;
  EXPECT_EQ(path_link(path), CallLink::Relayed);
  path.kind = p2p::PathKind::Direct;
  EXPECT_EQ(path_link(path), CallLink::Direct);
}

// The host's call says the peer controls this computer only where its input
// can reach it: never while one window is shown, whatever was granted.
TEST(HostCallState, ThePeerControlsOnlyWhereItsInputReachesThisComputer) {
  struct Case {
    bool granted, enabled;
    std::uint64_t window;
    bool controls;
  } cases[] = {
      {true, true, 0, true},
      {true, false, 0, false},
      {false, false, 0, false},
      {true, true, 77, false},
  };
  for (const auto& c : cases) {
    host::HostSessionInfo info;
    info.call_only = true;
    info.control_granted = c.granted;
    info.control_enabled = c.enabled;
    info.window_id = c.window;
    // Follows the other fields as the session would report it: a shown window, 77 in the last
    // case, takes the input away although control is granted and enabled. `enabled` is left out
    // here, so the second case shows that possible input alone is not control.
    info.input_possible = c.granted && c.window == 0;
    // Built without a registry, a chat or other helpers: the state is read from the session's
    // info, which is all this test fills in.
    const HostCall call({}, {}, nullptr, info);
    EXPECT_EQ(call.state().control.peer_controls_mine, c.controls) << c.granted << c.enabled << c.window;
  }
}

}  // namespace

TEST(CallFileRow, NamesAndBadges) {
  struct Case {
    std::string name, shown, badge;
  };
  // An extension makes a badge only if it is short and plain: "html" passes, while "mpeg4x" is too
  // long, "b c" holds a blank and "a." has none at all. The dot that starts ".bashrc" begins a
  // name, not an extension.
  const std::vector<Case> cases = {
      {"«отчёт.pdf»", "отчёт.pdf", "PDF"}, {"архив.tar.gz", "архив.tar.gz", "GZ"},
      {".bashrc", ".bashrc", "FILE"},      {"фильм.mpeg4x", "фильм.mpeg4x", "FILE"},
      {"a.html", "a.html", "HTML"},        {"a.b c", "a.b c", "FILE"},
      {"без точки", "без точки", "FILE"},  {"a.", "a.", "FILE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_row_name(c.name), c.shown) << c.name;
    // The badge is taken from the cleaned name. In the raw "«отчёт.pdf»" the closing quote would
    // belong to the extension.
    EXPECT_EQ(file_badge(file_row_name(c.name)), c.badge) << c.name;
  }
}

TEST(CallShareNotice, ByTheSessionsOfThePeer) {
  const std::string unseen = "Собеседник сейчас не смотрит ваш экран — показ на паузе, пока он не откроет звонок";
  using enum model::OwnScreen;
  // Unseen wins over Paused although it comes second, so the sessions are not simply read in
  // order.
  EXPECT_EQ(share_notice({{Paused, "", 0, ""}, {Unseen, "", 0, ""}}).notice, unseen);
  EXPECT_EQ(share_notice({{Off, "", 0, ""}, {Off, "", 1, ""}}), ShareNotice{}) << "nobody shown: empty";
  // Monitors are counted from 0 and shown from 1, so 1 reads "Монитор 2". With no detail of its
  // own, a paused share gets a standard one.
  EXPECT_EQ(share_notice({{Paused, "", 1, ""}}), (ShareNotice{"Монитор 2", "Показ на паузе"}));
  // The session that is off is passed over. A window's title takes precedence over the monitor
  // number, and its 40 letters are cut to 32 inside the quotes.
  EXPECT_EQ(share_notice({{Off, "", 0, ""}, {Shown, std::string(40, 'w'), 0, "идёт"}}),
            (ShareNotice{"окно «" + std::string(32, 'w') + "»", "идёт"}));
  EXPECT_EQ(peer_share_caption("Анна", ""), "Анна показывает экран");
  EXPECT_EQ(peer_share_caption("Анна", "Документ — редактор"), "Анна показывает окно «Документ — редактор»");
}

TEST(CallDeviceId, NineDigitsWithBlanksOrHyphens) {
  // The separators are dropped before the digits are counted. Eight or ten digits give no value,
  // as does an address with its dots, so a typed address cannot pass for an ID.
  EXPECT_EQ(device_id_number("482-913-053"), 482913053u);
  EXPECT_EQ(device_id_number(" 482 913 053 "), 482913053u);
  EXPECT_FALSE(device_id_number("48291305"));
  EXPECT_FALSE(device_id_number("4829130531"));
  EXPECT_FALSE(device_id_number("10.0.0.1"));
}

TEST(CallTransferItemId, LettersByKindAndWhoseItIs) {
  using K = model::TransferKind;
  // The letter keeps items of different kinds apart when their numbers are equal: number 3 gives
  // "f3", "o3" and "i3". The flag is true for the two outgoing kinds, and an unknown kind shares
  // their "o" but not the flag.
  struct Case {
    K kind;
    std::uint32_t number;
    TransferItemId want;
  };
  // A kind this build does not know is a sent batch of nobody's.
  const std::vector<Case> cases = {
      {K::OutgoingFile, 3, {"f3", true}},    {K::OutgoingBatch, 3, {"o3", true}},
      {K::IncomingBatch, 3, {"i3", false}},  {K::IncomingFile, 12, {"g12", false}},
      {static_cast<K>(7), 1, {"o1", false}}, {static_cast<K>(-1), 0, {"o0", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer_item_id(c.kind, c.number), c.want) << static_cast<int>(c.kind);
}
