// The panel's controller over session lists: made when wanted, written,
// dropped; hiding needs a way back; the layout choice is saved; the drag
// guard; and the place on a primary monitor that is not at x 0.
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "area/testing/context.hpp"
#include "area/testing/fakes.hpp"
#include "host/operations.hpp"
#include "host/owner_activity.hpp"
#include "host/session.hpp"
#include "host/thread_clock.hpp"
#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "model/host_windows.hpp"
#include "model/requests.hpp"
#include "model/settings_model.hpp"
#include "ui/panel/panel_area.hpp"
#include "ui/panel/panel_controller.hpp"
#include "ui/panel/prefs_store.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/session_panel.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui::panel;
using zavc::ui::SessionPanelFacade;

namespace {

host::HostSessionInfo screen_session() {
  host::HostSessionInfo s;
  s.label = "482-913-053";
  s.view = true;
  s.clipboard = true;
  s.share_status = host::ShareStatus::Showing;
  return s;
}

// The way back through the tray's menu, while there is one.
struct Tray final : model::TrayRequests {
  bool way_back() const override { return there; }
  bool keep_in_background() const override { return false; }
  bool there = true;
};

struct HostChat final : model::HostChatRequests {
  void show() override { ++shown; }
  void send_files(const std::vector<std::string>&) override {}
  int shown = 0;
};

// One more participant called as the call view calls one: the targets, the
// answer the test sets, and the notices handed back.
struct Participants final : model::ParticipantRequests {
  std::string call(const std::string& target, std::function<void(std::string)> notice) override {
    called.push_back(target);
    if (answer.empty()) notice("Звоним " + target + "…");
    later = std::move(notice);
    return answer;
  }
  std::vector<std::string> called;
  std::string answer;
  std::function<void(std::string)> later;
};

// The host's call audio as the test sets it.
struct Audio final : HostCallAudio {
  void set_mic(bool on) override { mic.push_back(on); }
  std::vector<zavc::calls::CallParticipant> participants() const override { return people; }
  void apply_voice(const zavc::settings::VoiceSettings& v) override { applied.push_back(v); }
  float mic_level() const override {
    ++reads;
    return level;
  }
  bool in_call(const std::string& id) const override { return id == busy; }
  std::vector<bool> mic;
  std::vector<zavc::calls::CallParticipant> people;
  std::vector<zavc::settings::VoiceSettings> applied;
  float level = 0;
  mutable int reads = 0;
  std::string busy;
};

// The screens as the test lays them out, and their change count.
struct Screens final : PanelScreens {
  Result<std::vector<macos::MonitorChoice>> monitors() const override { return list; }
  std::uint64_t changes() const override { return count; }
  std::vector<macos::MonitorChoice> list = {{"left", 0, 0, 1280, 1024, 60, false, 1},
                                            {"right", 1280, 0, 1920, 1080, 60, true, 2}};
  std::uint64_t count = 0;
};

class PanelControllerTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
  }
  std::shared_ptr<PanelController> make(PanelDeps deps = {}) {
    deps.screens = screens;
    deps.owner_activity = activity;
    deps.settings = settings;
    deps.host_windows = host_windows;
    deps.services = services;
    return PanelController::create(std::move(deps));
  }
  // The choices as the run's settings hold them now.
  PanelPrefs saved() const { return prefs_from(settings->current()); }
  // A press by remote input is held down, or none is.
  void remote_press(bool held) { activity->remote_buttons_held.store(held ? 1 : 0); }
  // The times the panel said it is hidden, or shown again.
  int hidden_changes() const { return static_cast<int>(hidden_spy.count()); }

  zavc::test::TempDir dir;
  std::shared_ptr<model::SettingsModel> settings = area::testing::settings_at(dir.path());
  host::VirtualThreadClock thread_clock;
  std::shared_ptr<host::OwnerActivity> activity = std::make_shared<host::OwnerActivity>(thread_clock);
  std::shared_ptr<model::HostWindows> host_windows = std::make_shared<model::HostWindows>();
  QSignalSpy hidden_spy{host_windows.get(), &model::HostWindows::changed};
  std::shared_ptr<area::testing::ManualServices> services = std::make_shared<area::testing::ManualServices>();
  std::shared_ptr<Screens> screens = std::make_shared<Screens>();
};

}  // namespace

