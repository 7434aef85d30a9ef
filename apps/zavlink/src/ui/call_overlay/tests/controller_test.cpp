// The overlay's controller on fakes: the window is made when first wanted,
// placed by the settings, keeps its rows while the call changes, shows the
// preview's sample people, and goes with the call and when the overlay is
// switched off.
#include <QQuickWindow>
#include <map>

#include "area/testing/fakes.hpp"
#include "model/address_book.hpp"
#include "ui/call_overlay/overlay_area.hpp"
#include "ui/call_overlay/overlay_controller.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/settings_page.hpp"
#include "zavc/ui/call_overlay.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui::call_overlay;
using namespace std::chrono_literals;

namespace {

// The call and the main window as the test sets them.
struct Fakes final : OverlayCall, OverlayWindow {
  std::vector<Participant> participants() const override { return people; }
  bool mic_on() const override { return mic; }
  void send_speakers(Clock::time_point) override { ++speaker_passes; }
  Placement placement() override { return place; }
  bool app_in_view() const override { return in_view; }
  bool other_way_back() const override { return tray; }
  void bring_back() override { ++brought_back; }
  std::vector<Participant> people;
  bool mic = true;
  bool in_view = true;
  bool tray = true;
  int speaker_passes = 0;
  int brought_back = 0;
  Placement place;
};

class OverlayControllerTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    services->manual_clock.set_wall(core::WallTime(std::chrono::milliseconds(1400)));
    OverlayPorts ports;
    ports.call = fakes;
    ports.window = fakes;
    ports.book = book;
    ports.services = services;
    ports.monitors = [] {
      return Result<std::vector<macos::MonitorChoice>>(
          std::vector<macos::MonitorChoice>{{"b", 1440, 0, 1920, 1080, 60, true, 2}});
    };
    overlay = std::make_unique<OverlayController>(std::move(ports));
  }
  // A contact in the run's book.
  void name(const std::string& id, const std::string& name) {
    book->upsert(id, name, 1);
    ASSERT_TRUE(book->flush());
  }
  void TearDown() override {
    overlay.reset();
    settle();
    UiTest::TearDown();
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& r : overlay->facade()->rows().rows()) out.push_back(r.name.toStdString());
    return out;
  }

  zavc::test::TempDir dir;
  // The book is read and written at once, on the test's thread.
  std::shared_ptr<model::AddressBook> book = model::AddressBook::open(dir.path(), [](std::function<void()> job) {
    const core::DiskAllowed test_disk;
    job();
    return true;
  });
  std::shared_ptr<area::testing::ManualServices> services = std::make_shared<area::testing::ManualServices>();
  std::shared_ptr<Fakes> fakes = std::make_shared<Fakes>();
  std::vector<Participant>& people = fakes->people;
  bool& mic_on = fakes->mic;
  bool& in_view = fakes->in_view;
  int& speaker_passes = fakes->speaker_passes;
  Placement& placement = fakes->place;
  std::unique_ptr<OverlayController> overlay;
  const Clock::time_point t0 = Clock::now();
};

}  // namespace

// A peer sends its computer's name; the book's name for its ID wins, and
// IDs are written with spaces.
TEST_F(OverlayControllerTest, RowsShowTheBooksNameForAnId) {
  placement.always = true;
  name("482-913-053", "Анна");
  people = {{"482-913-053", "vm", 0.0f}, {"111-222-333", "ноутбук", 0.0f}, {"", "Гость", 0.0f}};
  overlay->tick(t0);
  ASSERT_TRUE(overlay->shown());
  EXPECT_EQ(names(), (std::vector<std::string>{"Анна", "ноутбук", "Гость"}));
  EXPECT_EQ(overlay->facade()->rows().rows()[0].label, QStringLiteral("482 913 053"));
}

// Two computers that call themselves "vm" are told apart by their IDs; a
// namesake the book names differently needs no ID.
TEST_F(OverlayControllerTest, NamesakesAreToldApartByTheirIds) {
  placement.always = true;
  people = {{"858-708-598", "vm", 0.0f}, {"111-222-333", "vm", 0.0f}, {"482-913-053", "vm", 0.0f}};
  overlay->tick(t0);
  ASSERT_TRUE(overlay->shown());
  EXPECT_EQ(names(), (std::vector<std::string>{"vm · 858 708 598", "vm · 111 222 333", "vm · 482 913 053"}));
  name("482-913-053", "Анна");
  overlay->tick(t0 + 200ms);
  EXPECT_EQ(names(), (std::vector<std::string>{"vm · 858 708 598", "vm · 111 222 333", "Анна"}));
  EXPECT_EQ(overlay->facade()->rows().rows()[0].label, QStringLiteral("858 708 598"));
}

