// The input thread on a private Xvfb (1920×1080) with XTest.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

#include "host/input.hpp"
#include "host/prompt_guard.hpp"
#include "x11_fixture.hpp"
#include "zavc/core/text.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::host;
using namespace std::chrono_literals;
namespace vm = zavc::wire::vm;

namespace {

class InputX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zavc::test::use_private_display()) GTEST_SKIP() << "no X server";
    auto monitors = zavc::macos::monitor_choices();
    ASSERT_TRUE(monitors) << monitors.error().full();
    monitors_ = *monitors;
  }
  void TearDown() override {
    sender_.reset();
    if (thread_.joinable()) thread_.join();
  }
  void start(std::vector<Monitor> monitors, std::uint8_t selected = 0, InputEnv env = {}) {
    session_ = std::make_shared<CaptureControl>(std::move(monitors));
    session_->monitor = selected;
    session_->sharing = true;
    session_->control_enabled = true;
    auto [tx, rx] = make_input_channel();
    sender_.emplace(std::move(tx));
    thread_ = std::thread(
        [rx = std::move(rx), s = session_, env]() mutable { input_thread(std::move(rx), s, std::move(env)); });
  }
  void send(InputEvent e) { sender_->send(std::move(e)); }

  static bool pointer_at(double x, double y) {
    auto at = zavc::macos::mouse_location();
    return at && at->first == x && at->second == y;
  }

  zavc::test::TestClient client_;
  std::vector<Monitor> monitors_;
  std::shared_ptr<CaptureControl> session_;
  std::optional<InputSender> sender_;
  std::thread thread_;
};

TEST_F(InputX11, PointerLandsOnTheMonitorsLastPixelAndOnTheLastDisplay) {
  // A monitor the desktop no longer has lands on the last display's edge.
  auto stale = monitors_;
  Monitor gone = monitors_.front();
  gone.x = 1920;
  stale.push_back(gone);
  start(stale);
  send(vm::MouseMove{65535, 65535});
  EXPECT_TRUE(zavc::test::wait_until([] { return pointer_at(1919, 1079); }));
  send(vm::MouseMove{0, 0});
  EXPECT_TRUE(zavc::test::wait_until([] { return pointer_at(0, 0); }));
  session_->monitor = 1;
  send(vm::MouseMove{65535, 65535});
  send(vm::MouseMove{32768, 0});  // 1920 + 959: beyond the desktop
  EXPECT_TRUE(zavc::test::wait_until([] { return pointer_at(1919, 0); }));
}

TEST_F(InputX11, TinyMonitorMapsToItsFirstTwoPixels) {
  std::vector<Monitor> tiny(1);
  tiny[0].x = 300, tiny[0].y = 0, tiny[0].width = 1, tiny[0].height = 1;
  start(tiny);
  send(vm::MouseMove{65535, 65535});
  EXPECT_TRUE(zavc::test::wait_until([] { return pointer_at(301, 1); }));
  send(vm::MouseMove{1000, 1000});
  EXPECT_TRUE(zavc::test::wait_until([] { return pointer_at(300, 0); }));
}

TEST_F(InputX11, ButtonsWheelKeysAndCyrillicTextReachTheWindow) {
  Display* d = client_.display();
  Window win = client_.make_window(0, 0, 1920, 1080, 0xFFFFFF, "цель", 0,
                                   ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask);
  XSetInputFocus(d, win, RevertToParent, CurrentTime);
  client_.sync();
  start(monitors_);
  send(vm::MouseMove{32768, 32768});
  send(vm::MouseButton{1, true});
  send(vm::MouseButton{1, false});
  send(vm::MouseButton{3, true});
  send(vm::MouseButton{3, false});
  send(vm::Scroll{0, 2});
  send(vm::Key{0x10, true});  // Shift
  send(vm::Key{0x41, true});
  send(vm::Key{0x41, false});
  send(vm::Key{0x10, false});
  const std::string text = "Съешь ещё";
  send(vm::TextInput{text});

  std::vector<unsigned> buttons;
  std::vector<KeySym> keys;
  std::string typed;
  int x = -1, y = -1;
  zavc::test::read_events(d, [&](const XEvent& ev) {
    if (ev.type == ButtonPress) {
      if (buttons.empty()) x = ev.xbutton.x_root, y = ev.xbutton.y_root;
      buttons.push_back(ev.xbutton.button);
    } else if (ev.type == KeyPress) {
      XKeyEvent key = ev.xkey;
      KeySym ks = XLookupKeysym(&key, 0);
      if (keys.size() < 2) {
        keys.push_back(ks);
      } else if ((ks & 0xFF000000) == 0x01000000) {
        zavc::text::append_utf8(typed, static_cast<char32_t>(ks & 0xFFFFFF));
      } else if (ks >= 0x20 && ks <= 0xFF) {
        zavc::text::append_utf8(typed, static_cast<char32_t>(ks));
      }
    }
    return typed.size() >= text.size();
  });
  EXPECT_EQ(x, 959);
  EXPECT_EQ(y, 539);
  EXPECT_EQ(buttons, (std::vector<unsigned>{1, 3, 4, 4}));  // left, right, two steps up
  EXPECT_EQ(keys, (std::vector<KeySym>{XK_Shift_L, XK_a}));
  EXPECT_EQ(typed, text);
}

