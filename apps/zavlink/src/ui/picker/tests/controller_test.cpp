// The picker's controller over a fake desktop: the first selection, the
// previews (one job per pass, stale results dropped), a listing that keeps
// pictures and follows the selected window, and a pick that reaches the
// opener's action after the picker has closed.
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "area/testing/fakes.hpp"
#include "host/capture_plan.hpp"
#include "host/operations.hpp"
#include "host/session.hpp"
#include "zavc/net/gate.hpp"
#include "ui/picker/picker_area.hpp"
#include "ui/picker/picker_controller.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/share_picker.hpp"
#include "zavc/ui/standin_logger.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui::picker;
using zavc::ui::SharePickerFacade;

namespace {

macos::WindowInfo win(std::uint32_t id, std::string title) {
  macos::WindowInfo i;
  i.number = id;
  i.title = std::move(title);
  i.owner_pid = 100;
  i.width = 800;
  i.height = 600;
  return i;
}

class PickerControllerTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The offscreen platform can neither fix a size nor raise a window.
    allow_warning("propagateSizeHints");
    allow_warning("does not support raise()");
    desktop.monitors = std::vector<macos::MonitorChoice>{{"a", 0, 0, 1280, 1024, 60, false, 1},
                                                         {"b", 1280, 0, 1920, 1080, 60, true, 2}};
    desktop.windows = {win(1, "Один"), win(2, "Два"), win(3, "Три")};
    desktop.own_pid = 7;
    PickerDeps deps;
    deps.desktop = fake;
    deps.services = services;
    deps.pick_delay_ms = 0;
    picker = PickerController::create(std::move(deps));
  }
  void TearDown() override {
    picker.reset();
    settle();
    UiTest::TearDown();
  }
  // The pool's jobs and what they posted back.
  void run_jobs() { services->run(); }

  // The desktop as the test sets it; only screens have pictures until
  // windows_pictured.
  struct FakeDesktop final : SourceDesktop {
    Desktop read() const override { return desktop; }
    bool window_hidden(std::uint64_t) const override { return false; }
    std::optional<QImage> thumbnail(const ShareSource& s) const override {
      ++captures;
      if (std::holds_alternative<ShareSource::Window>(s.what) && !windows_pictured) return std::nullopt;
      QImage image(48, 27, QImage::Format_RGB32);
      image.fill(Qt::darkCyan);
      return image;
    }
    std::uint64_t changes() const override { return screen_changes; }
    Desktop desktop;
    mutable int captures = 0;
    bool windows_pictured = false;
    std::uint64_t screen_changes = 0;
  };

  std::shared_ptr<FakeDesktop> fake = std::make_shared<FakeDesktop>();
  Desktop& desktop = fake->desktop;
  int& captures = fake->captures;
  bool& windows_pictured = fake->windows_pictured;
  std::shared_ptr<area::testing::ManualServices> services = std::make_shared<area::testing::ManualServices>();
  std::deque<std::function<void()>>& jobs = services->queue;
  std::shared_ptr<PickerController> picker;
};

}  // namespace