TEST_F(PanelControllerTest, MadeWrittenAndDroppedByTheSessionList) {
  auto c = make();
  c->update({});
  EXPECT_EQ(c->facade(), nullptr);
  auto call = screen_session();
  call.view = false;
  call.call_only = true;
  call.share_status = host::ShareStatus::NoShare;
  c->update({call});
  EXPECT_EQ(c->facade(), nullptr) << "a call whose screen is not shown wants no panel";

  c->update({screen_session()});
  ASSERT_NE(c->facade(), nullptr);
  settle();
  SessionPanelFacade& f = *c->facade();
  EXPECT_EQ(f.peer_line(), "482 913 053 · буфер обмена");
  EXPECT_FALSE(f.hotkey_hint());
  EXPECT_TRUE(f.not_controlled());
  QQuickWindow& w = c->window()->window();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.title(), "Zavlink — идёт сеанс");
  // Centred on the primary monitor, whose origin is x 1280.
  EXPECT_EQ(w.position(), QPoint(1760, 34));

  c->update({});
  EXPECT_EQ(c->facade(), nullptr);
}

// The screens change under an open panel (a new screen mode, a monitor
// gone): it goes back on the screen, in its place there.
TEST_F(PanelControllerTest, AChangeOfTheScreensPutsThePanelBackOnThem) {
  auto c = make();
  c->update({screen_session()});
  QQuickWindow& w = c->window()->window();
  settle();
  ASSERT_EQ(w.position(), QPoint(1280 + (1920 - 960) / 2, 34));
  screens->list = {{"main", 0, 0, 1280, 720, 60, true, 1}};
  ++screens->count;
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.position() == QPoint((1280 - 960) / 2, 34); }, 10000))
      << w.position().x() << "," << w.position().y();
  EXPECT_EQ(w.size(), QSize(960, 148));
}

// The quality menu's rows reach the host's sessions through the
// controller: the preset and the frame rate clicked are what the sessions
// send with, and the row lights once the sessions' list says so.
TEST_F(PanelControllerTest, TheQualityMenuSetsWhatTheSessionsSendWith) {
  auto registry = host::HostSessions::create();
  host::HostSession::Setup setup;
  setup.monitors = {host::Monitor{}};
  setup.rights = host::SessionRights::from_mask(net::gate::k_right_view);
  setup.id = 5;
  auto session = std::make_shared<host::HostSession>(std::move(setup));
  session->view->sharing.store(true);
  registry->add(host::HostSessionEntry{{}, "482-913-053", session});
  auto c = make({.sessions = registry});
  c->update(host::session_infos(*registry));
  ASSERT_NE(c->facade(), nullptr);
  SessionPanelFacade& f = *c->facade();
  f.toggle_menu(ui::PanelMenu::Quality);
  QQuickWindow& w = c->window()->window();
  settle();
  const struct {
    const char* option;
    int quality, frame_rate;
  } clicks[] = {{"quality_option_2", 2, 0},
                {"frame_rate_option_60", 2, 60},
                {"quality_option_0", 0, 60},
                {"frame_rate_option_0", 0, 0}};
  for (const auto& k : clicks) {
    SCOPED_TRACE(k.option);
    QQuickItem* option = child(w.contentItem(), QString::fromLatin1(k.option));
    ASSERT_NE(option, nullptr);
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier,
                      option->mapToScene(QPointF(option->width() / 2, option->height() / 2)).toPoint());
    EXPECT_EQ(session->view->quality.load(), k.quality);
    EXPECT_EQ(session->view->frame_rate.load(), k.frame_rate);
    const auto infos = host::session_infos(*registry);
    EXPECT_EQ(infos.at(0).quality, k.quality);
    c->update(infos);
    settle();
    EXPECT_EQ(f.quality(), k.quality);
    EXPECT_EQ(f.frame_rate(), k.frame_rate);
    EXPECT_TRUE(option->property("selected").toBool() || option->property("chosen").toBool());
    EXPECT_EQ(f.open_menu(), ui::PanelMenu::Quality) << "the menu stays open";
  }
}

