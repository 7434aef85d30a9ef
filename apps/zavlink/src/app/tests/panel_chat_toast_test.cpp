// The session panel and the share toast with the areas around them, met
// through the run's models: the panel's unread count is the chat window's
// while that window takes the peers' lines, the sound drop-down's meter
// reads the host's hub, and a call shown in the main window gets the toast
// only while its call view is out of sight, "Смотреть" bringing back that
// view.
#include <QQuickWindow>
#include <QTest>

#include "area/testing/context.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/testing/support.hpp"
#include "area/host_updates.hpp"
#include "area/main_window_moves.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/session_calls/session_call.hpp"
#include "model/call_registry.hpp"
#include "model/host_windows.hpp"
#include "model/requests.hpp"
#include "model/session_registry.hpp"
#include "ui/chat_window/chat_area.hpp"
#include "ui/panel/panel_area.hpp"
#include "ui/picker/picker_area.hpp"
#include "ui/session_window/session_windows.hpp"
#include "ui/session_window/testing/fake_ports.hpp"
#include "zavc/ui/chat_window.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/session_panel.hpp"
#include "zavc/ui/session_window.hpp"
#include "zavc/ui/share_toast.hpp"
#include "zavc/ui/ui_test.hpp"
#include "zavc/wire/host_msg.hpp"

namespace zavc::app {
namespace {

constexpr int k_wait_ms = 20000;

std::vector<macos::MonitorChoice> one_monitor() { return {{"main", 0, 0, 1920, 1080, 60, true, 1}}; }

host::HostSessionInfo screen_session() {
  host::HostSessionInfo s;
  s.label = "482-913-053";
  s.view = true;
  s.share_status = host::ShareStatus::Showing;
  return s;
}

class PanelChatToastTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    allow_warning("does not support raise()");
    loop_.emplace();
    context_ = area::testing::make_context(dir_.path(), rt_.executor());
  }
  void TearDown() override {
    for (auto it = started_.rbegin(); it != started_.rend(); ++it) (*it)->shutdown();
    started_.clear();
    settle();
    loop_.reset();
    UiTest::TearDown();
  }
  void start(const std::shared_ptr<area::Controller>& c) {
    ASSERT_TRUE(c->start(context_, hooks_));
    started_.push_back(c);
  }

  zavc::test::TempDir dir_;
  core::Runtime rt_{1};
  std::optional<ui::LoopScope> loop_;
  area::Context context_;
  area::NetworkHooks hooks_;
  std::vector<std::shared_ptr<area::Controller>> started_;
};

TEST_F(PanelChatToastTest, TheChatWindowOwnsTheUnreadCountAndTheMeterReadsTheHostsHub) {
  ui::panel::PanelDeps deps;
  deps.screens = ui::panel::fixed_screens(one_monitor());
  auto panel = std::make_shared<ui::panel::PanelArea>(std::move(deps));
  // The chat window hands its count to the panel through the run's call
  // registry, and is found through the host windows' model.
  context_.host_hub = session_calls::make_call_hubs(*calls::AudioProvider::devices()).host;
  auto chat = std::make_shared<ui::chat_window::ChatArea>();
  // The run's order: the panel hears each line before the chat window does.
  panel->offer(context_.requests);
  chat->offer(context_.requests);
  ASSERT_NO_FATAL_FAILURE(start(panel));
  ASSERT_NO_FATAL_FAILURE(start(chat));
  const area::HostUpdates& updates = *context_.host_updates;
  updates.deliver_sessions({screen_session()});
  ASSERT_NE(panel->controller()->facade(), nullptr);
  ui::SessionPanelFacade& f = *panel->controller()->facade();
  auto line = [&](const char* text) { updates.deliver_event(host::event::ChatReceived{"Анна", text}); };
  // Every value the badge takes: a line the open window shows never flashes it.
  std::vector<int> badge;
  QObject::connect(&f, &ui::SessionPanelFacade::unread_chat_changed, &f, [&] { badge.push_back(f.unread_chat()); });

  line("привет");
  ASSERT_NE(chat->controller()->window(), nullptr);
  QQuickWindow& chat_window = chat->controller()->window()->window();
  EXPECT_TRUE(chat_window.isVisible());
  EXPECT_EQ(f.unread_chat(), 0) << "the open chat window shows the line";
  line("ещё");
  EXPECT_EQ(f.unread_chat(), 0);

  // Its user closes it: the lines are counted once each, by the chat window.
  chat_window.close();
  settle();
  line("ты тут?");
  line("ответь");
  EXPECT_EQ(f.unread_chat(), 2);
  EXPECT_EQ(chat->controller()->unread(), 2);
  // The panel's chat button opens it and both counts go.
  Q_EMIT f.open_chat();
  EXPECT_TRUE(chat_window.isVisible());
  EXPECT_EQ(f.unread_chat(), 0);
  EXPECT_EQ(chat->controller()->unread(), 0);
  EXPECT_EQ(badge, (std::vector<int>{1, 2, 0}));

  // The sound drop-down's meter: the level of the hub the host's calls run on.
  auto hub = context_.host_hub;
  hub->mic_level.store(0.3f);
  f.toggle_menu(ui::PanelMenu::Sound);
  EXPECT_NEAR(f.mic_level(), 0.3, 1e-6);
  hub->mic_level.store(0.1f);
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(f.mic_level() - 0.1) < 1e-6; }, k_wait_ms));
  f.toggle_menu(ui::PanelMenu::Sound);
  EXPECT_EQ(f.mic_level(), 0.0);
  hub->mic_level.store(0.0f);
}

