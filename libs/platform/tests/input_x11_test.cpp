#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "x11_fixture.hpp"
#include "zavc/core/text.hpp"
#include "zavc/platform/input.hpp"

using namespace zavc::macos;
using namespace std::chrono_literals;

namespace {

class Injection : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zavc::test::use_private_display()) GTEST_SKIP() << "no X server";
    Display* d = client_.display();
    win_ = client_.make_window(100, 100, 300, 200, 0xFFFFFF, "цель", 0,
                               ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask);
    XSetInputFocus(d, win_, RevertToParent, CurrentTime);
    client_.sync();
    auto sim = open_xtest();
    ASSERT_TRUE(sim) << sim.error().full();
    sim_ = std::move(*sim);
  }

  void read_events(const std::function<bool(const XEvent&)>& on_event) {
    zavc::test::read_events(client_.display(), on_event);
  }

  zavc::test::TestClient client_;
  Window win_ = 0;
  std::unique_ptr<InputSimulator> sim_;
};

TEST_F(Injection, ClickReachesTheWindowUnderThePointer) {
  ASSERT_TRUE(sim_->move_to(250, 180));
  ASSERT_TRUE(sim_->button(MouseButton::Left, true));
  ASSERT_TRUE(sim_->button(MouseButton::Left, false));
  ASSERT_TRUE(sim_->scroll(ScrollAxis::Vertical, -2));
  std::vector<unsigned> presses;
  int root_x = 0, root_y = 0;
  read_events([&](const XEvent& ev) {
    if (ev.type == ButtonPress) {
      if (presses.empty()) root_x = ev.xbutton.x_root, root_y = ev.xbutton.y_root;
      presses.push_back(ev.xbutton.button);
    }
    return presses.size() == 3;
  });
  EXPECT_EQ(presses, (std::vector<unsigned>{1, 4, 4}));
  EXPECT_EQ(root_x, 250);
  EXPECT_EQ(root_y, 180);
  auto where = mouse_location();
  ASSERT_TRUE(where);
  EXPECT_EQ(where->first, 250);
  EXPECT_EQ(where->second, 180);
}

TEST_F(Injection, TypedCyrillicTextArrivesWhole) {
  const std::string text = "Привет, мир! Ёж\tok";
  ASSERT_TRUE(sim_->type_text(text));
  std::string got;
  read_events([&](const XEvent& ev) {
    if (ev.type != KeyPress) return false;
    XKeyEvent key = ev.xkey;
    KeySym ks = XLookupKeysym(&key, 0);
    if (ks == XK_Tab) {
      got += '\t';
    } else if ((ks & 0xFF000000) == 0x01000000) {
      zavc::text::append_utf8(got, static_cast<char32_t>(ks & 0xFFFFFF));
    } else if (ks >= 0x20 && ks <= 0xFF) {
      zavc::text::append_utf8(got, static_cast<char32_t>(ks));
    }
    return got.size() >= text.size();
  });
  EXPECT_EQ(got, text);
}

// A key whose place another client emptied types its keysym through a
// spare code; both keys are let go when the simulator goes.
TEST_F(Injection, AKeyWithoutSymbolsTypesItsKeysymAndHeldKeysGoWithTheSimulator) {
  Display* d = client_.display();
  const KeyCode lsgt = XKeysymToKeycode(d, XK_less);  // the ISO key beside left Shift
  ASSERT_NE(lsgt, 0);
  int per = 0;
  KeySym* before = XGetKeyboardMapping(d, lsgt, 1, &per);
  ASSERT_NE(before, nullptr);
  std::vector<KeySym> saved(before, before + per), none(static_cast<std::size_t>(per), NoSymbol);
  XFree(before);
  XChangeKeyboardMapping(d, lsgt, per, none.data(), 1);
  client_.sync();

  ASSERT_TRUE(sim_->key(0xA0, true));  // left Shift
  ASSERT_TRUE(sim_->key(0xE2, true));
  std::vector<std::string> typed;
  std::vector<KeyCode> codes;
  read_events([&](const XEvent& ev) {
    if (ev.type != KeyPress) return false;
    codes.push_back(static_cast<KeyCode>(ev.xkey.keycode));
    typed.push_back(zavc::test::key_text(ev.xkey));
    return typed.size() == 2;
  });
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed[1], "<");
  EXPECT_NE(codes[1], lsgt);
  sim_.reset();
  int releases = 0;
  read_events([&](const XEvent& ev) { return ev.type == KeyRelease && ++releases == 2; });
  EXPECT_EQ(releases, 2);
  XChangeKeyboardMapping(d, lsgt, per, saved.data(), 1);
  client_.sync();
}

}  // namespace