TEST_F(PanelControllerTest, HidingNeedsAWayBackAndNobodyControlling) {
  auto tray = std::make_shared<Tray>();
  tray->there = false;
  PanelDeps deps;
  deps.requests.tray = tray;
  auto c = make(deps);
  c->update({screen_session()});
  ASSERT_NE(c->facade(), nullptr);
  Q_EMIT c->facade()->hide_panel();
  EXPECT_FALSE(c->hidden()) << "without a tray the panel could not come back";
  c.reset();

  tray->there = true;
  c = make(deps);
  auto controlled = screen_session();
  controlled.control_granted = true;
  controlled.control_enabled = true;
  c->update({controlled});
  Q_EMIT c->facade()->hide_panel();
  EXPECT_FALSE(c->hidden()) << "the computer is being controlled";

  c->update({screen_session()});
  Q_EMIT c->facade()->hide_panel();
  EXPECT_TRUE(c->hidden());
  EXPECT_FALSE(c->window()->window().isVisible());
  // Control begins: the panel comes back by itself.
  c->update({controlled});
  EXPECT_FALSE(c->hidden());
  EXPECT_TRUE(c->window()->window().isVisible());
  EXPECT_EQ(hidden_changes(), 2);
  ASSERT_EQ(services->notices.size(), 1u);
  EXPECT_EQ(services->notices[0].first, "Панель сеанса спрятана");

  // Hidden again, then brought back by the tray's menu item.
  c->update({screen_session()});
  Q_EMIT c->facade()->hide_panel();
  ASSERT_TRUE(c->hidden());
  EXPECT_TRUE(host_windows->panel_hidden()) << "the tray's menu offers it back";
  c->unhide();
  EXPECT_FALSE(c->hidden());
  EXPECT_FALSE(host_windows->panel_hidden());
  EXPECT_TRUE(c->window()->window().isVisible());
  EXPECT_EQ(hidden_changes(), 4);
}

// Hidden during one session, the panel still shows for the next one, and the
// tray no longer offers to bring back a panel that is gone.
TEST_F(PanelControllerTest, AHiddenPanelShowsAgainForTheNextSession) {
  PanelDeps deps;
  deps.requests.tray = std::make_shared<Tray>();
  auto c = make(deps);
  c->update({screen_session()});
  Q_EMIT c->facade()->hide_panel();
  ASSERT_TRUE(c->hidden());
  ASSERT_EQ(hidden_changes(), 1);

  c->update({});
  EXPECT_FALSE(c->hidden());
  EXPECT_EQ(hidden_changes(), 2);
  c->update({screen_session()});
  ASSERT_NE(c->facade(), nullptr);
  EXPECT_TRUE(c->window()->window().isVisible());

  // The same when the panel goes because it is no longer wanted.
  Q_EMIT c->facade()->hide_panel();
  ASSERT_TRUE(c->hidden());
  auto call = screen_session();
  call.view = false;
  call.call_only = true;
  call.share_status = host::ShareStatus::NoShare;
  c->update({call});
  EXPECT_EQ(c->facade(), nullptr);
  c->update({screen_session()});
  EXPECT_FALSE(c->hidden());
  EXPECT_TRUE(c->window()->window().isVisible());
}

TEST_F(PanelControllerTest, LayoutChoicesAreSavedAndTheWindowFollows) {
  auto c = make();
  c->update({screen_session()});
  SessionPanelFacade& f = *c->facade();
  QQuickWindow& w = c->window()->window();
  f.collapse();
  settle();
  EXPECT_TRUE(saved().compact);
  EXPECT_EQ(w.size(), QSize(840, 64));
  EXPECT_EQ(w.position(), QPoint(1280 + (1920 - 840) / 2, 34));

  f.set_mini(true);
  Q_EMIT f.set_mini_requested(true);
  EXPECT_TRUE(saved().mini);
  // Leaving the strip lands in the compact layout even when compact was off.
  f.set_compact(false);
  f.set_mini(false);
  Q_EMIT f.set_mini_requested(false);
  EXPECT_TRUE(f.compact());
  EXPECT_FALSE(saved().mini);

  // A new panel opens as it was left.
  c->update({});
  auto again = make({.prefs = saved()});
  again->update({screen_session()});
  EXPECT_TRUE(again->facade()->compact());
}

// A screen shown back in a call: the panel does not cover the call view's
// header and bar; at the top it would, so it goes to the bottom.
TEST_F(PanelControllerTest, TheCallViewsButtonsStayInSight) {
  std::vector<Rect> clear;
  auto c = make({.keep_clear = [&] { return clear; }});
  clear = {{1280 + 360, 0, 1200, 64}};
  c->update({screen_session()});
  QQuickWindow& w = c->window()->window();
  settle();
  EXPECT_EQ(w.position(), QPoint(1280 + (1920 - w.width()) / 2, 1080 - 34 - w.height()));
}

