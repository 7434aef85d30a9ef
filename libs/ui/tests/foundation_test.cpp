// The mechanics every component relies on: conditional and repeated parts,
// timers, notifications, windows and their handles.
#include <QFont>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zavc/core/log_setup.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/globals.hpp"
#include "zavc/ui/guard.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui;
using namespace zavc::ui::test;

// The Loader must destroy its item and later build a new one. A counter changed on the first
// instance tells a reused item from a new one.
TEST_F(UiTest, ConditionalPartIsCreatedFreshEachTimeItsConditionTurnsTrue) {
  host(R"(
    property bool shown: true
    Loader {
      objectName: "part"
      active: shown
      sourceComponent: Item { objectName: "instance"; property int counter: 0 }
    })");
  // QPointer becomes null when its object is destroyed, so the later check neither touches freed
  // memory nor mistakes a new object at the same address for the old one.
  QPointer<QObject> first = find("instance");
  ASSERT_TRUE(first);
  // Any value other than the default 0 would do. If the old instance came back, the last check
  // would read 5.
  first->setProperty("counter", 5);

  qwindow().setProperty("shown", false);
  // The condition reaches the Loader through a binding, and a Loader may delete its item later
  // than the change, so the test settles before looking at the pointer.
  settle();
  EXPECT_FALSE(first) << "the instance must be destroyed when the condition turns false";
  EXPECT_EQ(find("instance"), nullptr);

  qwindow().setProperty("shown", true);
  settle();
  QObject* second = find("instance");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->property("counter").toInt(), 0) << "a fresh instance starts from its defaults";
}

// Here rows are matched by position. Spies count what the model reports, while QPointers show
// whether the delegates survived those reports.
TEST_F(UiTest, RepeatedRowKeepsItsDelegateWhenChangedInPlace) {
  ChatMessageModel model;
  check_model(model);
  // The fields of a row are meta, text and mine, in that order. The role numbers checked below
  // depend on it.
  model.set_rows({{"", "один", false}, {"", "два", true}});
  host(R"(
    property var rows
    Column { Repeater { objectName: "rep"; model: rows
      delegate: T.Label { required property string text; required property bool mine
                          objectName: "row_" + text; textFormat: Text.PlainText } } })");
  // The model is passed as a plain QObject pointer, which a QML var property can hold. Until this
  // line the Repeater has no model and so no delegates.
  qwindow().setProperty("rows", QVariant::fromValue(static_cast<QObject*>(&model)));
  settle();
  // The object name is bound to the text, so it changes with the row: after the in-place change
  // this delegate is called "row_первый". The pointers are therefore taken once and kept, not
  // looked up again.
  QPointer<QObject> row0 = find("row_один");
  QPointer<QObject> row1 = find("row_два");
  ASSERT_TRUE(row0 && row1);

  // The spies are attached after the first fill, so its insertions are not counted.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

  // The same rows again: nothing is reported, nothing is rebuilt.
  model.set_rows({{"", "один", false}, {"", "два", true}});
  EXPECT_EQ(changed.count(), 0);

  // One row changed in place: only its changed role is reported and the
  // delegate shows the new text without being replaced.
  model.set_row(0, {"", "первый", false});
  settle();
  ASSERT_EQ(changed.count(), 1);
  // The third argument of dataChanged lists the changed roles. Meta and mine are equal before and
  // after, so only text, the second field, is listed, as the first role plus 1.
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{ChatMessageModel::k_first_role + 1});
  EXPECT_TRUE(row0);
  EXPECT_EQ(row0->property("text").toString(), "первый");

  // A longer list keeps the existing delegates and adds one at the end.
  model.set_rows({{"", "первый", false}, {"", "два", true}, {"", "три", false}});
  settle();
  // The spies are never cleared in this test, so the count covers all the calls since the first
  // fill: 0 for the same rows, 0 for the change in place, 1 for the longer list.
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(removed.count(), 0);
  EXPECT_TRUE(row0 && row1);
  EXPECT_EQ(find("rep")->property("count").toInt(), 3);
}