// A viewer's call runs in the main window's call view (its session window
// stays hidden): the peer starting to show gets the toast only while that
// view is out of sight, and "Смотреть" brings back the call view.
TEST_F(PanelChatToastTest, TheShareToastOfACallInTheMainWindow) {
  auto made = ui::MainWindow::create();
  ASSERT_TRUE(made) << made.error().full();
  context_.main_window = *made;
  ui::MainWindow& main = *context_.main_window;
  main.set_current_page(ui::Page::Settings);

  auto windows = ui::session_window::SessionWindows::create();
  auto picker = std::make_shared<ui::picker::PickerArea>();
  // The call view's area answers whether the call view is in sight.
  struct Sight final : model::CallViewRequests {
    ui::MainWindow* main = nullptr;
    bool in_sight() const override { return area::call_view_in_view(*main); }
    void drop_files(const std::vector<std::string>&) override {}
    void call_placed(const std::string&) override {}
    void call_dropped() override {}
    void bring_back() override {}
  };
  auto sight = std::make_shared<Sight>();
  sight->main = &main;
  auto calls = std::make_shared<model::CallRegistry>();
  context_.session_list = std::make_shared<model::SessionRegistry>();
  windows->shared().calls = calls;
  windows->shared().session_list = context_.session_list;
  windows->shared().call_view = sight;
  picker->offer(context_.requests);
  windows->shared().share_toast = context_.requests.share_toast;
  ASSERT_NO_FATAL_FAILURE(start(picker));

  auto fake = ui::session_window::testing::fake_session_ports();
  ui::session_window::SessionWindowRequest request;
  request.peer_name = "Анна";
  request.call = true;
  request.mirrored = true;
  auto key = windows->open_with_ports(request, fake.ports, std::make_shared<viewer::PictureSlot<QImage>>());
  ASSERT_TRUE(key) << key.error().full();
  auto state = [&](wire::ShareStatus s) { windows->apply_event(*key, wire::hm::ShareState{.status = s}); };
  ui::picker::ToastController& toast = *picker->toast();
  auto toast_shown = [&] { return toast.facade() && toast.window()->window().isVisible(); };

  // The main window is away on another page: the toast comes.
  state(wire::ShareStatus::Showing);
  ASSERT_TRUE(toast_shown());
  EXPECT_EQ(toast.current_session(), *key);
  EXPECT_EQ(toast.facade()->peer_name(), "Анна");

  Q_EMIT toast.facade()->watch();
  settle();
  EXPECT_FALSE(toast_shown());
  EXPECT_TRUE(main.window().isVisible());
  EXPECT_EQ(main.current_page(), ui::Page::Home);
  auto* session_window = windows->window(*key);
  ASSERT_NE(session_window, nullptr);
  EXPECT_FALSE(session_window->has_window() && session_window->window().isVisible())
      << "the call is watched in the main window, not in its hidden session window";

  // With the call view in sight the next showing needs no toast.
  ASSERT_TRUE(QTest::qWaitFor([&] { return area::call_view_in_view(main); }, k_wait_ms))
      << "visible " << main.window().isVisible() << " active "
      << (QGuiApplication::applicationState() == Qt::ApplicationActive);
  state(wire::ShareStatus::NoShare);
  state(wire::ShareStatus::Showing);
  EXPECT_FALSE(toast_shown());

  // Another page of the main window hides the call view again.
  main.set_current_page(ui::Page::Settings);
  state(wire::ShareStatus::NoShare);
  state(wire::ShareStatus::Showing);
  EXPECT_TRUE(toast_shown());
  windows->close_all_windows();
  settle();
  EXPECT_FALSE(toast_shown()) << "the toast goes with its session";
}

}  // namespace
}  // namespace zavc::app