// The rectangles the panel keeps clear are those of the main window's call
// view while it shows a call, and only then: its header and bar, and while
// this screen is shown the stage's own-share row under the header.
TEST_F(PanelControllerTest, TheCallViewsHeaderAndBarOnTheScreen) {
  auto made = ui::MainWindow::create();
  ASSERT_TRUE(made) << made.error().full();
  ui::MainWindow& main = **made;
  QQuickWindow& w = main.window();
  w.setPosition(100, 50);
  w.resize(1200, 800);
  w.show();
  settle();
  EXPECT_TRUE(call_view_buttons(w).empty()) << "no call";
  main.ui_state().set_call_phase(ui::CallPhase::InCall);
  settle();
  const auto rects = call_view_buttons(w);
  ASSERT_EQ(rects.size(), 2u);
  const qreal scale = w.devicePixelRatio();
  const QRect window_px(QPoint(100, 50) * scale, w.size() * scale);
  const auto inside = [&](const Rect& r) { return window_px.contains(QRect(r.x, r.y, r.width, r.height)); };
  EXPECT_TRUE(inside(rects[0]) && inside(rects[1]));
  EXPECT_GT(rects[0].y, window_px.center().y()) << "the bar in the lower half";
  EXPECT_EQ(rects[1].y, window_px.y()) << "the header at the top";
  main.ui_state().set_call_phase(ui::CallPhase::Sharing);
  settle();
  const auto sharing = call_view_buttons(w);
  ASSERT_EQ(sharing.size(), 3u);
  const Rect& row = sharing[2];
  EXPECT_TRUE(inside(row));
  EXPECT_GE(row.y, rects[1].y + rects[1].height) << "under the header";
  EXPECT_LT(row.y, window_px.center().y());
  w.hide();
  EXPECT_TRUE(call_view_buttons(w).empty()) << "a hidden main window";
}

TEST_F(PanelControllerTest, NoDragOrUnprotectRightAfterRemoteInput) {
  auto c = make();
  c->update({screen_session()});
  SessionPanelFacade& f = *c->facade();
  f.set_protection_on(true);
  remote_press(true);
  EXPECT_FALSE(f.begin_drag());
  EXPECT_FALSE(f.dragging());
  Q_EMIT f.set_protection(false);
  EXPECT_TRUE(f.protection_on()) << "a switch-off that may be the remote side's is refused";
  remote_press(false);
  EXPECT_TRUE(f.begin_drag());
  Q_EMIT f.set_protection(false);
  EXPECT_FALSE(f.protection_on());
}

// The add-to-call form's ID: a typo shows in the form and calls nobody and
// stays in the field; a good ID (typed with blanks or hyphens) is called as
// one more participant of this computer's calls and leaves the field, and
// what that call says shows in the form with IDs written as the list above
// writes them.
TEST_F(PanelControllerTest, TheAddToCallIdIsCheckedFirst) {
  auto participants = std::make_shared<Participants>();
  PanelDeps deps;
  deps.requests.participants = participants;
  auto c = make(deps);
  c->update({screen_session()});
  ASSERT_NE(c->facade(), nullptr);
  SessionPanelFacade& f = *c->facade();
  const std::uint32_t good = 48291305u * 10 + sign::device_id::damm_digit(48291305u);
  const std::string good_text = sign::device_id::fmt(good);
  const std::string shown = sign::device_id::spaced(*sign::device_id::check(good));
  const std::string typo = std::to_string(good / 10) + std::to_string((good % 10 + 1) % 10);
  struct Case {
    std::string typed;
    std::string notice;
    std::size_t calls;
  };
  const Case cases[] = {
      {"", "ID не введён", 0},
      {"48291305", "В ID должно быть 9 цифр", 0},
      {"48a-913-053", "В ID допустимы только цифры", 0},
      {typo, "Проверьте ID — похоже, опечатка", 0},
      {"  " + good_text + " ", "Звоним " + shown + "…", 1},
      {"12", "В ID должно быть 9 цифр", 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.typed);
    const std::size_t before = participants->called.size();
    f.set_call_id_text(QString::fromStdString(k.typed));
    Q_EMIT f.call_peer(QString::fromStdString(k.typed));
    EXPECT_EQ(f.call_notice().toStdString(), k.notice);
    EXPECT_EQ(participants->called.size(), k.calls);
    const bool called = participants->called.size() > before;
    EXPECT_EQ(f.call_id_text().toStdString(), called ? "" : k.typed) << "cleared once called";
  }
  // Called in the ID's stored form.
  EXPECT_EQ(participants->called, std::vector<std::string>{good_text});
  // Its later notices show; one that does not end in "…" goes after 6 s.
  participants->later(good_text + " в звонке");
  EXPECT_EQ(f.call_notice().toStdString(), shown + " в звонке");
  ASSERT_EQ(services->timers.size(), 1u);
  EXPECT_EQ(services->timers[0].first, std::chrono::milliseconds(6000));
  services->fire();
  EXPECT_EQ(f.call_notice(), QString());
  // A call that cannot start says why.
  participants->answer = "Сеть ещё запускается — попробуйте через пару секунд.";
  Q_EMIT f.call_peer(QString::fromStdString(good_text));
  EXPECT_EQ(f.call_notice().toStdString(), participants->answer);
}