// Rows replaced by key: a row that moved, stayed or changed keeps its
// delegate; only real changes are reported, each with its changed roles.
TEST_F(UiTest, RowsReplacedByKeyKeepTheirDelegates) {
  ChatMessageModel model;
  check_model(model);
  // The key is a pointer to the member holding the text, so two rows with equal text count as the
  // same row. Meta and mine are ordinary fields that may change under a kept key.
  const auto key = &ChatMessage::text;
  model.set_rows_by_key({{"", "а", false}, {"", "б", false}, {"", "в", false}}, key);
  host(R"(
    property var rows
    Column { Repeater { objectName: "rep"; model: rows
      delegate: T.Label { required property string text; required property string meta
                          objectName: "row_" + text; textFormat: Text.PlainText } } })");
  qwindow().setProperty("rows", QVariant::fromValue(static_cast<QObject*>(&model)));
  settle();
  // These pointers are not renewed between the steps, so the checks after the loop cover the whole
  // sequence and not just its last step.
  QPointer<QObject> a = find("row_а"), b = find("row_б"), c = find("row_в");
  ASSERT_TRUE(a && b && c);

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
  const auto texts = [&] {
    QStringList out;
    for (const ChatMessage& m : model.rows()) out << m.text;
    return out;
  };
  // The order here must match the reports column of the table, because the two vectors are
  // compared whole.
  const auto counts = [&] {
    return std::vector<qsizetype>{changed.count(), inserted.count(), removed.count(), moved.count()};
  };

  // The steps build on each other: each starts from the rows the previous one left. Moving "в"
  // from the end of н, а, б, в to the top is one move, not three shifts. Dropping н and а, which
  // are neighbours by then, is one removal of a range, so the count is 1 and not 2. A second "в"
  // is inserted as a row of its own, although its key is already taken.
  struct Step {
    const char* what;
    std::vector<ChatMessage> rows;
    std::vector<qsizetype> reports;  // changed, inserted, removed, moved
  } steps[] = {
      {"the same rows", {{"", "а", false}, {"", "б", false}, {"", "в", false}}, {0, 0, 0, 0}},
      {"one at the top", {{"", "н", false}, {"", "а", false}, {"", "б", false}, {"", "в", false}}, {0, 1, 0, 0}},
      {"the last to the top", {{"", "в", false}, {"", "н", false}, {"", "а", false}, {"", "б", false}}, {0, 0, 0, 1}},
      {"two gone", {{"", "в", false}, {"", "б", false}}, {0, 0, 1, 0}},
      {"one field of one row", {{"", "в", false}, {"12:00", "б", false}}, {1, 0, 0, 0}},
      {"a repeated key", {{"", "в", false}, {"12:00", "б", false}, {"", "в", true}}, {0, 1, 0, 0}},
      {"the repeat gone", {{"", "в", false}, {"12:00", "б", false}}, {0, 0, 1, 0}},
  };
  for (auto& step : steps) {
    // Clearing before each step makes the counts those of that step alone.
    changed.clear(), inserted.clear(), removed.clear(), moved.clear();
    QStringList want;
    for (const ChatMessage& m : step.rows) want << m.text;
    model.set_rows_by_key(step.rows, key);
    // The delegates must catch up before the next step starts from these rows.
    settle();
    EXPECT_EQ(texts(), want) << step.what;
    EXPECT_EQ(counts(), step.reports) << step.what;
  }
  // "в" was moved to the top and "б" had its meta changed, yet both must still be the delegates
  // found at the start. "а" left in the step that removed two rows.
  EXPECT_TRUE(b && c) << "kept rows keep their delegates";
  EXPECT_FALSE(a) << "a removed row's delegate goes";
  // The time was set in the fifth step, so the delegate created before the loop has received the
  // new value through its required property.
  EXPECT_EQ(b->property("meta").toString(), "12:00");
  EXPECT_EQ(find("rep")->property("count").toInt(), 2);

  // A changed field reports its own role alone.
  model.set_rows_by_key({{"", "в", true}, {"12:00", "б", false}}, key);
  // The last step cleared this spy and then expected 0 changes, so the one report here comes from
  // the call above. The assertion also guards the index on the next line.
  ASSERT_EQ(changed.count(), 1);
  // Mine is the third field, hence the first role plus 2. The row "б" is equal to its old self and
  // adds no report.
  EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{ChatMessageModel::k_first_role + 2});
}