TEST_F(PickerControllerTest, PreviewsListingsAndThePick) {
  std::optional<Pick> picked;
  bool picker_open_at_pick = true;
  OpenRequest r;
  r.owner = "host-start";
  r.audience = "Ира · 482-913-053";
  r.action = [&](Pick p) {
    picked = p;
    picker_open_at_pick = picker->is_open();
  };
  ASSERT_TRUE(picker->open(std::move(r)));
  SharePickerFacade& f = *picker->facade();
  EXPECT_EQ(f.peer_name(), "Ира · 482 913 053") << "the title writes IDs as every window does";
  EXPECT_EQ(f.title_text(), "Что показать: Ира · 482 913 053?");
  // Nothing shown and nothing picked before: the main display.
  EXPECT_EQ(f.selected_tab(), 0);
  EXPECT_EQ(f.selected_index(), 1);

  // One job per pass; a second pass waits for the first to end.
  ASSERT_EQ(jobs.size(), 1u);
  picker->preview_pass(true);
  EXPECT_EQ(jobs.size(), 1u);
  run_jobs();
  EXPECT_EQ(captures, 5);
  EXPECT_FALSE(picker->preview_busy());
  EXPECT_TRUE(f.screens()->rows()[0].has_thumbnail);
  EXPECT_FALSE(f.windows()->rows()[0].has_thumbnail);

  // The ticks: previews at 4 and 8, a listing at 12 that finds nothing new.
  picker->set_tick_count(3);
  picker->on_tick();
  EXPECT_EQ(jobs.size(), 1u);
  run_jobs();
  for (int i = 0; i < 8; ++i) picker->on_tick();
  EXPECT_EQ(picker->tick_count(), 12u);
  EXPECT_EQ(jobs.size(), 1u) << "tick 8 took previews; tick 12 listed, found nothing, took none";
  run_jobs();

  // A pass over the windows tab that outlives a listing: its results for
  // rows that now hold other windows are dropped.
  windows_pictured = true;
  f.choose_tab(1);
  ASSERT_EQ(jobs.size(), 1u);
  f.select(2);  // "Три"
  desktop.windows = {win(2, "Два"), win(3, "Три")};
  picker->refresh_tick(false);
  EXPECT_EQ(f.selected_tab(), 1);
  EXPECT_EQ(f.selected_index(), 1) << "the selection follows its window";
  EXPECT_TRUE(f.screens()->rows()[0].has_thumbnail) << "pictures stay with their sources";
  run_jobs();
  EXPECT_FALSE(f.windows()->rows()[0].has_thumbnail);
  EXPECT_FALSE(f.windows()->rows()[1].has_thumbnail);
  picker->preview_pass(false);
  run_jobs();
  EXPECT_TRUE(f.windows()->rows()[1].has_thumbnail);

  // The selected window closes: nothing selected, the tab stays.
  desktop.windows = {win(2, "Два")};
  picker->refresh_tick(false);
  EXPECT_EQ(f.selected_index(), -1);
  EXPECT_EQ(f.selected_tab(), 1);
  run_jobs();

  f.select(0);
  f.set_quality(2);
  f.set_protected_display(true);
  f.confirm_selected();
  EXPECT_FALSE(picker->is_open());
  ASSERT_FALSE(picked.has_value()) << "the action runs after the picker has closed";
  QTest::qWait(20);
  ASSERT_TRUE(picked.has_value());
  EXPECT_FALSE(picker_open_at_pick);
  EXPECT_EQ(std::get<ShareSource::Window>(picked->source.what).id, 2u);
  EXPECT_EQ(picked->quality, 2);
  EXPECT_TRUE(picked->protect);
}

// A peer without a name, named by an opener as "name · ID" with its ID for
// the name: the title says the ID once.
TEST_F(PickerControllerTest, APeerWithoutANameIsNamedOnceInTheTitle) {
  for (const char* audience : {"976 406 348 · 976-406-348", "976-406-348 · 976-406-348"}) {
    OpenRequest r;
    r.owner = "w:3";
    r.audience = audience;
    ASSERT_TRUE(picker->open(std::move(r)));
    EXPECT_EQ(picker->facade()->title_text(), "Что показать: 976 406 348?") << audience;
  }
  picker->close();
  run_jobs();
}

TEST_F(PickerControllerTest, ChangeModeSelectsWhatIsShownAndCancelDropsTheAction) {
  bool called = false;
  OpenRequest r;
  r.owner = "switch";
  r.change_mode = true;
  r.current = ShareSource{ShareSource::Window{3, "Три"}};
  r.action = [&](Pick) { called = true; };
  ASSERT_TRUE(picker->open(std::move(r)));
  SharePickerFacade& f = *picker->facade();
  EXPECT_EQ(f.current_tab(), ui::PickerTab::Windows);
  EXPECT_EQ(f.selected_index(), 2);
  EXPECT_TRUE(f.windows()->rows()[2].is_shown);
  EXPECT_FALSE(f.can_confirm());
  EXPECT_EQ(f.current_source_label(), "окно «Три»");
  picker->close_if_owned_by("host-start");
  EXPECT_TRUE(picker->is_open());
  Q_EMIT f.cancel();
  EXPECT_FALSE(picker->is_open());
  QTest::qWait(20);
  EXPECT_FALSE(called);
  run_jobs();  // a pass that ends after its picker closed changes nothing
  EXPECT_FALSE(picker->preview_busy());
}