// The panel keeps its place: a call view that comes up under it later, a
// new layout or an open drop-down do not move it elsewhere; only a panel
// placed afresh keeps off the call view's buttons.
TEST_F(PanelControllerTest, ItKeepsItsPlaceWhenACallComesUnderIt) {
  std::vector<Rect> clear;
  auto c = make({.keep_clear = [&] { return clear; }});
  c->update({screen_session()});
  QQuickWindow& w = c->window()->window();
  settle();
  const QPoint top(1280 + (1920 - 960) / 2, 34);
  ASSERT_EQ(w.position(), top);
  // A call starts in the session: the main window's call view is under the panel.
  clear = {{1280 + 360, 0, 1200, 64}, {1280 + 360, 1000, 1200, 80}};
  auto call = screen_session();
  call.call_state = host::CallStatus::Running;
  c->update({call});
  SessionPanelFacade& f = *c->facade();
  for (const auto menu : {ui::PanelMenu::Sound, ui::PanelMenu::AddToCall, ui::PanelMenu::AddToCall}) {
    f.toggle_menu(menu);
    settle();
    EXPECT_EQ(w.position(), top) << static_cast<int>(menu);
  }
  // The screens change with the panel still on one: it stays too.
  ++screens->count;
  QTest::qWait(3 * k_screens_interval_ms);
  EXPECT_EQ(w.position(), top);
  f.collapse();
  settle();
  EXPECT_EQ(w.position(), QPoint(1280 + (1920 - 840) / 2, 34)) << "the same top centre";
  // A double click puts it back at its default place, which keeps off them.
  Q_EMIT f.reset_position();
  settle();
  EXPECT_NE(w.position().y(), 34);
}

// Two viewers: a line for each, with its own "Отключить" that ends only
// that session; the window grows for them where it stands.
TEST_F(PanelControllerTest, EachViewerHasALineAndEndsAlone) {
  auto registry = host::HostSessions::create();
  std::vector<std::shared_ptr<host::HostSession>> held;
  for (std::uint64_t id : {5u, 6u}) {
    host::HostSession::Setup setup;
    setup.monitors = {host::Monitor{}};
    setup.rights = host::SessionRights::from_mask(net::gate::k_right_view | net::gate::k_right_clipboard);
    setup.id = id;
    auto session = std::make_shared<host::HostSession>(std::move(setup));
    session->view->sharing.store(true);
    registry->add(host::HostSessionEntry{{}, id == 5 ? "482-913-053 · Анна" : "633-964-728", session});
    held.push_back(session);
  }
  auto c = make({.sessions = registry});
  c->update(host::session_infos(*registry));
  SessionPanelFacade& f = *c->facade();
  QQuickWindow& w = c->window()->window();
  settle();
  EXPECT_EQ(f.viewer_line_count(), 2);
  EXPECT_EQ(w.height(), 148 + 10 + 2 * 36 - 4);
  EXPECT_EQ(w.position().y(), 34);
  auto* rows = dynamic_cast<ui::PanelViewerModel*>(f.viewers());
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->size(), 2);
  EXPECT_EQ(rows->rows()[0], (ui::PanelViewer{"5", "482 913 053 · Анна · буфер обмена"}));
  EXPECT_EQ(rows->rows()[1], (ui::PanelViewer{"6", "633 964 728 · буфер обмена"}));
  // A key of no session closes nothing (the end of a real one is the
  // end-to-end case's); one viewer gone, its line goes.
  Q_EMIT f.disconnect_viewer(QStringLiteral("99"));
  Q_EMIT f.disconnect_viewer(QStringLiteral("not a key"));
  EXPECT_EQ(registry->size(), 2u);
  c->update({host::session_infos(*registry).front()});
  settle();
  EXPECT_EQ(f.viewer_line_count(), 1);
  EXPECT_EQ(w.height(), 148) << "one viewer: the header names them";
  EXPECT_EQ(w.position().y(), 34);
}