// The fixture's clock is moved by hand, so each check sits at a known moment between two expected
// ticks.
TEST_F(UiTest, TimerIsNotRestartedBySettingTheSameStateOrInterval) {
  host(R"(
    property bool run: true
    property int ticks: 0
    Timer { objectName: "timer"; interval: 700; repeat: true; running: run; onTriggered: ticks++ })");
  // The first tick is due at 700 ms, so the timer is still in its first period here.
  advance(500);
  // Same running state and same interval again, 500 ms into the period.
  qwindow().setProperty("run", true);
  find("timer")->setProperty("interval", 700);
  // The clock is now at 750 ms. The tick due at 700 has come, which it could not have done if
  // either assignment had started the period again.
  advance(250);
  EXPECT_EQ(qwindow().property("ticks").toInt(), 1) << "a restart at 500 ms would tick at 1200 ms";

  // A different interval does restart it.
  find("timer")->setProperty("interval", 300);
  // The new interval was set at 750 ms, so the next tick is due at 1050. At 1000 ms the count is
  // still 1, and at 1100 ms it is 2.
  advance(250);
  EXPECT_EQ(qwindow().property("ticks").toInt(), 1);
  advance(100);
  EXPECT_EQ(qwindow().property("ticks").toInt(), 2);
}

// Setters must compare before they signal. The first half checks a QML component's property, the
// second the setters of the window's state.
TEST_F(UiTest, SettingTheCurrentValueNotifiesNobody) {
  host(R"(DialogButton { objectName: "button"; text: "Принять" })");
  QObject* button = find("button");
  // The button is known here only as a QObject, so the signal is named by its signature and looked
  // up at run time.
  QSignalSpy text_changed(button, SIGNAL(textChanged()));
  button->setProperty("text", QStringLiteral("Принять"));
  EXPECT_EQ(text_changed.count(), 0);
  button->setProperty("text", QStringLiteral("Отклонить"));
  EXPECT_EQ(text_changed.count(), 1);

  UiState& state = window().ui_state();
  // The three values set first are those a new window already holds: the microphone on, an empty
  // name and a width of 0. The test depends on these defaults, and a change to one of them would
  // make its spy count 1.
  QSignalSpy mic(&state, &UiState::mic_on_changed);
  QSignalSpy name(&state, &UiState::peer_name_changed);
  QSignalSpy frame(&state, &UiState::peer_frame_changed);
  QSignalSpy width(&state, &UiState::peer_frame_width_changed);
  state.set_mic_on(true);
  state.set_peer_name({});
  state.set_peer_frame_width(-5);  // stored as 0, which it already is
  // A QImage copy shares its pixels with the source, so the second set below brings the same
  // picture and must not signal. Only the first one, which replaces the empty frame, is counted.
  QImage picture(4, 4, QImage::Format_RGB32);
  state.set_peer_frame(picture);
  state.set_peer_frame(picture);  // the same shared picture
  EXPECT_EQ(mic.count(), 0);
  EXPECT_EQ(name.count(), 0);
  EXPECT_EQ(width.count(), 0);
  EXPECT_EQ(frame.count(), 1);
}

