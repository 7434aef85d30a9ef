// The capture thread on a private Xvfb (1920×1080) with the real XShm streams.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <thread>

#include "capture_harness.hpp"
#include "host/capture.hpp"
#include "x11_fixture.hpp"
#include "zavc/codec/frame_decoder.hpp"
#include "zavc/platform/displays.hpp"

using namespace zavc::host;
using namespace zavc::host::test;
using namespace std::chrono_literals;

namespace {

// The screen as two monitors side by side, the main one on the left; the
// server is the whole test program's, so they go with the case.
struct TwoMonitors {
  bool set = zavc::test::run_program({"xrandr", "--setmonitor", "*Left", "960/254x1080/286+0+0", "screen"}) == 0 &&
             zavc::test::run_program({"xrandr", "--setmonitor", "Right", "960/254x1080/286+960+0", "none"}) == 0;
  ~TwoMonitors() {
    zavc::test::run_program({"xrandr", "--delmonitor", "Left"});
    zavc::test::run_program({"xrandr", "--delmonitor", "Right"});
  }
};

class CaptureX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zavc::test::use_private_display()) GTEST_SKIP() << "no X server";
    XWarpPointer(client_.display(), None, DefaultRootWindow(client_.display()), 0, 0, 0, 0, 1900, 1060);
    client_.sync();
  }
  void TearDown() override {
    stop_pattern();
    run_.stop();
  }

  void start(ThreadClock& clock, const std::function<void(CaptureControl&)>& setup = {}) {
    auto monitors = zavc::macos::monitor_choices();
    ASSERT_TRUE(monitors) << monitors.error().full();
    CaptureEnv env;
    env.clock = &clock;  // lives in the fixture: the thread ends only in TearDown
    env.pacing = true;
    run_.start(*monitors, env, setup);
    session_ = run_.session;
  }
  std::optional<Received> next() { return run_.next(); }

  // A window that moves and changes colour all the time.
  void start_pattern() {
    pattern_ = std::thread([this] {
      zavc::test::TestClient c;
      Window w = c.make_window(100, 100, 300, 200, 0x3366CC, "узор");
      for (int i = 0; !stop_pattern_; ++i) {
        XMoveWindow(c.display(), w, 100 + (i * 7) % 600, 100 + (i * 3) % 300);
        XSetWindowBackground(c.display(), w, static_cast<unsigned long>(0x101010 * (i % 15)));
        XClearWindow(c.display(), w);
        c.sync();
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  void stop_pattern() {
    stop_pattern_ = true;
    if (pattern_.joinable()) pattern_.join();
  }

  // Frames until `gaps` frames in a row each followed a gap of more than
  // 900 ms. Two make sure the screen is still: virtual time runs ahead of
  // the real stream, whose first picture may come a virtual second late.
  std::vector<Received> until_gaps(int gaps) {
    std::vector<Received> got;
    int row = 0;
    for (int i = 0; i < 400 && row < gaps; ++i) {
      auto f = next();
      if (!f) break;
      row = !got.empty() && f->at - got.back().at > 900ms ? row + 1 : 0;
      got.push_back(std::move(*f));
    }
    return got;
  }

  zavc::test::TestClient client_;
  VirtualThreadClock virtual_clock_;
  CaptureHarness run_;
  std::shared_ptr<CaptureControl> session_;
  std::thread pattern_;
  std::atomic<bool> stop_pattern_{false};
};

TEST_F(CaptureX11, JpegFirstThenH264OnceTheViewerOffersIt) {
  start_pattern();
  start(system_thread_clock());
  zavc::viewer::FrameDecoder decoder;
  for (int i = 0; i < 3; ++i) {
    auto f = next();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->frame.h264);
    EXPECT_EQ(f->frame.width, 1920);
    EXPECT_EQ(f->frame.height, 1080);
    auto pic = zavc::viewer::decode_frame(decoder, {f->frame.data, false, true});
    ASSERT_TRUE(pic && *pic);
    EXPECT_EQ((*pic)->width, 1920u);
  }
  session_->viewer_h264 = true;
  session_->viewer_caps_received = true;
  std::optional<Received> f;
  do {
    f = next();
    ASSERT_TRUE(f);
  } while (!f->frame.h264);
  EXPECT_TRUE(f->frame.key);  // the first H.264 picture comes from a new encoder
  int decoded = 0;
  for (int i = 0; i < 10; ++i) {
    auto pic = zavc::viewer::decode_frame(decoder, {f->frame.data, true, f->frame.key});
    ASSERT_TRUE(pic) << pic.error().full();
    if (*pic) {
      EXPECT_EQ((*pic)->width, 1920u);
      EXPECT_EQ((*pic)->height, 1080u);
      ++decoded;
    }
    f = next();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->frame.h264);
  }
  EXPECT_GT(decoded, 5);
}

TEST_F(CaptureX11, StillJpegScreenCostsOnePictureASecond) {
  start(virtual_clock_);
  auto got = until_gaps(2);
  ASSERT_FALSE(got.empty());
  auto prev = got.back().at;
  for (int i = 0; i < 3; ++i) {
    auto f = next();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->frame.h264);
    EXPECT_GT(f->at - prev, 950ms);
    EXPECT_LT(f->at - prev, 1100ms);
    prev = f->at;
  }
}