TEST_F(OverlayControllerTest, ShownForTheCallAndPlacedByTheSettings) {
  placement.always = true;
  placement.corner = 3;
  placement.offset_x = 20;
  placement.offset_y = 30;
  overlay->tick(t0);
  EXPECT_EQ(overlay->window(), nullptr) << "nobody in a call: nothing is made";
  EXPECT_EQ(speaker_passes, 1) << "the speaker lists go out every tick";

  people = {{"482 913 053", "Анна", 0.4f}, {"", "Гость", 0.0f}};
  mic_on = false;
  overlay->tick(t0 + 200ms);
  ASSERT_TRUE(overlay->shown());
  EXPECT_EQ(names(), (std::vector<std::string>{"Анна", "Гость"}));
  EXPECT_TRUE(overlay->facade()->rows().rows()[0].speaking);
  EXPECT_TRUE(overlay->facade()->mic_off_notice());
  QQuickWindow& w = overlay->window()->window();
  // 2 rows and the notice: 114 high, 30 above the bottom, 20 from the right.
  EXPECT_EQ(w.position(), QPoint(1440 + 1920 - 250 - 20, 1080 - 114 - 30));

  // A new corner moves it at the next tick; the same window stays.
  ui::UiWindow* first = overlay->window();
  placement.corner = 0;
  overlay->placement_changed();
  overlay->tick(t0 + 400ms);
  EXPECT_EQ(overlay->window(), first);
  EXPECT_EQ(w.position(), QPoint(1440 + 20, 30));

  // The call ends: the window lingers a second, then goes with it.
  people.clear();
  overlay->tick(t0 + 600ms);
  EXPECT_TRUE(overlay->shown());
  overlay->tick(t0 + 1700ms);
  EXPECT_EQ(overlay->window(), nullptr);
  settle();

  // The next call brings it back; switched off, it is hidden and let go.
  people = {{"482 913 053", "Анна", 0.0f}};
  overlay->tick(t0 + 1900ms);
  ASSERT_TRUE(overlay->shown());
  placement.enabled = false;
  overlay->tick(t0 + 2100ms);
  EXPECT_EQ(overlay->window(), nullptr);
  settle();
}

TEST_F(OverlayControllerTest, WithoutAlwaysOnlyWhileTheProgramIsOutOfView) {
  people = {{"1", "Анна", 0.0f}};
  overlay->tick(t0);
  EXPECT_EQ(overlay->window(), nullptr);
  in_view = false;
  overlay->tick(t0 + 200ms);
  EXPECT_TRUE(overlay->shown());
}

// Where no tray's icon leads back, the overlay is the way back to a call
// whose windows went out of view, even switched off: it says the call goes
// on, and a click brings the call view back. Back in view, it says nothing
// more (and without "always" it is only kept).
TEST_F(OverlayControllerTest, OutOfViewItIsTheWayBackToTheCall) {
  people = {{"482-913-053", "", 0.0f}};
  placement.enabled = false;
  fakes->tray = false;
  in_view = false;
  overlay->tick(t0);
  ASSERT_TRUE(overlay->shown()) << "the only way back";
  EXPECT_TRUE(overlay->facade()->back_notice());
  EXPECT_EQ(overlay->facade()->rows().rows()[0].label, QStringLiteral("482 913 053"));
  Q_EMIT overlay->facade()->clicked();
  EXPECT_EQ(fakes->brought_back, 1);

  in_view = true;
  placement.enabled = true;
  overlay->tick(t0 + 200ms);
  ASSERT_NE(overlay->facade(), nullptr);
  EXPECT_FALSE(overlay->facade()->back_notice());

  // With the tray's icon there, a switched-off overlay stays off.
  overlay.reset();
  settle();
  OverlayPorts ports;
  ports.call = fakes;
  ports.window = fakes;
  overlay = std::make_unique<OverlayController>(std::move(ports));
  fakes->tray = true;
  placement.enabled = false;
  in_view = false;
  overlay->tick(t0 + 400ms);
  EXPECT_EQ(overlay->window(), nullptr);
}