// The call block's rows: the ID before the name, and a dot lit only above
// 0.02 (exactly 0.02 is not speaking).
TEST(PanelRows, ParticipantsAndContacts) {
  const auto rows = participant_rows({{"482-913-053", "Анна", 0.02f},
                                      {"", "Борис", 0.0201f},
                                      {"", "", 0.5f},
                                      {"633-964-728", "", 0.0f},
                                      {"633-964-728", "633 964 728", 0.0f}});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (ui::PanelParticipant{"Анна", "482 913 053", false})) << "the ID as every window writes it";
  EXPECT_EQ(rows[1], (ui::PanelParticipant{"Борис", "", true}));
  EXPECT_TRUE(rows[2].speaking);
  // Someone without a name of their own is named by their ID once.
  EXPECT_EQ(rows[3], (ui::PanelParticipant{"633 964 728", "", false}));
  EXPECT_EQ(rows[4], (ui::PanelParticipant{"633 964 728", "", false}));

  const std::uint32_t good = 48291305u * 10 + sign::device_id::damm_digit(48291305u);
  const QString stored = QString::fromStdString(sign::device_id::fmt(good));
  auto id = sign::device_id::check(good);
  ASSERT_TRUE(id);
  const QString shown = QString::fromStdString(sign::device_id::spaced(*id));
  const auto contacts = contact_rows({{std::to_string(good), "Анна"},
                                      {"192.168.1.7", "Роутер"},
                                      {sign::device_id::fmt(good), "  "},
                                      {"48291305", "Опечатка"}});
  ASSERT_EQ(contacts.size(), 2u) << "only IDs can be called; an address or a typo is left out";
  // Shown with spaces, called by the stored form.
  EXPECT_EQ(contacts[0], (ui::CallInviteRow{shown, stored, "Анна"}));
  EXPECT_EQ(contacts[1], (ui::CallInviteRow{shown, stored, shown})) << "a blank name shows the ID";
}

// The call items: the microphone reaches the host, the chat button clears
// the unread count only when it showed a chat, the sound settings are
// applied and kept, and the participants follow the hub while a call runs.
TEST_F(PanelControllerTest, TheCallItemsReachTheHostsCall) {
  auto audio = std::make_shared<Audio>();
  audio->people = {{"482-913-053", "Анна", 0.5f}};
  auto chat = std::make_shared<HostChat>();
  PanelDeps deps;
  deps.audio = audio;
  deps.requests.host_chat = chat;
  auto c = make(deps);
  auto call = screen_session();
  call.call_state = host::CallStatus::Running;
  call.mic_muted = false;
  c->update({call});
  ASSERT_NE(c->facade(), nullptr);
  SessionPanelFacade& f = *c->facade();
  EXPECT_FALSE(f.mic_muted());
  EXPECT_EQ(f.participant_count(), 1);
  ASSERT_NE(f.participants(), nullptr);
  EXPECT_EQ(f.participants()->rowCount(), 1);

  Q_EMIT f.set_mic_muted_requested(true);
  Q_EMIT f.set_mic_muted_requested(false);
  EXPECT_EQ(audio->mic, (std::vector<bool>{false, true}));

  // The chat button shows the session's chat window, when it is there.
  f.set_unread_chat(3);
  Q_EMIT f.open_chat();
  EXPECT_EQ(f.unread_chat(), 3) << "no chat was shown";
  EXPECT_EQ(chat->shown, 0);
  host_windows->set_chat_window(true);
  Q_EMIT f.open_chat();
  EXPECT_EQ(f.unread_chat(), 0);
  EXPECT_EQ(chat->shown, 1);

  f.set_voice_volume(1.5);
  f.set_echo_cancellation(false);
  Q_EMIT f.voice_settings_changed();
  ASSERT_EQ(audio->applied.size(), 1u);
  EXPECT_FLOAT_EQ(audio->applied[0].volume, 1.5f);
  EXPECT_FALSE(audio->applied[0].echo);
  EXPECT_TRUE(audio->applied[0].noise);
  auto kept = audio->applied[0];
  kept.pc_volume = saved().voice.pc_volume;  // the computer sound's volume is not the panel's
  EXPECT_EQ(saved().voice, kept);

  // A second person joins: the next list rebuilds the rows; after the call
  // they keep their last values.
  audio->people.push_back({"", "Борис", 0.0f});
  c->update({call});
  EXPECT_EQ(f.participant_count(), 2);
  audio->people.clear();
  call.call_state = host::CallStatus::NoCall;
  c->update({call});
  EXPECT_EQ(f.participant_count(), 2);
}