TEST_F(CaptureX11, StillH264ScreenSendsRefreshPicturesAfterAChangeThenRepeatsAndIdrOnRequest) {
  start(virtual_clock_, [](CaptureControl& c) {
    c.viewer_h264 = true;
    c.viewer_caps_received = true;
  });
  ASSERT_FALSE(until_gaps(2).empty());

  // A change: the new picture and refresh pictures while they improve it,
  // eight at most, then quiet; the picture a second repeats the last one.
  client_.make_window(500, 400, 200, 150, 0xCC3333, "перемена");
  auto burst = until_gaps(1);
  ASSERT_GE(burst.size(), 2u);
  const auto repeat = burst.back().frame;  // the first picture after the quiet
  burst.pop_back();
  EXPECT_LE(burst.size(), 9u);
  ASSERT_GT(repeat.data.size(), 4u);
  EXPECT_EQ(repeat.data[4], 0x01);  // a non-reference slice: not from the encoder
  for (const auto& r : burst) {
    EXPECT_TRUE(r.frame.h264);
    EXPECT_NE(r.frame.data[4], 0x01);
  }

  auto [key, after] = run_.ask_key_frame();
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->frame.key);
  EXPECT_LT(after, 200ms);
}

TEST_F(CaptureX11, SharedWindowDraggedToAnotherMonitorAnnouncesIt) {
  TwoMonitors monitors;
  ASSERT_TRUE(monitors.set);
  Window w = client_.make_window(100, 100, 400, 300, 0x33AA33, "показываемое");
  start_pattern();
  start(virtual_clock_, [w](CaptureControl& c) {
    ASSERT_EQ(c.monitors().size(), 2u);
    set_session_share_source(c, {ShareSource::Window{w, "показываемое"}});
  });
  auto f = run_.next_of_width(400);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->frame.height, 300);
  EXPECT_EQ(session_->monitor.load(), 0);

  XMoveWindow(client_.display(), w, 1200, 200);
  client_.sync();
  for (int i = 0; i < 1000 && session_->monitor.load() != 1; ++i) ASSERT_TRUE(next());
  EXPECT_EQ(session_->monitor.load(), 1);
  EXPECT_GE(run_.session_infos.load(), 1);
  ASSERT_TRUE(session_->shared_area());
  EXPECT_EQ(session_->shared_area()->x, 1200);
  // Pictures of the window come from the second monitor's stream now.
  ASSERT_TRUE(run_.next_of_width(400));
}

// The pixels of a JPEG frame whose green is strong: none in a picture of
// red and blue alone, however the edges between them are coded.
int green_pixels(const zavc::wire::EncodedFrame& frame) {
  zavc::viewer::FrameDecoder decoder;
  auto pic = zavc::viewer::decode_frame(decoder, {frame.data, frame.h264, true});
  if (!pic || !*pic) return -1;
  int n = 0;
  for (std::uint32_t px : (*pic)->rgb32) n += ((px >> 8) & 0xFF) > 100;
  return n;
}

// A shared window under another program's window and under a window like
// the host's own panel: the viewer gets the shared window's own pixels and
// none of the others'. Minimised, it says so and sends nothing; shown
// again, its pictures come back.
TEST_F(CaptureX11, ASharedWindowShowsOnlyItselfWhateverLiesOverIt) {
  Window shared = client_.make_window(200, 200, 400, 300, 0xFF0000, "показываемое");
  client_.add_patch(shared, 200, 0, 200, 300, 0x0000FF);
  client_.make_window(300, 260, 200, 150, 0x00FF00, "поверх");
  client_.make_window(150, 150, 360, 90, 0xFFD27A, "Zavlink — идёт сеанс");
  client_.sync();
  start(virtual_clock_, [shared](CaptureControl& c) {
    set_session_share_source(c, {ShareSource::Window{shared, "показываемое"}});
  });
  auto f = run_.next_of_width(400);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->frame.height, 300);
  EXPECT_EQ(green_pixels(f->frame), 0);
  ASSERT_TRUE(session_->shared_area());
  EXPECT_EQ(session_->shared_area()->x, 200);

  XUnmapWindow(client_.display(), shared);
  client_.sync();
  for (int i = 0; i < 2000 && session_->share_caption().empty(); ++i) run_.quiet_for(10ms);
  EXPECT_EQ(session_->share_caption(), "Окно свёрнуто — покажется, когда его развернут");
  EXPECT_FALSE(session_->shared_area());
  // A frame in the channel before the caption may still come; then nothing.
  run_.next(true, 300ms);
  EXPECT_TRUE(run_.quiet_for(300ms));

  XMapWindow(client_.display(), shared);
  client_.sync();
  f = run_.next_of_width(400);
  ASSERT_TRUE(f);
  EXPECT_EQ(green_pixels(f->frame), 0);
  EXPECT_EQ(session_->share_caption(), "");
}

