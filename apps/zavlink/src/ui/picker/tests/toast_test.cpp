// The share toast's controller: its place on the primary monitor by table,
// then one window for every notice, what watch, dismiss and the window
// system's close do with the remembered session.
#include <QQuickWindow>

#include "area/testing/fakes.hpp"
#include "model/session_registry.hpp"
#include "ui/picker/toast_controller.hpp"
#include "zavc/ui/share_toast.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui::picker;
using zavc::ui::ShareToastFacade;

TEST(ToastPlace, TopRightOfThePrimaryMonitor) {
  using M = macos::MonitorChoice;
  using P = std::optional<std::pair<std::int32_t, std::int32_t>>;
  struct Case {
    std::vector<M> monitors;
    double scale;
    P at;
  } cases[] = {
      {{{"retina", 0, 0, 2880, 1800, 60, true, 1}}, 2.0, P{{2008, 68}}},
      // The primary is not the first listed and not at x 0.
      {{{"a", 0, 0, 1280, 1024, 60, false, 1}, {"b", 1280, 0, 1920, 1080, 60, true, 2}}, 1.0, P{{2764, 34}}},
      {{{"a", -1920, 200, 1920, 1080, 60, false, 1}}, 1.0, P{{-436, 234}}},
      {{}, 1.0, std::nullopt},
      {{{"huge", 0, 0, 3000000000u, 1080, 60, true, 1}}, 1.0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(place_toast(c.monitors, c.scale), c.at) << c.monitors.size();
}

namespace {

class ToastControllerTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    // The session windows the toast can be about.
    for (std::uint64_t key : {3, 4, 5, 6}) {
      model::SessionEntry e;
      e.key = key;
      auto s = std::make_shared<area::testing::FakeSession>(e, std::to_string(key), &log);
      sessions->add(s);
      held.push_back(s);
    }
    ToastDeps deps;
    deps.sessions = sessions;
    deps.monitors = [] {
      return Result<std::vector<macos::MonitorChoice>>(
          std::vector<macos::MonitorChoice>{{"b", 1280, 0, 1920, 1080, 60, true, 2}});
    };
    toast = ToastController::create(std::move(deps));
  }
  void TearDown() override {
    toast.reset();
    settle();
    UiTest::TearDown();
  }
  bool shown() { return toast->window() && toast->window()->window().isVisible(); }

  std::shared_ptr<model::SessionRegistry> sessions = std::make_shared<model::SessionRegistry>();
  area::testing::Log log;
  std::vector<std::shared_ptr<area::testing::FakeSession>> held;
  std::shared_ptr<ToastController> toast;
};

}  // namespace

TEST_F(ToastControllerTest, OneWindowForEveryNotice) {
  toast->close();
  EXPECT_EQ(toast->window(), nullptr) << "closing makes no window";
  EXPECT_EQ(toast->current_session(), 0u);

  toast->show(3, "Ира");
  ASSERT_NE(toast->facade(), nullptr);
  ShareToastFacade* first = toast->facade();
  const bool phase = first->alert_phase();
  EXPECT_TRUE(shown());
  EXPECT_EQ(toast->window()->window().position(), QPoint(2764, 34));

  toast->show(5, "Олег");
  EXPECT_EQ(toast->facade(), first);
  EXPECT_EQ(first->peer_name(), "Олег");
  EXPECT_EQ(toast->current_session(), 5u);
  EXPECT_NE(first->alert_phase(), phase) << "the frame changes shade between notices";

  // Watch: hidden, then that session's window comes back.
  Q_EMIT first->watch();
  EXPECT_FALSE(shown());
  EXPECT_EQ(toast->current_session(), 0u);
  EXPECT_EQ(log, area::testing::Log{"5 reopen"});

  // A watch with no session (a later notice failed) only hides.
  Q_EMIT first->watch();
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(ToastControllerTest, DismissAndTheWindowSystemsCloseOnlyHide) {
  toast->show(3, "Ира");
  ShareToastFacade* f = toast->facade();
  Q_EMIT f->dismiss();
  EXPECT_FALSE(shown());
  EXPECT_EQ(toast->current_session(), 0u);

  toast->show(4, "Ира");
  ASSERT_TRUE(shown());
  toast->window()->window().close();
  settle();
  EXPECT_FALSE(shown());
  EXPECT_EQ(toast->current_session(), 0u);
  EXPECT_TRUE(log.empty());

  toast->show(6, "Ира");
  EXPECT_EQ(toast->facade(), f) << "the same window comes back";
  EXPECT_TRUE(shown());
  EXPECT_EQ(toast->current_session(), 6u);
}
