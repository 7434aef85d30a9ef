#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "capture_harness.hpp"
#include "host/input.hpp"
#include "host/prompt_guard.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::host;
using namespace std::chrono_literals;
namespace vm = zavc::wire::vm;
using zavc::macos::DisplayInfo;

namespace {

std::vector<Monitor> monitor_list(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> sizes) {
  return test::side_by_side(sizes);
}

DisplayInfo display(double x, double w, double h, std::int32_t offset, double scale = 1.0) {
  DisplayInfo d;
  d.x = x, d.width = w, d.height = h, d.x_offset = offset, d.scale = scale;
  d.pixel_width = static_cast<std::uint64_t>(w * scale), d.pixel_height = static_cast<std::uint64_t>(h * scale);
  return d;
}

TEST(PointerTarget, MonitorsDisplaysAndTheirEdges) {
  auto fhd = monitor_list({{1920, 1080}});
  std::vector<DisplayInfo> one = {display(0, 1920, 1080, 0)};
  struct Case {
    std::vector<Monitor> monitors;
    std::uint8_t selected;
    std::vector<DisplayInfo> displays;
    std::uint16_t x, y;
    std::optional<ScreenPoint> want;
  };
  const Case cases[] = {
      {fhd, 0, one, 65535, 65535, ScreenPoint{1919, 1079}},
      {fhd, 0, one, 0, 0, ScreenPoint{0, 0}},
      {fhd, 0, one, 32768, 0, ScreenPoint{959, 0}},
      // Monitors 1 and 2 pixels wide behave as if 2 wide.
      {monitor_list({{1, 1}}), 0, {}, 65535, 65535, ScreenPoint{1, 1}},
      {monitor_list({{2, 2}}), 0, {}, 65535, 0, ScreenPoint{1, 0}},
      {monitor_list({{1, 1}}), 0, {}, 32767, 0, ScreenPoint{0, 0}},
      // Without displays the pixel is the point; without monitors the first display.
      {monitor_list({{800, 600}, {1024, 768}}), 1, {}, 65535, 65535, ScreenPoint{1823, 767}},
      {{}, 0, one, 65535, 65535, ScreenPoint{1919, 1079}},
      {{}, 0, {}, 1, 1, std::nullopt},
      // A second monitor that no longer has a display: the last display's edges.
      {monitor_list({{1920, 1080}, {1920, 1080}}), 1, one, 65535, 65535, ScreenPoint{1919, 1079}},
      // A display of two pixels per point.
      {fhd, 0, {display(0, 960, 540, 0, 2.0)}, 65535, 65535, ScreenPoint{959, 539}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pointer_target(c.monitors, c.selected, c.displays, c.x, c.y), c.want) << c.x << "," << c.y;
  }
}

struct FakeSim final : zavc::macos::InputSimulator {
  std::vector<std::string>* log;
  explicit FakeSim(std::vector<std::string>* l) : log(l) {}
  zavc::Result<void> move_to(std::int32_t x, std::int32_t y) override {
    log->push_back("move " + std::to_string(x) + "," + std::to_string(y));
    return {};
  }
  zavc::Result<void> button(zavc::macos::MouseButton b, bool down) override {
    const char* name = b == zavc::macos::MouseButton::Left    ? "left"
                       : b == zavc::macos::MouseButton::Right ? "right"
                                                              : "middle";
    log->push_back(std::string(name) + (down ? " down" : " up"));
    return {};
  }
  zavc::Result<void> scroll(zavc::macos::ScrollAxis a, std::int32_t lines) override {
    log->push_back(std::string(a == zavc::macos::ScrollAxis::Vertical ? "vscroll " : "hscroll ") +
                   std::to_string(lines));
    return {};
  }
  zavc::Result<void> key(std::uint32_t keysym, bool down) override {
    log->push_back("key " + std::to_string(keysym) + (down ? " down" : " up"));
    return {};
  }
  zavc::Result<void> type_text(std::string_view t) override {
    log->push_back("type " + std::string(t));
    return {};
  }
};

class Input : public ::testing::Test {
 protected:
  Input() {
    session = std::make_shared<CaptureControl>(monitor_list({{1920, 1080}}));
    session->sharing = true;
    session->control_enabled = true;
  }
  InputApplier make() {
    InputEnv env;
    env.activity = &activity;
    env.injector = [this](zavc::macos::InjectionState& s) -> zavc::macos::InputSimulator* {
      if (!s.handle) s.handle = std::make_unique<FakeSim>(&log);
      return s.handle.get();
    };
    env.displays = [] { return std::vector<DisplayInfo>{display(0, 1920, 1080, 0)}; };
    env.prompt_in_front = [this] { return prompt_front; };
    env.point_in_prompt = [this](double x, double y) { return x < 100 && y < 100 && prompt_area; };
    return InputApplier(session, env);
  }
  std::vector<std::string> take_log() { return std::exchange(log, {}); }