// The add-to-call drop-down reads the book off the UI thread, once at a
// time, and the rows land in the form's model.
TEST_F(PanelControllerTest, TheAddToCallContactsAreReadInTheBackground) {
  core::Runtime pool(1);
  auto book = model::AddressBook::on_pool(dir.path(), pool.executor());
  const std::string anna = sign::device_id::fmt(48291305u * 10 + sign::device_id::damm_digit(48291305u));
  const std::string boris = sign::device_id::fmt(12345678u * 10 + sign::device_id::damm_digit(12345678u));
  book->upsert(anna, "Анна", 1);
  book->upsert(boris, "Борис", 1);
  ASSERT_TRUE(book->flush());
  QCoreApplication::processEvents();
  auto audio = std::make_shared<Audio>();
  audio->busy = boris;
  PanelDeps deps;
  deps.book = book;
  deps.audio = audio;
  auto c = make(deps);
  c->update({screen_session()});
  SessionPanelFacade& f = *c->facade();
  f.toggle_menu(ui::PanelMenu::AddToCall);
  f.toggle_menu(ui::PanelMenu::AddToCall);
  f.toggle_menu(ui::PanelMenu::AddToCall);
  ASSERT_EQ(services->queue.size(), 1u) << "a second open waits for the read under way";
  ASSERT_NE(f.contacts(), nullptr);
  EXPECT_EQ(f.contacts()->rowCount(), 0) << "nothing is read on the UI thread";
  services->run();
  ASSERT_EQ(f.contacts()->rowCount(), 1) << "someone in the call already is not offered";
  auto* rows = dynamic_cast<ui::CallInviteModel*>(f.contacts());
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->rows()[0].name, "Анна");
  f.toggle_menu(ui::PanelMenu::AddToCall);
  f.toggle_menu(ui::PanelMenu::AddToCall);
  EXPECT_EQ(services->queue.size(), 1u) << "each later open reads the book again";
}

// The sound drop-down's meter follows the host's microphone only while that
// drop-down is open on a shown panel, and rests at 0 otherwise.
TEST_F(PanelControllerTest, TheMeterIsFedWhileTheSoundDropDownIsOpen) {
  auto audio = std::make_shared<Audio>();
  float& level = audio->level;
  int& reads = audio->reads;
  level = 0.25f;
  PanelDeps deps;
  deps.audio = audio;
  deps.requests.tray = std::make_shared<Tray>();
  auto c = make(deps);
  c->update({screen_session()});
  SessionPanelFacade& f = *c->facade();
  settle();
  EXPECT_EQ(reads, 0) << "nothing is read while the drop-down is shut";

  f.toggle_menu(ui::PanelMenu::Sound);
  EXPECT_DOUBLE_EQ(f.mic_level(), 0.25) << "the meter starts with the level at once";
  level = 0.5f;
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.mic_level() == 0.5; }, 10000)) << "the meter follows the level";

  // Another drop-down, the collapse and hiding each stop it.
  f.toggle_menu(ui::PanelMenu::Quality);
  EXPECT_DOUBLE_EQ(f.mic_level(), 0.0);
  const int after_switch = reads;
  level = 0.75f;
  QTest::qWait(3 * k_meter_interval_ms);
  EXPECT_EQ(reads, after_switch);

  f.toggle_menu(ui::PanelMenu::Sound);
  EXPECT_DOUBLE_EQ(f.mic_level(), 0.75);
  f.collapse();
  EXPECT_DOUBLE_EQ(f.mic_level(), 0.0);

  f.toggle_menu(ui::PanelMenu::Sound);
  EXPECT_DOUBLE_EQ(f.mic_level(), 0.75);
  Q_EMIT f.hide_panel();
  ASSERT_TRUE(c->hidden());
  EXPECT_DOUBLE_EQ(f.mic_level(), 0.0);
  const int hidden_reads = reads;
  QTest::qWait(3 * k_meter_interval_ms);
  EXPECT_EQ(reads, hidden_reads) << "a hidden panel reads nothing";
  c->unhide();
  EXPECT_DOUBLE_EQ(f.mic_level(), 0.75);
}