// A call that changed keeps the ticks going for its people, who reach the
// hubs only once the sound devices are open: the overlay shows them then.
TEST_F(OverlayControllerTest, ACallThatChangedKeepsTheTicksUntilItsPeopleCome) {
  overlay->call_changed(t0);
  overlay->tick(t0);
  EXPECT_FALSE(overlay->resting(t0 + 200ms)) << "the call's people are not on the hub yet";
  in_view = false;
  people = {{"1", "Анна", 0.0f}};
  overlay->tick(t0 + 400ms);
  EXPECT_TRUE(overlay->shown());
  people.clear();
  overlay->tick(t0 + 11s);
  overlay->tick(t0 + 12s + 200ms);
  EXPECT_TRUE(overlay->resting(t0 + 12s + 200ms)) << "long after the change, with nobody left";
  settle();
}

TEST_F(OverlayControllerTest, ThePreviewShowsSamplePeopleForEightSeconds) {
  EXPECT_TRUE(overlay->resting(t0)) << "nothing to show: its ticks may stop";
  overlay->start_preview(t0);
  EXPECT_FALSE(overlay->resting(t0));
  overlay->tick(t0 + 200ms);
  ASSERT_TRUE(overlay->shown()) << "the preview shows it while the program is in front";
  EXPECT_EQ(names(), (std::vector<std::string>{"Пример: Анна", "Пример: Иван"}));
  mic_on = false;
  overlay->tick(t0 + 400ms);
  EXPECT_FALSE(overlay->facade()->mic_off_notice()) << "no muted notice in a preview";

  // After the preview, with nobody in a call, it goes.
  overlay->tick(t0 + 8s + 200ms);
  overlay->tick(t0 + 9s + 400ms);
  EXPECT_EQ(overlay->window(), nullptr);
  EXPECT_TRUE(overlay->resting(t0 + 9s + 400ms));
  people = {{"1", "Вера", 0.0f}};
  EXPECT_FALSE(overlay->resting(t0 + 9s + 400ms)) << "someone in a call keeps it ticking";
  people.clear();
  settle();

  // Switched off during a preview: kept until the preview ends.
  overlay->start_preview(t0 + 10s);
  overlay->tick(t0 + 10s + 200ms);
  ASSERT_TRUE(overlay->shown());
  placement.enabled = false;
  overlay->tick(t0 + 11s);
  EXPECT_NE(overlay->window(), nullptr);
  overlay->tick(t0 + 18s + 1ms);
  EXPECT_EQ(overlay->window(), nullptr);
  settle();
}

// The overlay reads its place off the settings page by the page's storing
// rules: a badly typed offset keeps the last good one.
TEST_F(OverlayControllerTest, ThePlaceIsReadOffTheSettingsPage) {
  auto made = ui::MainWindow::create();
  ASSERT_TRUE(made) << made.error().full();
  ui::SettingsPageFacade& page = *(*made)->settings();
  zavc::settings::Settings last;
  page.set_overlay_corner(2);
  page.set_overlay_x_text(QStringLiteral("40"));
  page.set_overlay_y_text(QStringLiteral(" 25 "));
  Placement p = placement_on_page(**made, last);
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.corner, 2);
  EXPECT_EQ(p.offset_x, 40);
  EXPECT_EQ(p.offset_y, 25);
  page.set_call_overlay_enabled(false);
  page.set_overlay_x_text(QStringLiteral("4x"));
  page.set_overlay_y_text(QStringLiteral("99999"));
  p = placement_on_page(**made, last);
  EXPECT_FALSE(p.enabled);
  EXPECT_EQ(p.offset_x, 40) << "a bad offset keeps the last good one";
  EXPECT_EQ(p.offset_y, 10000) << "clamped";
}

// Opening the settings' overlay form asks for the monitors and puts no
// sample overlay on the screen; only "Показать на экране" does.
TEST_F(OverlayControllerTest, TheMonitorListAloneShowsNoSample) {
  auto made = ui::MainWindow::create();
  ASSERT_TRUE(made) << made.error().full();
  std::shared_ptr<ui::MainWindow> main = *made;
  area::Context context;
  context.main_window = main;
  area::NetworkHooks hooks;
  OverlayArea area;
  ASSERT_TRUE(area.start(context, hooks));
  ASSERT_NE(area.controller(), nullptr);
  Q_EMIT main->settings()->monitor_list_requested();
  EXPECT_TRUE(area.controller()->resting(Clock::now()));
  Q_EMIT main->settings()->show_overlay_preview();
  EXPECT_FALSE(area.controller()->resting(Clock::now()));
  area.shutdown();
}