// The handle is tried in three situations: on this thread with the window alive, on another thread
// with it alive, and on this thread after it is gone.
TEST_F(UiTest, WeakWindowHandleUpgradesOnlyOnTheUiThreadWhileTheWindowLives) {
  host("");
  auto handle = UiWindow::as_weak(window());
  EXPECT_NE(handle.upgrade(), nullptr);

  // It starts as true, so the check below passes only if the other thread has really stored false.
  std::atomic<bool> got_elsewhere{true};
  std::thread other([&] { got_elsewhere = handle.upgrade() != nullptr; });
  // Joining first keeps the window alive for the whole attempt, so the refusal can come only from
  // the thread and not from a window that has gone.
  other.join();
  EXPECT_FALSE(got_elsewhere) << "the window exists, but not for another thread";

  drop_window();
  EXPECT_EQ(handle.upgrade(), nullptr);
}

namespace {

// Stands in for the platform layer and refuses every window. The counter shows that the refusal
// was reached, so the error cannot have come from an earlier stage.
class FailingPlatform : public WindowPlatform {
 public:
  Result<void> create_native(QQuickWindow&) override {
    ++calls;
    return fail("дисплей недоступен");
  }
  int calls = 0;
};

}  // namespace

TEST_F(UiTest, WindowConstructionFailureReturnsThePlatformErrorAndLeavesNoWindow) {
  ensure_gui();
  // Windows of other tests may still be listed, so the test compares counts and does not expect 0.
  const int windows_before = QGuiApplication::allWindows().size();
  auto failing = std::make_shared<FailingPlatform>();
  // The platform is set for the process, not for one window. It has to be put back with a null
  // pointer, as is done below, before another window can be built.
  set_window_platform(failing);

  WindowSpec spec;
  spec.source = "import Zavlink.Ui\nUiWindowRoot { width: 100; height: 100 }\n";
  auto made = QmlWindow::create(spec);
  ASSERT_FALSE(made);
  EXPECT_EQ(failing->calls, 1);
  EXPECT_TRUE(made.error().is(WindowError::Platform));
  // The full text is the window error's own wording, a colon and then the platform's message, so
  // the cause is not lost on its way up.
  EXPECT_EQ(made.error().full(), "окно не создалось: дисплей недоступен");
  // A half-built window may be deleted only when events are processed, so the count is taken after
  // settling.
  settle();
  EXPECT_EQ(QGuiApplication::allWindows().size(), windows_before);

  // The controller carries on: the next window is built once the platform can.
  set_window_platform(nullptr);
  // The same spec is used again, so only the platform differs between the failure and the success.
  auto again = QmlWindow::create(spec);
  ASSERT_TRUE(again) << again.error().full();
}

// Two ways for a root to be unusable give the same error kind: a source that does not compile, and
// a source that compiles but whose root is not a window.
TEST_F(UiTest, BrokenRootComponentIsReportedNotShown) {
  ensure_gui();
  WindowSpec spec;
  spec.source = "import Zavlink.Ui\nUiWindowRoot { no_such_property: 1 }\n";
  auto made = QmlWindow::create(spec);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().is(WindowError::Component));
  // The QML engine's own message must be part of the error, since it names the property at fault.
  EXPECT_NE(made.error().full().find("no_such_property"), std::string::npos) << made.error().full();

  // This source is valid QML, so the refusal comes from the type of its root object.
  spec.source = "import QtQuick\nItem {}\n";
  made = QmlWindow::create(spec);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().is(WindowError::Component));
}

TEST_F(UiTest, WindowsCarryTheApplicationIconUnlessAskedNotTo) {
  host("");
  EXPECT_FALSE(qwindow().icon().isNull());

  // The overlay is a second window beside the hosted one, and the flag in its spec affects that
  // window alone.
  WindowSpec overlay;
  overlay.source = "import Zavlink.Ui\nUiWindowRoot {}\n";
  overlay.app_icon = false;
  auto made = QmlWindow::create(overlay);
  ASSERT_TRUE(made);
  EXPECT_TRUE((*made)->window().icon().isNull());
}