// Monitors set and removed with xrandr while a session runs: its list
// follows, the monitor shown stays shown wherever it moves in the list, and
// when it goes the main monitor is shown and the viewer told.
TEST_F(CaptureX11, MonitorsSetAndRemovedWithXrandrAreFollowed) {
  TwoMonitors monitors;
  ASSERT_TRUE(monitors.set);
  start(virtual_clock_, [](CaptureControl& c) {
    ASSERT_EQ(c.monitors().size(), 2u);
    c.monitor = 1;
  });
  ASSERT_TRUE(run_.next_of_width(960));
  // The list changes first, on the capture's thread; the shown monitor and
  // the viewer's message follow it there.
  auto listed = [&](const std::vector<std::uint32_t>& widths, int shown, int infos) {
    for (int i = 0; i < 2000; ++i) {
      std::vector<std::uint32_t> now;
      for (const auto& m : session_->monitors()) now.push_back(m.width);
      if (now == widths && session_->monitor.load() == shown && run_.session_infos.load() > infos) return true;
      run_.next(true, 10ms);
    }
    return false;
  };

  // The main one split otherwise: gone, then back narrower; the right one
  // is still the one shown, and the viewer was told.
  int infos = run_.session_infos.load();
  ASSERT_EQ(zavc::test::run_program({"xrandr", "--delmonitor", "Left"}), 0);
  ASSERT_EQ(zavc::test::run_program({"xrandr", "--setmonitor", "*Left", "640/169x1080/286+0+0", "screen"}), 0);
  ASSERT_TRUE(listed({640, 960}, 1, infos));
  ASSERT_TRUE(run_.next_of_width(960));

  // The shown one removed: the main one.
  infos = run_.session_infos.load();
  ASSERT_EQ(zavc::test::run_program({"xrandr", "--delmonitor", "Right"}), 0);
  ASSERT_TRUE(listed({640}, 0, infos));
  ASSERT_TRUE(run_.next_of_width(640));
}

}  // namespace

// A small window appearing on a still screen goes out at once as a patch,
// not through the encoder, and the viewer shows it in its exact colour.
TEST_F(CaptureX11, ASmallWindowOnAStillScreenIsPatchedExactly) {
  start(virtual_clock_, [](CaptureControl& c) {
    c.viewer_h264 = true;
    c.viewer_caps_received = true;
  });
  auto still = until_gaps(2);
  ASSERT_FALSE(still.empty());
  zavc::viewer::FrameDecoder decoder;
  for (const auto& r : still) {
    auto pic = zavc::viewer::decode_frame(decoder, {r.frame.data, true, r.frame.key});
    ASSERT_TRUE(pic) << pic.error().full();
  }
  client_.make_window(1800, 40, 64, 64, 0xE04020, "часы");
  auto off_square = [](const zavc::viewer::DecodedFrame& pic) {
    int off = 0;
    for (std::size_t y = 40; y < 104; ++y) {
      for (std::size_t x = 1800; x < 1864; ++x) {
        const std::uint32_t p = pic.rgb32[y * 1920 + x];
        const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF),
                  b = static_cast<int>(p & 0xFF);
        off += std::abs(r - 0xE0) > 4 || std::abs(g - 0x40) > 4 || std::abs(b - 0x20) > 4;
      }
    }
    return off;
  };
  // Keep-alives may come first; the first picture that shows the window is
  // a patch (a non-reference slice written beside the encoder), exact.
  for (int i = 0; i < 5; ++i) {
    auto f = next();
    ASSERT_TRUE(f);
    ASSERT_GT(f->frame.data.size(), 4u);
    auto pic = zavc::viewer::decode_frame(decoder, {f->frame.data, true, f->frame.key});
    ASSERT_TRUE(pic && *pic);
    ASSERT_EQ((*pic)->width, 1920u);
    const int off = off_square(**pic);
    if (off == 64 * 64) continue;
    EXPECT_EQ(f->frame.data[4], 0x01);
    EXPECT_EQ(off, 0);
    return;
  }
  ADD_FAILURE() << "the window was never shown";
}