// "Отмена" clicked in the window closes the picker from inside the button's
// handler: the window must outlive that handler.
TEST_F(PickerControllerTest, ClosedByItsOwnButton) {
  ui::LoopScope loop;
  OpenRequest r;
  r.owner = "host-start";
  ASSERT_TRUE(picker->open(std::move(r)));
  QQuickWindow& w = picker->window()->window();
  QQuickItem* cancel = child(w.contentItem(), "cancel_button");
  ASSERT_NE(cancel, nullptr);
  settle();
  QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier,
                    cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
  EXPECT_FALSE(picker->is_open());
  settle();
  run_jobs();
}

// The window system's close button is a cancel: the picker stops its ticks
// and the pick's action goes; the protected-display switch alone asks for
// nothing, so neither leaves a stand-in.
TEST_F(PickerControllerTest, TheTitleBarCloseCancelsAndTheSwitchNeedsNoHandler) {
  ui::LoopScope loop;
  bool called = false;
  OpenRequest r;
  r.owner = "host-start";
  r.action = [&](Pick) { called = true; };
  ASSERT_TRUE(picker->open(std::move(r)));
  SharePickerFacade& f = *picker->facade();
  EXPECT_TRUE(ui::standin_actions(f).isEmpty()) << ui::standin_actions(f).join(' ').toStdString();
  picker->window()->window().close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !picker->is_open(); }, 10000));
  QTest::qWait(20);
  EXPECT_FALSE(called);
  run_jobs();
}

namespace {

host::HostSessionInfo host_session(std::uint64_t id, host::ShareStatus status) {
  host::HostSessionInfo s;
  s.session_id = id;
  s.call_only = true;
  s.share_status = status;
  return s;
}

struct PickerLogCapture {
  std::string text;
  PickerLogCapture() { log::install_for_tests(*log::Filter::parse("info"), false, &text); }
  ~PickerLogCapture() { log::uninstall_for_tests(); }
};

// Host sessions that may be shown two monitors, each showing at first.
std::vector<std::shared_ptr<host::HostSession>> add_sessions(host::HostSessions& sessions,
                                                             std::initializer_list<std::uint64_t> ids) {
  std::vector<std::shared_ptr<host::HostSession>> added;
  for (std::uint64_t id : ids) {
    host::HostSession::Setup setup;
    host::Monitor m;
    m.width = 1000;
    m.height = 500;
    setup.monitors = {m, m};
    setup.rights = host::SessionRights::from_mask(net::gate::k_right_view);
    setup.viewer_key.fill(static_cast<std::uint8_t>(id));
    setup.id = id;
    auto s = std::make_shared<host::HostSession>(std::move(setup));
    s->view->sharing.store(true);
    s->viewer_share_state.store(true);
    sessions.add(host::HostSessionEntry{{}, "зритель " + std::to_string(id), s});
    added.push_back(s);
  }
  return added;
}

}  // namespace