// A chat line adds to the panel's count only when no window keeps its own.
TEST_F(PanelControllerTest, ChatLinesAreCountedHereOnlyWithoutTheirOwnWindow) {
  auto calls = std::make_shared<model::CallRegistry>();
  PanelDeps deps;
  deps.calls = calls;
  host_windows->set_chat_window(true);
  auto c = make(deps);
  c->chat_received();  // no panel yet: nothing to count on
  c->update({screen_session()});
  SessionPanelFacade& f = *c->facade();
  c->chat_received();
  EXPECT_EQ(f.unread_chat(), 0);
  c->note_unread_chat(2);
  EXPECT_EQ(f.unread_chat(), 2) << "the chat window's count is shown as it is";
  c->note_unread_chat(0);
  // In a host's call the line is the call view's: the panel counts it.
  calls->set_call_view_shows(model::CallSide::Host);
  c->chat_received();
  EXPECT_EQ(f.unread_chat(), 1);
  calls->set_call_view_shows(std::nullopt);
  host_windows->set_chat_window(false);
  c->chat_received();
  EXPECT_EQ(f.unread_chat(), 2);
}

// The footer's link names what came last and opens where it went: a batch's
// folder, or the downloads for a single file.
TEST_F(PanelControllerTest, TheReceivedLinkNamesTheLastAndOpensTheBatchFolder) {
  const std::vector<std::string>& opened = services->opened;
  auto c = make();
  c->update({screen_session()});
  ASSERT_NE(c->facade(), nullptr);
  SessionPanelFacade& f = *c->facade();

  const auto note = [&](const host::FileEvent& e) {
    if (auto n = received_note(e)) c->note_received(*n);
  };
  note(host::FileReceived{"p", "отчёт.pdf", 2048, true});
  EXPECT_EQ(f.received_file(), "отчёт.pdf");
  EXPECT_EQ(f.footer_text(), "Получен файл «отчёт.pdf» (2 КБ)");
  Q_EMIT f.open_downloads();
  note(host::FileReceived{"p", "слишком большой", 0, false});
  EXPECT_EQ(f.received_file(), "отчёт.pdf") << "a refused file names nothing";
  EXPECT_EQ(f.footer_text(), "Файл не принят: слишком большой");
  note(host::BatchReceived{"p", "папка «фото»", "/home/u/Загрузки/Zavlink", "Загрузки", 3000, 2, 1});
  EXPECT_EQ(f.received_file(), "папка «фото»");
  EXPECT_EQ(f.footer_text(), "Получено 2 из 3: папка «фото» → Загрузки");
  Q_EMIT f.open_downloads();
  note(host::BatchReceived{"p", "папка «пусто»", "/mnt/другая", "другая", 0, 0, 2});
  EXPECT_EQ(f.received_file(), "папка «фото»") << "nothing of that batch arrived";
  EXPECT_EQ(f.footer_text(), "Получено 0 из 2: папка «пусто» → другая");
  Q_EMIT f.open_downloads();
  note(host::BatchReceived{"p", "2 файла", "/home/u/Загрузки/Zavlink", "Загрузки", 3 << 20, 2, 0});
  EXPECT_EQ(f.footer_text(), "Получено: 2 файла (3,0 МБ) → Загрузки");
  note(host::FileReceived{"p", "b.txt", 1, true});
  Q_EMIT f.open_downloads();
  f.set_session_notice("Окно закрыто");
  EXPECT_EQ(f.footer_text(), "Окно закрыто") << "a session notice says more";

  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[0], services->downloads);
  EXPECT_EQ(opened[1], "/home/u/Загрузки/Zavlink");
  EXPECT_EQ(opened[2], "/mnt/другая") << "the last batch's folder, even when nothing of it arrived";
  EXPECT_EQ(opened[3], services->downloads) << "b.txt is in the downloads";
}