// Each window has its own engine and its own state, although QML reaches them by the same names in
// every window.
TEST_F(UiTest, GlobalsAreOneSetPerWindowAndReachedFromQml) {
  host(R"(property int phase: UiState.call_phase
          property bool dark: SchemePalette.dark)");
  window().ui_state().set_call_phase(CallPhase::PeerSharing);
  // QML sees the enum as a number, and PeerSharing is 3. A renumbering of CallPhase would show up
  // here.
  EXPECT_EQ(qwindow().property("phase").toInt(), 3);

  WindowSpec other;
  other.source = "import Zavlink.Ui\nUiWindowRoot { property int phase: UiState.call_phase }\n";
  auto second = QmlWindow::create(other);
  ASSERT_TRUE(second);
  EXPECT_NE(&(*second)->ui_state(), &window().ui_state());
  // The first window's phase is already 3 when this one is built. With shared state the second
  // would read 3 too, not 0.
  EXPECT_EQ((*second)->window().property("phase").toInt(), 0);
  // The way back from an engine to its globals must find this window's set and not the first
  // one's.
  EXPECT_EQ(UiGlobals::of(&(*second)->globals().engine()), &(*second)->globals());
  EXPECT_EQ((*second)->globals().maybe_window_adapter(), &(*second)->window());
}

TEST(UiGlobalsRecord, HasNoWindowBeforeTheRootIsBuilt) {
  ensure_gui();
  // The system is made dark on purpose: if the palette asked it without a window, the checks below
  // would see dark.
  set_system_color_scheme(std::make_shared<FixedColorScheme>(k_scheme_dark));
  UiGlobals globals;
  EXPECT_EQ(globals.maybe_window_adapter(), nullptr);
  // 0 while there is no window, whatever the system says.
  EXPECT_EQ(globals.scheme_palette().color_scheme(), k_scheme_unspecified);
  EXPECT_FALSE(globals.scheme_palette().dark());
  // The system scheme is also set for the whole process, so it is reset for the tests that follow.
  set_system_color_scheme(nullptr);
}

// No LoopScope exists here, so post must refuse the job, return false and leave a warning in the
// log.
TEST(UiPost, IsDroppedAndLoggedWhileTheLoopIsNotRunning) {
  ensure_gui();
  // The log writes into this string until it is uninstalled, so the string has to live at least
  // that long.
  std::string log_text;
  log::install_for_tests(*log::Filter::parse("warn"), false, &log_text);
  bool ran = false;
  EXPECT_FALSE(post([&] { ran = true; }));
  // A job that had been queued by mistake would get its chance to run here. Without this call the
  // next check would prove nothing.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_NE(log_text.find("цикл событий интерфейса не запущен — задание отброшено"), std::string::npos) << log_text;
  log::uninstall_for_tests();
}

TEST(UiPost, RunsOnTheUiThreadWhenPostedFromAnother) {
  ensure_gui();
  // Posts are accepted while this object lives. It does not process events, so the test does that
  // itself below.
  LoopScope loop;
  // A default id belongs to no thread and so means "not run yet" in the wait below.
  std::thread::id ran_on;
  std::atomic<bool> queued{false};
  std::thread worker([&] { queued = post([&] { ran_on = std::this_thread::get_id(); }); });
  // The worker has ended before any event is processed, so the job has to run on the thread that
  // takes it from the queue.
  worker.join();
  ASSERT_TRUE(queued);
  EXPECT_TRUE(zavc::test::wait_until([&] {
    QCoreApplication::processEvents();
    return ran_on != std::thread::id();
  }));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(is_ui_thread());
}