// The keys a viewer sends for what it types, written as the text the same
// keys type on a US keyboard ("G" is Shift and the G key).
std::vector<InputEvent> us_keys(std::string_view typed) {
  static const std::string_view k_plain = "`1234567890-=[]\\;',./";
  static const std::string_view k_shifted = "~!@#$%^&*()_+{}|:\"<>?";
  static const std::uint16_t k_vks[] = {0xC0, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30,
                                        0xBD, 0xBB, 0xDB, 0xDD, 0xDC, 0xBA, 0xDE, 0xBC, 0xBE, 0xBF};
  std::vector<InputEvent> out;
  for (char c : typed) {
    std::uint16_t vk = 0;
    bool shift = false;
    if (c >= 'a' && c <= 'z') {
      vk = static_cast<std::uint16_t>('A' + (c - 'a'));
    } else if (c >= 'A' && c <= 'Z') {
      vk = static_cast<std::uint16_t>(c), shift = true;
    } else if (c == ' ') {
      vk = 0x20;
    } else if (auto p = k_plain.find(c); p != std::string_view::npos) {
      vk = k_vks[p];
    } else if (auto q = k_shifted.find(c); q != std::string_view::npos) {
      vk = k_vks[q], shift = true;
    }
    if (shift) out.push_back(vm::Key{0xA0, true});
    out.push_back(vm::Key{vk, true});
    out.push_back(vm::Key{vk, false});
    if (shift) out.push_back(vm::Key{0xA0, false});
  }
  return out;
}

// A viewer typing on this desktop's layouts, each set just before its keys
// come, read back by a window as any program reads its keys: the keys type
// what the host's own keyboard would, Russian on a Russian-only host too,
// and text without a key arrives whole on every layout.
TEST_F(InputX11, KeysTypeWhatTheHostsLayoutTypesRightAfterItChanges) {
  Display* d = client_.display();
  Window win = client_.make_window(0, 0, 1920, 1080, 0xFFFFFF, "цель", 0, KeyPressMask);
  XSetInputFocus(d, win, RevertToParent, CurrentTime);
  client_.sync();
  start(monitors_);
  struct Case {
    const char* layout;
    int group;  // locked just before the keys; -1 leaves the layout's first
    std::string keys;
    std::string text;  // sent as typed text instead of keys when keys is empty
    std::string want;
  };
  const Case cases[] = {
      {"us", -1, "Hello, World 42!", "", "Hello, World 42!"},
      {"ru", -1, "Ghbdtn? vbh!", "", "Привет, мир!"},
      {"ru", -1, "!@#$%^&*() 120", "", "!\"№;%:?*() 120"},
      {"ru", -1, "~; `krf", "", "Ёж ёлка"},
      {"ru,us", -1, "Ghbdtn", "", "Привет"},
      {"ru,us", 1, "Hi!", "", "Hi!"},
      {"ru,us", 0, "Ghbdtn", "", "Привет"},
      {"de", -1, "Gr[-e> Yug 1!@", "", "Grüße: Zug 1!\""},
      // Keys of a Russian keyboard on a host without Russian: what its own keys type.
      {"us", -1, "Ghbdtn", "", "Ghbdtn"},
      // A character the viewer has no key for comes as text.
      {"us", -1, "", "Привет Ёж™", "Привет Ёж™"},
      {"ru", -1, "", "Привет Ёж™ ok", "Привет Ёж™ ok"},
      // Latin capitals on spare codes of a Russian-only host keep their case.
      {"ru", -1, "", "ABC Hi", "ABC Hi"},
      {"de", -1, "", "Ёж ß™", "Ёж ß™"},
  };
  std::string current;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + (c.keys.empty() ? c.text : c.keys));
    if (current != c.layout) {
      ASSERT_TRUE(zavc::test::set_layout(c.layout));
      current = c.layout;
    }
    if (c.group >= 0) {
      XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(c.group));
      client_.sync();
    }
    if (c.keys.empty()) {
      send(vm::TextInput{c.text});
    } else {
      for (auto& e : us_keys(c.keys)) send(std::move(e));
    }
    std::string typed;
    zavc::test::read_events(d, [&](const XEvent& ev) {
      if (ev.type == KeyPress) typed += zavc::test::key_text(ev.xkey);
      return typed.size() >= c.want.size();
    });
    EXPECT_EQ(typed, c.want);
  }
  zavc::test::set_layout("us");
}