// A host opener's picker stays while one of its sessions can still be shown
// to (start) or still shows (change), and closes, with its line, once none
// can; a picker another opener took over is left alone.
TEST_F(PickerControllerTest, AHostPickerClosesWhenNobodyIsLeftToShowTo) {
  using host::ShareStatus;
  struct Case {
    const char* name;
    HostAudience audience;
    std::vector<host::HostSessionInfo> still, gone;
  };
  const std::vector<Case> cases = {
      {"start: its session ends",
       {"host-start", {5}, false},
       {host_session(4, ShareStatus::NoShare), host_session(5, ShareStatus::NoShare)},
       {host_session(4, ShareStatus::NoShare)}},
      {"change: the show stops, a paused one still counts",
       {"switch", {5, 6}, true},
       {host_session(5, ShareStatus::Paused), host_session(6, ShareStatus::NoShare)},
       {host_session(5, ShareStatus::NoShare), host_session(6, ShareStatus::NoShare)}},
      {"change: the sessions end", {"switch", {5}, true}, {host_session(5, ShareStatus::Showing)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PickerLogCapture logged;
    bool called = false;
    OpenRequest r;
    r.owner = c.audience.owner;
    r.action = [&](Pick) { called = true; };
    ASSERT_TRUE(picker->open(std::move(r)));
    EXPECT_TRUE(close_when_unserved(*picker, c.audience, c.still));
    EXPECT_TRUE(picker->is_open());
    EXPECT_FALSE(close_when_unserved(*picker, c.audience, c.gone));
    EXPECT_FALSE(picker->is_open());
    EXPECT_NE(logged.text.find("выбор экрана закрыт: показывать больше некому owner=" + c.audience.owner),
              std::string::npos)
        << logged.text;
    QTest::qWait(20);
    EXPECT_FALSE(called);
    run_jobs();
  }

  // Taken over by a session window's opener: the host's audience is done with.
  OpenRequest r;
  r.owner = "w:7";
  ASSERT_TRUE(picker->open(std::move(r)));
  EXPECT_FALSE(close_when_unserved(*picker, {"host-start", {5}, false}, {}));
  EXPECT_TRUE(picker->is_open());
  picker->close();
  run_jobs();
}

// A pick whose sessions ended while the user chose changes nothing, not
// even the host-wide protection and quality.
TEST_F(PickerControllerTest, APickForSessionsThatEndedActsOnNothing) {
  auto sessions = host::HostSessions::create();
  const auto act = host_pick_action(sessions, {"host-start", {5}, false});
  act(Pick{ShareSource{ShareSource::Screen{1}}, true, 2});
  EXPECT_FALSE(sessions->secure_display.load());
}

// Switching the source while one of two shows is paused: both take the new
// source and the paused one shows again.
TEST_F(PickerControllerTest, ASwitchShowsTheNewSourceToThePausedSessionsToo) {
  auto sessions = host::HostSessions::create();
  const auto added = add_sessions(*sessions, {1, 2});
  host::stop_share(*sessions, host::Which::session(2));
  auto status = [&](std::size_t i) { return host::session_infos(*sessions).at(i).share_status; };
  ASSERT_EQ(status(0), host::ShareStatus::Showing);
  ASSERT_EQ(status(1), host::ShareStatus::Paused);

  const auto audience = open_to_switch(*picker, sessions);
  ASSERT_TRUE(audience);
  EXPECT_EQ(audience->paused, std::vector<std::uint64_t>{2});
  PickerLogCapture logged;
  host_pick_action(sessions, *audience)(Pick{ShareSource{ShareSource::Screen{1}}, false, 1});
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(status(i), host::ShareStatus::Showing) << i;
    EXPECT_EQ(added[i]->view->monitor.load(), 1u) << i;
  }
  EXPECT_NE(logged.text.find("INFO демонстрация: сменили экран или окно source=экран 1 protect=false"),
            std::string::npos)
      << logged.text;
  picker->close();
  run_jobs();
}

// The start picker's choice: its sessions show that source, and the log says so.
TEST_F(PickerControllerTest, AStartPickShowsTheSourceToItsSessions) {
  auto sessions = host::HostSessions::create();
  const auto added = add_sessions(*sessions, {4, 5});
  host::stop_share(*sessions, host::Which::session(4));
  host::stop_share(*sessions, host::Which::session(5));
  PickerLogCapture logged;
  host_pick_action(sessions, {"host-start", {5}, false})(Pick{ShareSource{ShareSource::Screen{1}}, true, 2});
  const auto infos = host::session_infos(*sessions);
  EXPECT_EQ(infos.at(0).share_status, host::ShareStatus::Paused);
  EXPECT_EQ(infos.at(1).share_status, host::ShareStatus::Showing);
  EXPECT_EQ(added[1]->view->monitor.load(), 1u);
  EXPECT_TRUE(sessions->secure_display.load());
  EXPECT_NE(logged.text.find("INFO демонстрация начата после выбора source=экран 1 quality=2 protect=true"),
            std::string::npos)
      << logged.text;
}

// The session panel stays above every window: the picker opens clear of
// it, inside the panel's monitor, and when the monitors change it is placed
// again, still clear of the panel and on the screen.
TEST_F(PickerControllerTest, TheWindowOpensClearOfThePanelAndStaysOnTheScreen) {
  QWindow panel;
  panel.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // The panel with its quality menu open, at the top of the primary monitor.
  panel.setGeometry(1280 + 480, 34, 960, 410);
  panel.show();
  OpenRequest r;
  r.owner = "host-start";
  ASSERT_TRUE(picker->open(std::move(r)));
  QQuickWindow& w = picker->window()->window();
  // Title bar and borders included (the offscreen platform draws a thin one).
  const QMargins m = w.frameMargins();
  const int frame_w = 920 + m.left() + m.right();
  EXPECT_EQ(w.frameGeometry(), QRect(1280 + (1920 - frame_w) / 2, 34 + 410 + 8, frame_w, 1080 - 8 - 452));

  // The primary monitor becomes 1280 × 720 and the panel closes its menu.
  panel.setGeometry(1280 + 160, 34, 960, 148);
  desktop.monitors =
      std::vector<macos::MonitorChoice>{{"a", 0, 0, 1280, 1024, 60, false, 1}, {"b", 1280, 0, 1280, 720, 60, true, 2}};
  picker->on_tick();
  EXPECT_EQ(w.frameGeometry().y(), 452) << "nothing changed yet as far as it knows";
  ++fake->screen_changes;
  picker->on_tick();
  EXPECT_EQ(w.frameGeometry(), QRect(1280 + (1280 - frame_w) / 2, 34 + 148 + 8, frame_w, 720 - 8 - 190));
  EXPECT_LE(w.minimumHeight(), w.height());
  const QRect placed = w.frameGeometry();
  EXPECT_FALSE(placed.intersects(panel.frameGeometry()));
  EXPECT_TRUE(QRect(1280, 0, 1280, 720).contains(placed));
  picker->close();
  run_jobs();
}

// While the shown window's show is paused because it was closed, nothing
// is shown: the change picker marks no monitor, Monitor 1 may be picked,
// and its pick shows it again.
TEST_F(PickerControllerTest, AfterTheSharedWindowClosedAMonitorMayBePicked) {
  auto sessions = host::HostSessions::create();
  const auto added = add_sessions(*sessions, {1});
  auto& view = *added[0]->view;
  view.paused.store(true);
  view.set_share_caption(host::k_caption_closed);
  ASSERT_EQ(host::session_infos(*sessions).at(0).share_status, host::ShareStatus::Paused);

  const auto audience = open_to_switch(*picker, sessions);
  ASSERT_TRUE(audience);
  SharePickerFacade& f = *picker->facade();
  for (const auto& row : f.screens()->rows()) EXPECT_FALSE(row.is_shown) << row.title.toStdString();
  EXPECT_EQ(f.current_source_label(), "");
  f.choose_tab(0);
  f.select(0);
  EXPECT_TRUE(f.can_confirm());
  EXPECT_NE(f.hint_text(), "Это уже показывается. Выберите другой экран или окно.");
  f.confirm_selected();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return host::session_infos(*sessions).at(0).share_status == host::ShareStatus::Showing; }, 10000));
  EXPECT_EQ(view.monitor.load(), 0u);
  run_jobs();
}