TEST(UiPost, WhatTheLoopLeftUnrunIsDroppedWhenItEnds) {
  ensure_gui();
  auto held = std::make_shared<int>(0);
  // Once the pointer is moved into the job, the job is its only owner. The weak pointer then
  // expires exactly when the job itself is destroyed.
  std::weak_ptr<int> watch = held;
  bool ran = false;
  {
    LoopScope loop;
    ASSERT_TRUE(post([&ran, held = std::move(held)] { ran = true; }));
    // The job is queued but has not run, since no events are processed inside this scope.
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_FALSE(ran);
  // The end of the scope must destroy the job as well as skip it, or whatever it captured would
  // stay alive.
  EXPECT_TRUE(watch.expired());
}

// The ordered end after the loop: a drain runs what was posted and what
// that posts, but no timer; a wait runs the posts of the work it waits for,
// which here waits for its own post to run.
TEST(UiPost, AnOrderedEndRunsThePostsOfWhatItStopsButNoTimer) {
  ensure_gui();
  LoopScope loop;
  std::vector<std::string> ran;
  bool timer_fired = false;
  // The timer is bound to this object and goes with it. Declared after the flag, it is destroyed
  // first, so the callback cannot write to a flag that is gone.
  QObject timer_owner;
  // Due at once, so any ordinary round of event processing could fire it.
  QTimer::singleShot(0, &timer_owner, [&] { timer_fired = true; });
  ASSERT_TRUE(post([&] {
    ran.push_back("first");
    // This is queued while the drain is already running. A drain that took only the jobs present
    // at its start would miss it.
    post([&] { ran.push_back("posted by the first"); });
  }));
  drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "posted by the first"}));
  EXPECT_FALSE(timer_fired);

  std::atomic<bool> seen{false};
  // The work runs on another thread and ends only when its own post has run here. If this thread
  // just blocked, each would wait for the other until the 30 seconds were over and the result
  // would be false.
  const bool result = wait_draining([&] {
    EXPECT_FALSE(is_ui_thread());
    post([&] { seen = is_ui_thread(); });
    return zavc::test::wait_until([&] { return seen.load(); }, std::chrono::seconds(30));
  });
  EXPECT_TRUE(result);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(timer_fired);
}

// Without the loop's scope both are what they would be without posts: the
// job runs in place and a drain runs nothing.
TEST(UiPost, WithoutTheLoopAWaitRunsInPlace) {
  ensure_gui();
  std::thread::id ran_on;
  // The job returns false so that the test sees its own result come back, not a fixed true.
  EXPECT_FALSE(wait_draining([&] {
    ran_on = std::this_thread::get_id();
    return false;
  }));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  drain();
}

// The start-up's tasks report before the loop runs: their posts wait for
// it. A start that fails before its loop drops them at once, and after the
// early window ends posts are dropped again.
TEST(UiPost, EarlyPostsWaitForTheLoopOrGoWithAFailedStart) {
  ensure_gui();
  std::string log_text;
  log::install_for_tests(*log::Filter::parse("warn"), false, &log_text);
  int ran = 0;
  {
    EarlyPosts early;
    ASSERT_TRUE(post([&] { ++ran; }));
    // Declared after the early window, the loop's scope ends before it. The post made above is
    // still queued when the loop takes over.
    LoopScope loop;
    EXPECT_TRUE(zavc::test::wait_until([&] {
      QCoreApplication::processEvents();
      return ran == 1;
    }));
  }
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  {
    // A second start, this time without a loop: posts are accepted again until they are closed.
    EarlyPosts early;
    ASSERT_TRUE(post([&ran, held = std::move(held)] { ++ran; }));
    close_posts();
    // The job is destroyed by the closing itself, while the early window still exists, so what it
    // captured is released at once.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(post([&] { ++ran; }));
  }
  QCoreApplication::processEvents();
  // Only the post from the first start ran. Either job of the failed start would have made this 2.
  EXPECT_EQ(ran, 1);
  // The first and the last position are equal when the phrase occurs once or not at all, so this
  // allows at most one such line for both halves of the test.
  EXPECT_EQ(log_text.find("задание отброшено"), log_text.rfind("задание отброшено")) << log_text;
  log::uninstall_for_tests();
}