  VirtualThreadClock clock;
  OwnerActivity activity{clock};
  std::shared_ptr<CaptureControl> session;
  std::vector<std::string> log;
  bool prompt_front = false;
  bool prompt_area = false;
};

using Log = std::vector<std::string>;

TEST_F(Input, KindsReachTheSimulatorWithTheirMappings) {
  auto in = make();
  in.handle(vm::MouseMove{65535, 65535});
  in.handle(vm::MouseButton{1, true});
  in.handle(vm::MouseButton{1, false});
  in.handle(vm::MouseButton{2, true});
  in.handle(vm::MouseButton{3, true});
  in.handle(vm::MouseButton{9, false});  // any other value is the left button: not pressed, dropped
  in.handle(vm::Scroll{-1, 2});
  in.handle(vm::Key{0x41, true});
  in.handle(vm::Key{0x41, false});
  in.handle(vm::Key{0x07, true});  // no such key: dropped
  in.handle(vm::TextInput{"Привет"});
  in.handle(vm::TextInput{""});
  in.handle(vm::Chat{"не ввод"});
  EXPECT_EQ(take_log(),
            (Log{"move 1919,1079", "left down", "left up", "middle down", "right down", "vscroll -2", "hscroll -1",
                 "key " + std::to_string(XK_a) + " down", "key " + std::to_string(XK_a) + " up", "type Привет"}));
  EXPECT_EQ(activity.remote_buttons_held.load(), 2u | 4u);  // right and middle still down
  EXPECT_GE(activity.remote_press_at_ms.load(), 1u);
}

TEST_F(Input, OnlyWhatThisSessionPressedIsReleasedOncePerBlockedStretch) {
  auto in = make();
  in.handle(vm::Key{0x10, true});  // Shift
  in.handle(vm::Key{0x10, true});  // twice: one entry
  in.handle(vm::MouseButton{1, true});
  in.handle(vm::Key{0x42, false});  // never pressed here: dropped
  EXPECT_EQ(in.held_keys(), (std::vector<std::uint16_t>{0x10}));
  take_log();

  session->control_enabled = false;  // control taken back
  in.handle(vm::Key{0x43, true});
  in.handle(vm::MouseMove{0, 0});
  in.handle(vm::Key{0x10, false});
  EXPECT_EQ(take_log(), (Log{"key " + std::to_string(XK_Shift_L) + " up", "left up"}));
  EXPECT_EQ(activity.remote_buttons_held.load(), 0u);

  // Control again: the old key-up is gone, a new press is held and released
  // when the next blocked stretch begins.
  session->control_enabled = true;
  in.handle(vm::Key{0x10, false});
  in.handle(vm::Key{0x44, true});
  session->paused = true;
  in.handle(vm::Key{0x44, false});
  in.handle(vm::Key{0x44, false});
  EXPECT_EQ(take_log(), (Log{"key " + std::to_string(XK_d) + " down", "key " + std::to_string(XK_d) + " up"}));

  // ReleaseKeys releases at once; the end of the thread releases the rest.
  session->paused = false;
  in.handle(vm::Key{0x45, true});
  in.handle(vm::ReleaseKeys{});
  in.handle(vm::Key{0x46, true});
  in.finish();
  EXPECT_EQ(take_log(), (Log{"key " + std::to_string(XK_e) + " down", "key " + std::to_string(XK_e) + " up",
                             "key " + std::to_string(XK_f) + " down", "key " + std::to_string(XK_f) + " up"}));
}

TEST_F(Input, QuestionWindowsGetNoClicksKeysOrText) {
  auto in = make();
  prompt_area = true;
  in.handle(vm::MouseMove{1000, 1000});  // inside the question window's area
  in.handle(vm::MouseButton{1, true});
  in.handle(vm::MouseButton{1, false});  // its release is dropped as well
  in.handle(vm::Scroll{0, 1});
  prompt_front = true;
  in.handle(vm::Key{0x41, true});
  in.handle(vm::TextInput{"x"});
  EXPECT_EQ(take_log(), (Log{"move 29,16"}));
}

// Question windows ignore clicks for 600 ms after remote input pressed a
// button or a key (also one they dropped), and while a remote button is held.
TEST_F(Input, RemotePressesAndKeysCountAsRecentInput) {
  auto in = make();
  EXPECT_FALSE(activity.remote_input_recent());
  prompt_front = true;
  in.handle(vm::Key{0x41, true});
  EXPECT_TRUE(activity.remote_input_recent());
  clock.advance(std::chrono::milliseconds(600));
  EXPECT_FALSE(activity.remote_input_recent());
  in.handle(vm::TextInput{"x"});
  EXPECT_TRUE(activity.remote_input_recent());
  clock.advance(std::chrono::milliseconds(600));
  prompt_front = false;
  in.handle(vm::MouseButton{1, true});
  clock.advance(std::chrono::seconds(5));
  EXPECT_TRUE(activity.remote_input_recent()) << "held";
  in.handle(vm::MouseButton{1, false});
  EXPECT_FALSE(activity.remote_input_recent());
}

// A key held past X's 660 ms repeat delay keeps counting: its repeats reach
// whatever window has the focus by then.
TEST_F(Input, HeldRemoteKeysCountUntilLetGo) {
  auto in = make();
  in.handle(vm::Key{0x0D, true});
  clock.advance(std::chrono::seconds(2));
  EXPECT_TRUE(activity.remote_input_recent()) << "held";
  in.handle(vm::Key{0x0D, false});
  clock.advance(std::chrono::milliseconds(600));
  EXPECT_FALSE(activity.remote_input_recent());
  // Let go by the end of input as well.
  in.handle(vm::Key{0x41, true});
  in.handle(vm::Key{0x42, true});
  in.finish();
  clock.advance(std::chrono::milliseconds(600));
  EXPECT_FALSE(activity.remote_input_recent());
  EXPECT_EQ(activity.remote_keys_held.load(), 0u);
}

// A remote press that landed as a question window appeared, before it could
// be guarded, and was held past 600 ms: the click it ends in is refused;
// presses that began after the window was guarded are not counted.
TEST_F(Input, APressBeganBeforeTheWindowWasGuardedIsNotItsClick) {
  auto in = make();
  in.handle(vm::MouseButton{1, true});
  clock.advance(std::chrono::milliseconds(100));
  const auto shown = activity.now_ms();
  clock.advance(std::chrono::milliseconds(900));
  EXPECT_FALSE(activity.remote_press_began_before(0));
  EXPECT_TRUE(activity.remote_press_began_before(shown)) << "held";
  in.handle(vm::MouseButton{1, false});
  EXPECT_TRUE(activity.remote_press_began_before(shown)) << "just let go";
  clock.advance(std::chrono::milliseconds(600));
  EXPECT_FALSE(activity.remote_press_began_before(shown));
  in.handle(vm::MouseButton{1, true});
  in.handle(vm::MouseButton{1, false});
  EXPECT_FALSE(activity.remote_press_began_before(shown));
}

TEST_F(Input, OwnersMousePausesInputForTwoSeconds) {
  auto in = make();
  auto location = std::make_optional(std::pair<double, double>{500, 500});
  MouseLocation where = [&] { return location; };
  auto previous = watch_owner_once(activity, std::nullopt, where);

  // The pointer where remote input put it (within 2 points, within 1 s) is not the owner.
  in.handle(vm::MouseMove{32768, 32768});
  location = {961, 541};
  previous = watch_owner_once(activity, previous, where);
  EXPECT_EQ(activity.owner_moved_at_ms.load(), 0u);

  // A 3-point move is the owner's.
  location = {964, 541};
  previous = watch_owner_once(activity, previous, where);
  EXPECT_NE(activity.owner_moved_at_ms.load(), 0u);
  take_log();
  in.handle(vm::Key{0x41, true});
  EXPECT_TRUE(in.owner_paused());
  clock.advance(1999ms);
  in.handle(vm::MouseMove{0, 0});
  EXPECT_TRUE(take_log().empty());
  clock.advance(1ms);
  in.handle(vm::MouseMove{0, 0});
  EXPECT_FALSE(in.owner_paused());
  EXPECT_EQ(take_log(), (Log{"move 0,0"}));

  // An injected point older than 1 s no longer excuses a move.
  activity.owner_moved_at_ms = 0;
  location = {0, 0};
  previous = watch_owner_once(activity, previous, where);  // our own move
  EXPECT_EQ(activity.owner_moved_at_ms.load(), 0u);
  clock.advance(1001ms);
  location = {1, 0};
  previous = watch_owner_once(activity, previous, where);
  EXPECT_NE(activity.owner_moved_at_ms.load(), 0u);
}

// The watcher runs while any session uses it: the first use starts it, the
// last one's end has stopped and joined it by the time it returns, and a
// later use starts a new one. The input thread stops on request with its
// channel still open.
TEST_F(Input, WatcherAndInputThreadEndWithTheirOwners) {
  std::atomic<int> looks{0};
  MouseLocation where = [&] {
    ++looks;
    return std::make_optional(std::pair<double, double>{1, 1});
  };
  for (int round = 0; round < 2; ++round) {
    std::optional<OwnerWatch> a(std::in_place, activity, where), b(std::in_place, activity, where);
    ASSERT_TRUE(a->started() && b->started());
    EXPECT_EQ(activity.watchers_running.load(), 1u);
    const int seen = looks.load();
    ASSERT_TRUE(zavc::test::wait_until([&] { return looks.load() > seen + 2; }));
    a.reset();
    EXPECT_EQ(activity.watchers_running.load(), 1u);
    b.reset();
    EXPECT_EQ(activity.watchers_running.load(), 0u);
  }

  std::optional<zavc::core::ThreadGroup> threads(std::in_place);
  auto [tx, rx] = make_input_channel();
  InputEnv env;
  env.activity = &activity;
  env.injector = [this](zavc::macos::InjectionState& s) -> zavc::macos::InputSimulator* {
    if (!s.handle) s.handle = std::make_unique<FakeSim>(&log);
    return s.handle.get();
  };
  env.displays = [] { return std::vector<DisplayInfo>{display(0, 1920, 1080, 0)}; };
  env.prompt_in_front = [] { return false; };
  env.point_in_prompt = [](double, double) { return false; };
  ASSERT_TRUE(spawn_input(*threads, std::move(rx), session, env));
  tx.send(vm::Key{0x41, true});
  threads.reset();  // the sender is still here
  // Sent before the stop: applied, and let go of as the thread ended.
  EXPECT_EQ(take_log(), (Log{"key " + std::to_string(XK_a) + " down", "key " + std::to_string(XK_a) + " up"}));
}

TEST_F(Input, SelfTestInjectsNothing) {
  activity.selftest_running = true;
  auto in = make();
  in.handle(vm::MouseMove{1, 1});
  in.handle(vm::Key{0x41, true});
  in.finish();
  EXPECT_TRUE(log.empty());
}

TEST(PromptGuard, RegisteredWindowsAndTitles) {
  using zavc::macos::WindowInfo;
  PromptWindows registry;
  WindowInfo other{"Терминал", "bash", 5000, 0, 0, 0, 800, 600, 11, true};
  WindowInfo ours_untitled{"zavlink", "", 42, 0, 100, 100, 300, 200, 12, true};
  WindowInfo ours_titled{"zavlink", "Zavlink — входящие файлы", 42, 0, 500, 500, 300, 200, 13, true};
  WindowInfo panel{"panel", "", 7000, 20, 0, 0, 1920, 30, 14, true};

  EXPECT_FALSE(prompt_in_front_of({ours_untitled, other}, registry, 42));
  registry.add(12);
  EXPECT_TRUE(prompt_in_front_of({ours_untitled, other}, registry, 42));
  EXPECT_TRUE(prompt_in_front_of({panel, ours_titled}, registry, 42));  // other layers are looked past
  EXPECT_FALSE(prompt_in_front_of({other, ours_titled}, registry, 42));
  // Another program's window titled like ours does not count.
  WindowInfo fake = ours_titled;
  fake.owner_pid = 5000;
  EXPECT_FALSE(prompt_in_front_of({fake}, registry, 42));

  EXPECT_TRUE(point_in_prompt_of({other, ours_untitled}, registry, 42, 150, 150));
  EXPECT_TRUE(point_in_prompt_of({ours_titled}, registry, 42, 799, 699));
  EXPECT_FALSE(point_in_prompt_of({ours_titled}, registry, 42, 800, 700));
  registry.remove(12);
  EXPECT_FALSE(point_in_prompt_of({other, ours_untitled}, registry, 42, 150, 150));
}

// What the desktop answers, against whether remote input is held back (in
// front; at a point inside the question window; at a point outside it). A
// guard that cannot tell holds input back.
TEST(PromptGuard, HoldsInputWhenTheDesktopCannotTell) {
  using zavc::macos::WindowInfo;
  constexpr std::int64_t own = 42;
  const WindowInfo other{"Терминал", "bash", 5000, 0, 0, 0, 800, 600, 11, true};
  const WindowInfo question{"zavlink", "", own, 0, 100, 100, 300, 200, 12, true};
  WindowInfo unmapped = question;
  unmapped.on_screen = false;
  struct Case {
    const char* what;
    std::vector<WindowInfo> listed;
    std::vector<WindowInfo> looked_up;  // the answer for window 12
    bool monitors;
    bool registered;
    bool front, inside, outside;
  };
  const Case cases[] = {
      {"nothing answers", {}, {}, false, false, true, true, true},
      {"an empty desktop", {}, {}, true, false, false, false, false},
      {"list and lookup fail, monitors answer", {}, {}, true, true, true, true, true},
      {"the lookup fails behind another window", {other}, {}, true, true, true, true, true},
      {"question not managed yet", {other}, {question}, true, true, true, true, false},
      {"question hidden", {other}, {unmapped}, true, true, false, false, false},
      {"question listed in front", {question, other}, {}, true, true, true, true, false},
      {"question listed behind", {other, question}, {}, true, true, false, true, false},
      {"nothing registered", {other}, {}, true, false, false, false, false},
  };
  for (const auto& c : cases) {
    PromptWindows registry;
    if (c.registered) registry.add(question.number);
    zavc::host::DesktopQueries desktop{
        [&](std::uint32_t) { return c.listed; },
        [&](std::uint32_t n) { return n == question.number ? c.looked_up : std::vector<WindowInfo>{}; },
        [&] { return c.monitors; },
    };
    EXPECT_EQ(prompt_window_in_front(registry, desktop, own), c.front) << c.what;
    EXPECT_EQ(point_in_prompt_window(150, 150, registry, desktop, own), c.inside) << c.what;
    EXPECT_EQ(point_in_prompt_window(50, 50, registry, desktop, own), c.outside) << c.what;
  }
}

// A window list that cannot be read holds remote input back: no desktop
// answers on the display here. The desktop's query connection is opened once
// per process, so after any case that used the real display it would still
// answer; the case asks in a process of its own.
TEST(PromptGuard, UnreadableDesktopHoldsInputBack) {
  constexpr std::string_view nowhere = ":31999";
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display != nowhere) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto child = zavc::test::run_command("DISPLAY=" + std::string(nowhere) + " '" + self +
                                               "' --gtest_filter=PromptGuard.UnreadableDesktopHoldsInputBack 2>&1");
    EXPECT_EQ(child.code, 0) << child.out;
    return;
  }
  const PromptWindows none;
  EXPECT_TRUE(prompt_window_in_front(none));
  EXPECT_TRUE(point_in_prompt_window(10, 10, none));
}

}  // namespace