TEST_F(InputX11, TakingControlBackReleasesWhatTheViewerHolds) {
  Display* d = client_.display();
  Window win = client_.make_window(0, 0, 1920, 1080, 0xFFFFFF, "цель", 0, KeyPressMask | KeyReleaseMask);
  XSetInputFocus(d, win, RevertToParent, CurrentTime);
  client_.sync();
  start(monitors_);
  send(vm::Key{0x11, true});  // Ctrl held by the viewer
  int pressed = 0, released = 0;
  zavc::test::read_events(d, [&](const XEvent& ev) { return ev.type == KeyPress && ++pressed == 1; });
  session_->control_enabled = false;
  send(vm::Key{0x42, true});  // blocked: the release happens now, once
  send(vm::Key{0x43, true});
  zavc::test::read_events(
      d,
      [&](const XEvent& ev) {
        if (ev.type == KeyRelease) ++released;
        return false;  // read a while: no second release, no new press
      },
      300ms);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(released, 1);
}

// Real time that a test can move forward: the watcher polls for real, the
// 2 s pause passes at once.
class SkippingClock final : public ThreadClock {
 public:
  zavc::core::SteadyTime now() override { return std::chrono::steady_clock::now() + skipped_.load(); }
  void sleep_for(zavc::core::Duration d) override { std::this_thread::sleep_for(d); }
  std::chrono::steady_clock::time_point real_deadline(zavc::core::SteadyTime deadline) override {
    return deadline - skipped_.load();
  }
  void skip(zavc::core::Duration d) { skipped_ = skipped_.load() + d; }

 private:
  std::atomic<zavc::core::Duration> skipped_{};
};

TEST_F(InputX11, OwnerMovingThePointerPausesInputForTwoSeconds) {
  Display* d = client_.display();
  Window win = client_.make_window(0, 0, 1920, 1080, 0xFFFFFF, "цель", 0, KeyPressMask);
  XSetInputFocus(d, win, RevertToParent, CurrentTime);
  client_.sync();
  // The watcher thread may outlive the test body: its values live on.
  static auto* clock = new SkippingClock;
  static auto* activity = new OwnerActivity(*clock);
  std::optional<OwnerWatch> watch(std::in_place, *activity);
  // The watcher ends after its last user; it must not outlive the desktop
  // connection it reads, which goes at exit.
  struct Ended {
    std::optional<OwnerWatch>& watch;
    ~Ended() {
      OwnerActivity& a = *activity;
      watch.reset();
      EXPECT_TRUE(zavc::test::wait_until([&] { return a.watchers_running.load() == 0; }));
    }
  } ended{watch};
  ASSERT_TRUE(watch->started());
  InputEnv env;
  env.activity = activity;
  start(monitors_, 0, env);
  auto key_presses = [&](std::chrono::milliseconds limit) {
    int n = 0;
    zavc::test::read_events(
        d, [&](const XEvent& ev) { return ev.type == KeyPress && ++n > 0; }, limit);
    return n;
  };

  // Where remote input puts the pointer is not the owner's movement.
  send(vm::MouseMove{32768, 32768});
  ASSERT_TRUE(zavc::test::wait_until([] { return pointer_at(959, 539); }));
  std::this_thread::sleep_for(200ms);  // several looks of the watcher
  EXPECT_EQ(activity->owner_moved_at_ms.load(), 0u);

  // The owner moves it: keys from the viewer are dropped...
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 100, 100);
  client_.sync();
  ASSERT_TRUE(zavc::test::wait_until([&] { return activity->owner_moved_at_ms.load() != 0; }));
  send(vm::Key{0x41, true});
  send(vm::Key{0x41, false});
  EXPECT_EQ(key_presses(300ms), 0);
  // ...until 2 s after the owner's last movement.
  clock->skip(2s);
  send(vm::Key{0x42, true});
  send(vm::Key{0x42, false});
  EXPECT_EQ(key_presses(30s), 1);
}

// Under a window manager the window list is the manager's, which names a
// window only once it manages it: a question window it has not listed yet
// is guarded by its own number all the same.
TEST_F(InputX11, QuestionWindowTheManagerHasNotListedIsGuarded) {
  Display* d = client_.display();
  Window other = client_.make_window(0, 0, 1920, 1080, 0xFFFFFF, "другое");
  Window question = client_.make_window(100, 100, 300, 200, 0xFFFFFF);
  unsigned long listed[] = {other};
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(listed), 1);
  client_.sync();
  PromptWindows registry;
  EXPECT_FALSE(point_in_prompt_window(150, 150, registry));
  EXPECT_FALSE(prompt_window_in_front(registry));
  registry.add(question);
  EXPECT_TRUE(point_in_prompt_window(150, 150, registry));
  EXPECT_FALSE(point_in_prompt_window(50, 50, registry));
  EXPECT_TRUE(prompt_window_in_front(registry));
  // Hidden again: nothing to guard.
  XUnmapWindow(d, question);
  client_.sync();
  EXPECT_FALSE(point_in_prompt_window(150, 150, registry));
  EXPECT_FALSE(prompt_window_in_front(registry));
}

}  // namespace