TEST(UiGuard, NestedEntryIsSkippedAndLogged) {
  std::string log_text;
  log::install_for_tests(*log::Filter::parse("error"), false, &log_text);
  Guarded<int> calls("zavlink_poc::call_ui", "состояние звонка", 0);
  // It starts as true, so the false expected below must come from the refused inner call.
  bool inner_ran = true;
  int inner_line = 0;
  const bool outer_ran = calls.with([&](int& n) {
    ++n;
    // The inner call has to stay on the very next line, because its line number is compared with
    // the one in the log.
    inner_line = __LINE__ + 1;
    inner_ran = calls.with([](int& m) { ++m; });
  });
  EXPECT_TRUE(outer_ran);
  EXPECT_FALSE(inner_ran);
  // With a result to return, the call gives an optional that is empty when the entry is refused.
  // The value 1 shows that only the outer step added to the count, and that the guard was free
  // again after it.
  EXPECT_EQ(calls.with([](int& n) { return n; }), std::optional<int>(1));
  EXPECT_NE(log_text.find("состояние звонка уже занято — повторный вход пропущен"), std::string::npos) << log_text;
  // The line names the inner access, the one that was skipped.
  EXPECT_NE(log_text.find("at=foundation_test.cpp:" + std::to_string(inner_line) + ":"), std::string::npos) << log_text;
  // The phrase was found above, so equal first and last positions mean it occurs exactly once.
  EXPECT_EQ(log_text.find("уже занято"), log_text.rfind("уже занято")) << "one line for one skipped step";
  log::uninstall_for_tests();
}

TEST_F(UiTest, FixtureCatchesBindingLoopsWarningsMarkupTextAndSystemFonts) {
  // Each part trips one check. The item's width follows its height and its height is the width
  // plus 1, which never settles. The property reads an unknown name. The label leaves its text
  // format at the default, and the plain Text sets a format but no font.
  host(R"(Item { id: looped; width: looped.height; height: looped.width + 1 }
          property int broken: no_such_object.value
          T.Label { objectName: "auto_format"; text: "<b>x</b>" }
          Text { objectName: "system_font"; text: "x"; textFormat: Text.PlainText })");
  const QString all = warnings_.join('\n');
  EXPECT_TRUE(all.contains("Binding loop detected")) << all.toStdString();
  EXPECT_TRUE(all.contains("no_such_object")) << all.toStdString();
  // One entry is expected although there are two texts, because the second one sets its format to
  // plain.
  ASSERT_EQ(texts_not_plain().size(), 1);
  EXPECT_TRUE(texts_not_plain()[0].contains("auto_format"));
  // A plain Text inherits no window font: it draws in the system's.
  ASSERT_EQ(texts_off_theme_font().size(), 1);
  EXPECT_TRUE(texts_off_theme_font()[0].contains("system_font"));
  // Seen: the fixture would fail this test for them; clean up so it passes.
  warnings_.clear();
  // The texts themselves must be mended as well, since the fixture looks at the live objects and
  // not only at the collected warnings.
  find("auto_format")->setProperty("textFormat", int(Qt::PlainText));
  find("system_font")->setProperty("font", QFont(QStringLiteral("Onest")));
}

TEST_F(UiTest, WindowIsBuiltByItsTypeNameWithInitialProperties) {
  ensure_gui();
  WindowSpec spec;
  // The spec names a type here where the other tests give a source text, and the initial values
  // are handed over as a map.
  spec.type = "UiWindowRoot";
  spec.initial = {{"color_scheme", k_scheme_dark}, {"title", QStringLiteral("Zavlink — чат")}};
  auto made = QmlWindow::create(spec);
  ASSERT_TRUE(made) << made.error().full();
  EXPECT_EQ((*made)->window().title(), "Zavlink — чат");
  EXPECT_TRUE((*made)->globals().scheme_palette().dark()) << "the root's scheme wins over the light system";

  // The initial values stay in the spec, so the unknown type name is the only thing that changed
  // between the two calls.
  spec.type = "NoSuchWindow";
  made = QmlWindow::create(spec);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().is(WindowError::Component));
}
