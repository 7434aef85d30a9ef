// The capture thread against a made-up desktop on virtual time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "capture_harness.hpp"
#include "host/capture.hpp"
#include "zavc/codec/frame_decoder.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/wire/jpeg.hpp"

using namespace zavc::host;
using namespace zavc::host::test;
using namespace std::chrono_literals;

namespace {

struct FakeBackend;

struct FakeSource final : CaptureSource {
  FakeBackend& backend;
  std::uint32_t width, height;
  FakeSource(FakeBackend& b, std::uint32_t w, std::uint32_t h) : backend(b), width(w), height(h) {}
  void configure(std::uint32_t w, std::uint32_t h, std::optional<zavc::mac_capture::SourceRect>) override;
  Taken take(std::chrono::steady_clock::time_point deadline,
             const std::function<bool(std::uint32_t, std::uint32_t)>& accept, std::vector<std::uint8_t>& target,
             bool target_kept) override;
  bool follows_damage() const override;
};

struct FakeBackend final : CaptureBackend {
  std::mutex mutex;
  std::vector<zavc::macos::DisplayInfo> displays;
  zavc::macos::WindowState window = zavc::macos::WindowClosed{};
  bool fail_start = false;
  bool moving = false;
  bool copy_fails = false;
  bool ignore_configure = false;  // keeps delivering the whole display
  // Like a server with damage reports: a picture only after a change, here
  // the first and, while moving, every one.
  bool damage = false;
  // With damage: pictures still to give, one per take, each reporting
  // `changed` (empty: the change is not known).
  int changes = 0;
  std::vector<zavc::codec::PictureArea> changed;
  int pictures = 0;  // pictures given
  int starts = 0;
  std::vector<std::size_t> started_monitors;
  std::vector<std::uint64_t> started_windows;
  std::uint32_t counter = 0;
  std::uint64_t display_change_count = 0;  // display_changes()

  explicit FakeBackend(std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes) { set_displays(sizes); }
  // Displays of these sizes side by side, ids from `first_id` on; the
  // first is the main one.
  void set_displays(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes, std::uint32_t first_id = 1) {
    displays.clear();
    std::int32_t offset = 0;
    for (auto [w, h] : sizes) {
      zavc::macos::DisplayInfo d;
      d.x = offset, d.width = w, d.height = h, d.pixel_width = w, d.pixel_height = h, d.x_offset = offset;
      d.id = first_id + static_cast<std::uint32_t>(displays.size());
      d.is_main = displays.empty();
      offset += static_cast<std::int32_t>(w);
      displays.push_back(d);
    }
  }
  std::vector<Monitor> monitors_now() { return zavc::macos::monitor_choices_of(displays); }
  zavc::Result<std::vector<Monitor>> monitors() override {
    std::lock_guard lock(mutex);
    return monitors_now();
  }
  std::uint64_t display_changes() override {
    std::lock_guard lock(mutex);
    return display_change_count;
  }

  std::vector<zavc::macos::DisplayInfo> list_displays() override {
    std::lock_guard lock(mutex);
    return displays;
  }
  zavc::macos::WindowState window_state(std::uint64_t) override {
    std::lock_guard lock(mutex);
    return window;
  }
  bool capture_allowed() override { return true; }
  void notify(const std::string&, const std::string&) override {}
  zavc::Result<std::unique_ptr<CaptureSource>> start(std::size_t index, const zavc::macos::DisplayInfo& d,
                                                     std::uint32_t w, std::uint32_t h, std::uint32_t) override {
    std::lock_guard lock(mutex);
    ++starts;
    if (fail_start) return zavc::fail("не вышло");
    started_monitors.push_back(index);
    (void)d;
    return std::unique_ptr<CaptureSource>(new FakeSource(*this, w, h));
  }
  zavc::Result<std::unique_ptr<CaptureSource>> start_window(std::uint64_t window, std::uint32_t w, std::uint32_t h,
                                                            std::uint32_t) override {
    std::lock_guard lock(mutex);
    ++starts;
    if (fail_start) return zavc::fail("не вышло");
    started_windows.push_back(window);
    return std::unique_ptr<CaptureSource>(new FakeSource(*this, w, h));
  }
  std::string name() const override { return "fake"; }
};

void FakeSource::configure(std::uint32_t w, std::uint32_t h, std::optional<zavc::mac_capture::SourceRect>) {
  std::lock_guard lock(backend.mutex);
  if (!backend.ignore_configure) width = w, height = h;
}

bool FakeSource::follows_damage() const {
  std::lock_guard lock(backend.mutex);
  return backend.damage;
}

CaptureSource::Taken FakeSource::take(std::chrono::steady_clock::time_point,
                                      const std::function<bool(std::uint32_t, std::uint32_t)>& accept,
                                      std::vector<std::uint8_t>& target, bool) {
  Taken t;
  if (!accept(width, height)) return t;
  std::uint8_t shade = 90;
  {
    std::lock_guard lock(backend.mutex);
    const bool one_change = backend.damage && backend.pictures > 0 && backend.changes > 0;
    if (backend.damage && backend.pictures > 0 && !backend.moving && !one_change) return t;
    ++backend.pictures;
    if (one_change) {
      --backend.changes;
      t.damage = backend.changed;
      shade = static_cast<std::uint8_t>(++backend.counter);
    }
    if (backend.copy_fails) {
      t.kind = Taken::CopyFailed;
      t.error = zavc::Error("кадр без данных");
      return t;
    }
    if (backend.moving) shade = static_cast<std::uint8_t>(++backend.counter);
  }
  target.assign(std::size_t{4} * width * height, shade);
  t.kind = Taken::Picture;
  t.width = width, t.height = height;
  return t;
}

// Counts what the capture thread asks of it; its pictures report the
// quantisers of `qps` in turn (the last one after that).
struct CountingEncoder {
  std::mutex mutex;
  std::vector<int> qps = {30};
  std::vector<bool> unchanged;  // per picture; none: each codes something
  int encodes = 0, repeats = 0, keys = 0;
  // Areas of each patch asked for; patches of more than `patch_limit`
  // pixels are refused.
  std::vector<std::vector<zavc::codec::PictureArea>> patches;
  std::uint64_t patch_limit = 0;

  EncoderMaker maker() {
    return [this](const zavc::codec::EncoderSettings&) -> zavc::Result<std::unique_ptr<StreamEncoder>> {
      struct Fake final : StreamEncoder {
        CountingEncoder& c;
        bool started = false, key = false;
        explicit Fake(CountingEncoder& counter) : c(counter) {}
        zavc::Result<zavc::codec::EncodedH264> encode(std::span<const std::uint8_t>, std::uint32_t,
                                                      std::uint32_t) override {
          std::lock_guard lock(c.mutex);
          const auto n = static_cast<std::size_t>(c.encodes++);
          zavc::codec::EncodedH264 out;
          out.key = !started || key;
          c.keys += out.key;
          started = true;
          key = false;
          out.data = {0, 0, 0, 1, static_cast<std::uint8_t>(out.key ? 0x65 : 0x41), 0x80};
          out.qp = c.qps[std::min(n, c.qps.size() - 1)];
          out.unchanged = n < c.unchanged.size() && c.unchanged[n];
          return out;
        }
        zavc::codec::EncodedH264 repeat() override {
          std::lock_guard lock(c.mutex);
          zavc::codec::EncodedH264 out;
          if (!started || key) return out;
          ++c.repeats;
          out.data = {0, 0, 0, 1, 0x01, 0x80};
          out.unchanged = true;
          return out;
        }
        zavc::codec::EncodedH264 patch(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t,
                                       std::span<const zavc::codec::PictureArea> areas) override {
          std::lock_guard lock(c.mutex);
          zavc::codec::EncodedH264 out;
          c.patches.emplace_back(areas.begin(), areas.end());
          std::uint64_t pixels = 0;
          for (const auto& a : areas) pixels += std::uint64_t{a.width} * a.height;
          if (!started || key || pixels > c.patch_limit) return out;
          out.data = {0, 0, 0, 1, 0x01, 0x81};
          out.qp = 0;
          return out;
        }
        void force_key_frame() override { key = true; }
        int best_qp() const override { return 12; }
      };
      return std::unique_ptr<StreamEncoder>(std::make_unique<Fake>(*this));
    };
  }
  int encoded() {
    std::lock_guard lock(mutex);
    return encodes;
  }
};

// The fake encoder's patch; a slice header never starts 0x81.
bool is_patch(const zavc::wire::EncodedFrame& f) { return f.data.size() > 5 && f.data[4] == 0x01 && f.data[5] == 0x81; }
bool is_repeat(const zavc::wire::EncodedFrame& f) { return f.data.size() > 4 && f.data[4] == 0x01 && !is_patch(f); }

class CaptureLoop : public ::testing::Test {
 protected:
  void start(FakeBackend& backend, const std::function<void(CaptureControl&)>& setup = {}, EncoderMaker encoder = {}) {
    CaptureEnv env;
    env.backend = &backend;
    env.make_encoder = std::move(encoder);
    env.clock = &clock;
    env.pacing = true;
    run.start(backend.monitors_now(), env, setup);
    session = run.session;
  }
  // A viewer that has said it takes H.264.
  void start_h264(FakeBackend& backend, EncoderMaker encoder) {
    start(
        backend,
        [](CaptureControl& c) {
          c.viewer_h264 = true;
          c.viewer_caps_received = true;
        },
        std::move(encoder));
  }
  std::optional<Received> next(bool ack = true) { return run.next(ack); }
  // A backend that lives as long as the fixture: the harness, declared after
  // it, joins the capture thread first. A backend local to the test body
  // would die while the thread still takes pictures from it.
  FakeBackend& make_backend(std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes) {
    backends_.push_back(std::make_unique<FakeBackend>(std::move(sizes)));
    return *backends_.back();
  }

  VirtualThreadClock clock{1ms};
  std::vector<std::unique_ptr<FakeBackend>> backends_;
  // An encoder whose refresh pictures keep getting better.
  CountingEncoder improving;
  CaptureHarness run;
  std::shared_ptr<CaptureControl> session;
};

TEST_F(CaptureLoop, StaticJpegScreenSendsOnePictureASecond) {
  FakeBackend& backend = make_backend({{640, 480}});
  start(backend);
  auto first = next();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->frame.h264);
  EXPECT_EQ(first->frame.width, 640);
  auto prev = first->at;
  for (int i = 0; i < 3; ++i) {
    auto f = next();
    ASSERT_TRUE(f);
    auto gap = f->at - prev;
    // About a second: the times are those of receipt, not of sending.
    EXPECT_GT(gap, 950ms);
    EXPECT_LT(gap, 1100ms);
    prev = f->at;
  }
}

TEST_F(CaptureLoop, StaticH264ScreenSendsEightRefreshPicturesThenOneASecond) {
  FakeBackend& backend = make_backend({{640, 480}});
  improving.qps = {40, 38, 36, 34, 32, 30, 28, 26, 24, 22, 20};
  start_h264(backend, improving.maker());
  auto first = next();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->frame.h264);
  EXPECT_TRUE(first->frame.key);
  auto prev = first->at;
  for (int i = 0; i < 8; ++i) {
    auto f = next();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->frame.key);
    EXPECT_LT(f->at - prev, 100ms) << i;
    prev = f->at;
  }
  auto later = next();
  ASSERT_TRUE(later);
  EXPECT_GT(later->at - prev, 900ms);

  // A key-frame request is answered by the next pass with an IDR picture.
  auto [key, after] = run.ask_key_frame();
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->frame.key);
  EXPECT_LT(after, 100ms);
  EXPECT_FALSE(session->key_frame_wanted.load());
}

// A still screen: once the refresh pictures stop, the picture a second
// repeats the last one and the encoder is not called; a key frame request
// or a change calls it again.
TEST_F(CaptureLoop, UnchangedScreenCallsNoEncoder) {
  for (const bool damage : {false, true}) {
    SCOPED_TRACE(damage ? "damage" : "ticking");
    CountingEncoder counter;
    counter.qps = {30, 20, 12};  // the second refresh reaches the finest: it stops
    FakeBackend& backend = make_backend({{640, 480}});
    backend.damage = damage;
    CaptureHarness h;
    CaptureEnv env;
    env.backend = &backend;
    env.clock = &clock;
    env.make_encoder = counter.maker();
    h.start(backend.monitors_now(), env, [](CaptureControl& c) {
      c.viewer_h264 = true;
      c.viewer_caps_received = true;
    });
    std::vector<Received> got;
    for (int i = 0; i < 6; ++i) {
      auto f = h.next();
      ASSERT_TRUE(f);
      got.push_back(std::move(*f));
    }
    EXPECT_TRUE(got[0].frame.key);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(is_repeat(got[i].frame)) << i;
    EXPECT_LT(got[2].at - got[0].at, 100ms);
    for (int i = 3; i < 6; ++i) {
      EXPECT_TRUE(is_repeat(got[i].frame)) << i;
      EXPECT_TRUE(got[i].frame.h264);
      EXPECT_FALSE(got[i].frame.key);
      EXPECT_EQ(got[i].frame.width, 640);
      EXPECT_GT(got[i].at - got[i - 1].at, 900ms) << i;
      EXPECT_LT(got[i].at - got[i - 1].at, 1100ms) << i;
    }
    EXPECT_EQ(counter.encoded(), 3);

    auto [key, after] = h.ask_key_frame();
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->frame.key);
    EXPECT_EQ(counter.encoded(), 4);
    auto again = h.next();
    ASSERT_TRUE(again);
    EXPECT_TRUE(is_repeat(again->frame));
    EXPECT_EQ(counter.encoded(), 4);

    {
      std::lock_guard lock(backend.mutex);
      backend.moving = true;
    }
    auto moved = h.next();
    ASSERT_TRUE(moved);
    EXPECT_FALSE(is_repeat(moved->frame));
    EXPECT_GE(counter.encoded(), 5);
    h.stop();
  }
}

// With OpenH264 the repeated picture of a still screen shows the viewer
// the picture it has, a second apart.
TEST_F(CaptureLoop, StillScreenIsRepeatedAsTheViewerShowsIt) {
  FakeBackend& backend = make_backend({{320, 240}});
  start(backend, [](CaptureControl& c) {
    c.viewer_h264 = true;
    c.viewer_caps_received = true;
  });
  zavc::viewer::FrameDecoder dec;
  std::optional<zavc::viewer::DecodedFrame> shown;
  int refreshes = -1, repeats = 0;
  auto prev = zavc::core::SteadyTime{};
  for (int i = 0; i < 14 && repeats < 2; ++i) {
    auto f = next();
    ASSERT_TRUE(f);
    const bool repeat = is_repeat(f->frame);
    if (repeat) {
      EXPECT_GT(f->at - prev, 900ms);
      ++repeats;
    } else {
      EXPECT_EQ(repeats, 0);
      ++refreshes;
    }
    prev = f->at;
    auto pic = zavc::viewer::decode_frame(dec, {f->frame.data, true, f->frame.key});
    ASSERT_TRUE(pic) << pic.error().full();
    ASSERT_TRUE(pic->has_value());
    if (repeat) {
      EXPECT_TRUE((*pic)->rgb32 == shown->rgb32);
    }
    shown = std::move(**pic);
  }
  EXPECT_EQ(repeats, 2);
  EXPECT_LE(refreshes, 8);
}

// Refresh pictures after a change go on while they make the picture
// better, eight at most: a refresh no finer than the one before still
// improves it (the rate control takes a few pictures to go finer). A picture
// still short of the finest after them goes on improving with the
// keep-alive until two in a row come out no finer; then the keep-alive
// repeats it.
TEST_F(CaptureLoop, RefreshPicturesStopWhenTheyNoLongerImprove) {
  struct Case {
    const char* what;
    std::vector<int> qps;
    std::vector<bool> unchanged;
    int encodes;  // the change, its refreshes and keep-alives, before the first repeat
  };
  const std::vector<int> burst = {40, 38, 36, 34, 32, 30, 28, 26, 24};  // the change and 8 refreshes
  auto then = [&](std::vector<int> more) {
    auto v = burst;
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  const std::vector<Case> cases = {
      {"finer each time, the finest by keep-alive", then({22, 12}), {}, 11},
      {"keep-alives until two come out no finer", then({20, 18, 19, 17, 17}), {}, 15},
      {"a keep-alive that codes nothing",
       then({22}),
       {false, false, false, false, false, false, false, false, false, true},
       10},
      {"unknown quantiser", {-1}, {}, 9},
      {"the finest reached", {30, 20, 12}, {}, 3},
      {"the change at the finest", {12}, {}, 1},
      {"refreshes at one quantiser", {30}, {}, 10},
      {"no finer for a while, then the finest", {30, 30, 27, 12}, {}, 4},
      {"a refresh that coded nothing", {30, 25}, {false, true}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingEncoder counter;
    counter.qps = c.qps;
    counter.unchanged = c.unchanged;
    FakeBackend& backend = make_backend({{320, 240}});
    CaptureHarness h;
    CaptureEnv env;
    env.backend = &backend;
    env.clock = &clock;
    env.make_encoder = counter.maker();
    h.start(backend.monitors_now(), env, [](CaptureControl& cc) {
      cc.viewer_h264 = true;
      cc.viewer_caps_received = true;
    });
    int coded = 0;
    for (int i = 0; i < 20; ++i) {
      auto f = h.next();
      ASSERT_TRUE(f);
      if (is_repeat(f->frame)) break;
      ++coded;
    }
    EXPECT_EQ(coded, c.encodes);
    EXPECT_EQ(counter.encoded(), c.encodes);
    h.stop();
  }
}

TEST_F(CaptureLoop, FirstH264PictureOfALargeDisplayFitsTheEncoderThen1080p) {
  FakeBackend& backend = make_backend({{5120, 2880}});
  backend.moving = true;
  start(backend, [](CaptureControl& c) {
    c.quality = 2;
    c.viewer_h264 = true;
    c.viewer_caps_received = true;
  });
  // 4K pictures under the sanitizers take seconds each on a small, busy machine.
  auto f = run.next(true, 90s);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->frame.h264);
  EXPECT_EQ(f->frame.width, 3840);
  EXPECT_EQ(f->frame.height, 2160);
  auto second = run.next(true, 90s);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->frame.width, 1920);
  EXPECT_EQ(second->frame.height, 1080);
  EXPECT_TRUE(second->frame.key);  // a new encoder for the new size
}

TEST_F(CaptureLoop, TwentyFirstFailedStartEndsTheThreadAndTheFailureIsSaidOnce) {
  std::string log;
  zavc::log::install_for_tests(*zavc::log::Filter::parse("warn"), false, &log);
  FakeBackend& backend = make_backend({{640, 480}});
  backend.fail_start = true;
  start(backend);
  EXPECT_FALSE(next());  // the sender is dropped: the picture stream ends
  run.stop();
  zavc::log::uninstall_for_tests();
  EXPECT_TRUE(run.ended.load());
  EXPECT_EQ(backend.starts, 21);
  // Once to the log and once to the viewer, not once per retry.
  std::size_t said = 0;
  for (auto at = log.find("захват экрана недоступен"); at != std::string::npos;
       at = log.find("захват экрана недоступен", at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 1u) << log;
  EXPECT_TRUE(session->capture_failing.load());
  EXPECT_EQ(session->share_caption(), "Экран не захватывается: не вышло");
  // When it gives up the share pauses, and both sides are told once more:
  // the viewer by the share state, the panel through the hook.
  EXPECT_TRUE(session->paused.load());
  EXPECT_EQ(run.share_states.load(), 2);
  EXPECT_GE(run.hooks.load(), 2);
}

TEST_F(CaptureLoop, NothingWhileNotShowingThenPicturesAgain) {
  FakeBackend& backend = make_backend({{640, 480}});
  start(backend, [](CaptureControl& c) { c.sharing = false; });
  // The thread may start late on a busy machine: wait for its pause first.
  ASSERT_TRUE(zavc::test::wait_until([&] { return run.hooks.load() >= 1; }));
  clock.advance(2s);
  EXPECT_TRUE(run.quiet_for(50ms));
  int hooks_paused = run.hooks.load();
  EXPECT_EQ(hooks_paused, 1);  // paused once, however long
  session->sharing = true;
  ASSERT_TRUE(next());
  EXPECT_EQ(run.hooks.load(), hooks_paused + 1);
}

TEST_F(CaptureLoop, UnacknowledgedPicturesHoldTheThreadBackUntil3s) {
  FakeBackend& backend = make_backend({{320, 240}});
  backend.moving = true;
  start(backend, [](CaptureControl& c) { c.viewer_caps_received = true; });
  std::vector<Received> got;
  for (int i = 0; i < 5; ++i) {
    auto f = next(false);
    ASSERT_TRUE(f);
    got.push_back(std::move(*f));
  }
  // The window of 3 lets three through; the fourth passes only once the
  // oldest is 3 s old (times are those of receipt: the third may be taken late).
  EXPECT_GT(got[3].at - got[0].at, 2900ms);
  EXPECT_LT(got[3].at - got[0].at, 3500ms);
}

TEST_F(CaptureLoop, WithoutPacingUnacknowledgedPicturesFlow) {
  FakeBackend& backend = make_backend({{320, 240}});
  backend.moving = true;
  CaptureEnv env;
  env.backend = &backend;
  env.clock = &clock;
  env.pacing = false;  // what ZAVC_NO_PACING asks for
  run.start(backend.monitors_now(), env, [](CaptureControl& c) { c.viewer_caps_received = true; });
  session = run.session;
  auto start = clock.now();
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(next(false));
  EXPECT_LT(clock.now() - start, 1s);
}

TEST_F(CaptureLoop, SharedWindowFollowedAcrossMonitorsHiddenAndClosed) {
  FakeBackend& backend = make_backend({{1920, 1080}, {1280, 1024}});
  backend.window = zavc::macos::WindowVisible{100, 100, 400, 300};
  start(backend, [](CaptureControl& c) { set_session_share_source(c, {ShareSource::Window{42, "Окно"}}); });
  auto f = run.next_of_width(400);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->frame.height, 300);
  ASSERT_TRUE(session->shared_area());
  EXPECT_EQ(session->shared_area()->x, 100);

  // Dragged onto the second monitor: the monitor changes and is announced.
  int infos = run.session_infos.load();
  {
    std::lock_guard lock(backend.mutex);
    backend.window = zavc::macos::WindowVisible{2000, 50, 400, 300};
  }
  do {
    f = next();
    ASSERT_TRUE(f);
  } while (session->monitor.load() != 1);
  EXPECT_GT(run.session_infos.load(), infos);
  next();
  {
    // The window's own picture all along: no stream of a monitor.
    std::lock_guard lock(backend.mutex);
    EXPECT_TRUE(backend.started_monitors.empty());
    EXPECT_EQ(backend.started_windows, std::vector<std::uint64_t>{42});
  }
  EXPECT_EQ(session->shared_area()->x, 2000);

  // Minimised: a caption, no area, no pictures.
  {
    std::lock_guard lock(backend.mutex);
    backend.window = zavc::macos::WindowHidden{};
  }
  for (int i = 0; i < 200 && session->share_caption().empty(); ++i) run.quiet_for(5ms);
  EXPECT_EQ(session->share_caption(), "Окно свёрнуто — покажется, когда его развернут");
  EXPECT_FALSE(session->shared_area());

  // Closed: the share pauses.
  {
    std::lock_guard lock(backend.mutex);
    backend.window = zavc::macos::WindowClosed{};
  }
  for (int i = 0; i < 500 && !session->paused.load(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(session->paused.load());
  EXPECT_EQ(session->window_id.load(), 0u);
  EXPECT_EQ(session->share_caption(), "Окно закрыли — показ на паузе");

  // Shown again: the window's last monitor, and the note goes on both
  // sides (the viewer's share state, the panel through the hook).
  const int states = run.share_states.load(), hooks = run.hooks.load();
  session->paused = false;
  ASSERT_TRUE(run.next_of_width(1280));
  EXPECT_EQ(session->share_caption(), "");
  EXPECT_GT(run.share_states.load(), states);
  EXPECT_GT(run.hooks.load(), hooks);
  {
    std::lock_guard lock(backend.mutex);
    EXPECT_EQ(backend.started_monitors, std::vector<std::size_t>{1});
  }
}

// The desktop's monitors change under a running session: its list follows,
// a monitor share stays on its monitor wherever that went in the list and
// moves to the main one once it is gone, on a stream started afresh; each
// change is told to the viewer and to the frames and panel.
TEST_F(CaptureLoop, MonitorsThatChangeAreFollowed) {
  FakeBackend& backend = make_backend({{1920, 1080}, {1280, 1024}});
  start(backend, [](CaptureControl& c) { c.monitor = 1; });
  ASSERT_TRUE(run.next_of_width(1280));
  auto change = [&](const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes, std::uint32_t first_id) {
    std::lock_guard lock(backend.mutex);
    backend.set_displays(sizes, first_id);
    ++backend.display_change_count;
  };
  auto wait_for = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) run.quiet_for(1ms);
    return done();
  };

  // A monitor comes before the two (ids 0, 1, 2): the one shown is now the third.
  int infos = run.session_infos.load(), hooks = run.hooks.load();
  change({{800, 600}, {1920, 1080}, {1280, 1024}}, 0);
  ASSERT_TRUE(wait_for([&] { return session->monitors().size() == 3; }));
  EXPECT_EQ(session->monitor.load(), 2);
  EXPECT_EQ(session->monitors()[0].width, 800u);
  EXPECT_GT(run.session_infos.load(), infos);
  EXPECT_GT(run.hooks.load(), hooks);
  ASSERT_TRUE(run.next_of_width(1280));

  // The shown one is unplugged and the main one grows: the main one is shown.
  change({{1600, 900}, {800, 600}}, 0);
  ASSERT_TRUE(wait_for([&] { return session->monitors().size() == 2; }));
  EXPECT_EQ(session->monitor.load(), 0);
  ASSERT_TRUE(run.next_of_width(1600));
  {
    std::lock_guard lock(backend.mutex);
    EXPECT_EQ(backend.started_monitors, (std::vector<std::size_t>{1, 2, 0}));
  }

  // A count that grows with the same monitors changes nothing.
  infos = run.session_infos.load();
  {
    std::lock_guard lock(backend.mutex);
    ++backend.display_change_count;
  }
  ASSERT_TRUE(next());
  ASSERT_TRUE(next());
  EXPECT_EQ(run.session_infos.load(), infos);
  std::lock_guard lock(backend.mutex);
  EXPECT_EQ(backend.started_monitors.size(), 3u);
}

TEST_F(CaptureLoop, FailedCopiesAreSaidOnceAndOversizedPicturesNeverSent) {
  std::string log;
  zavc::log::install_for_tests(*zavc::log::Filter::parse("warn"), false, &log);
  {
    FakeBackend& backend = make_backend({{320, 240}});
    backend.copy_fails = true;
    start(backend);
    for (int i = 0; i < 3; ++i) {
      auto f = next();
      ASSERT_TRUE(f);
      auto black = zavc::wire::decode_jpeg(f->frame.data);
      ASSERT_TRUE(black);
      EXPECT_EQ(black->rgb[0], 0);
    }
    run.stop();
  }
  {
    // A source that ignores its configuration: pictures of 40000 × 100.
    FakeBackend& backend = make_backend({{40000, 100}});
    backend.ignore_configure = true;
    CaptureHarness other;
    CaptureEnv env;
    env.backend = &backend;
    env.clock = &clock;
    other.start(backend.monitors_now(), env);
    auto until = clock.now() + 3s;
    while (clock.now() < until) {
      if (auto f = other.next(true, 20ms)) {
        EXPECT_LT(f->frame.width, 0x8000);
      }
    }
    other.stop();
  }
  zavc::log::uninstall_for_tests();
  auto count = [&](std::string_view what) {
    std::size_t n = 0;
    for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("захват кадра"), 1u);
  EXPECT_EQ(count("кадр слишком большой: 40000×100"), 1u);
}

// A source that follows damage: a still screen is never grabbed again, yet
// the still-screen rules hold; while it changes, each grab starts as soon as
// the picture before is sent, held back only to the frame interval.
TEST_F(CaptureLoop, DamageSourceIsNotGrabbedWhileStillAndGrabbedAtOnceWhileChanging) {
  FakeBackend& backend = make_backend({{640, 480}});
  backend.damage = true;
  improving.qps = {40, 38, 36, 34, 32, 30, 28, 26, 24, 22, 20};
  start_h264(backend, improving.maker());
  auto first = next();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->frame.key);
  auto prev = first->at;
  for (int i = 0; i < 8; ++i) {
    auto f = next();
    ASSERT_TRUE(f);
    EXPECT_LT(f->at - prev, 100ms) << i;
    prev = f->at;
  }
  auto later = next();
  ASSERT_TRUE(later);
  EXPECT_GT(later->at - prev, 900ms);
  {
    std::lock_guard lock(backend.mutex);
    EXPECT_EQ(backend.pictures, 1);  // the first picture only
  }

  // Changing all the time (every take finds a change): a picture every
  // grab gap of the 60 per second the preset gives, not every interval.
  auto interval = std::chrono::duration_cast<zavc::core::Duration>(std::chrono::nanoseconds(1'000'000'000 / 60));
  auto gap = std::chrono::duration_cast<zavc::core::Duration>(zavc::mac_capture::min_grab_gap(interval));
  {
    std::lock_guard lock(backend.mutex);
    backend.moving = true;
  }
  std::vector<Received> got;
  for (int i = 0; i < 6; ++i) {
    auto f = next();
    ASSERT_TRUE(f);
    got.push_back(std::move(*f));
  }
  for (std::size_t i = 2; i < got.size(); ++i) {
    EXPECT_GE(got[i].at - got[i - 1].at, gap) << i;
    EXPECT_LT(got[i].at - got[i - 1].at, interval) << i;
  }
}

// Once the viewer's picture is as good as the encoder makes it, a small
// change the source placed goes out at once as a patch of everything that
// changed since the last encoded picture, with no encoder call and no
// refresh after it (it is exact); what cannot be patched (a change not placed, too much
// of the screen) is encoded, and later patches count from that picture.
TEST_F(CaptureLoop, SmallChangesOfASettledScreenArePatchedWithoutTheEncoder) {
  using zavc::codec::PictureArea;
  FakeBackend& backend = make_backend({{640, 480}});
  backend.damage = true;
  improving.qps = {12};  // the finest at once: settled
  improving.patch_limit = 100 * 100;
  start_h264(backend, improving.maker());
  auto first = next();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->frame.key);
  auto keep_alive = next();
  ASSERT_TRUE(keep_alive);
  EXPECT_TRUE(is_repeat(keep_alive->frame));

  auto change = [&](std::vector<PictureArea> areas) {
    std::lock_guard lock(backend.mutex);
    backend.changed = std::move(areas);
    backend.changes = 1;
  };
  auto patches = [&] {
    std::lock_guard lock(improving.mutex);
    return improving.patches;
  };
  const PictureArea a{100, 100, 64, 64}, b{400, 40, 20, 20}, c{10, 400, 30, 30};
  struct Step {
    std::vector<PictureArea> changed;
    bool patched;
    std::vector<PictureArea> asked;  // of the patch asked for; empty: none asked
  };
  const Step steps[] = {
      {{a}, true, {a}},
      {{b}, true, {a, b}},                                 // everything since the last encoded picture
      {{}, false, {}},                                     // a change not placed: encoded
      {{c}, true, {c}},                                    // counted from that picture
      {{{0, 0, 200, 200}}, false, {c, {0, 0, 200, 200}}},  // too large: encoded
      {{a}, true, {a}},
  };
  int encodes = improving.encoded();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const auto asked_before = patches().size();
    const auto since = clock.now();
    change(steps[i].changed);
    auto f = next();
    ASSERT_TRUE(f);
    EXPECT_LT(f->at - since, 100ms);
    EXPECT_EQ(is_patch(f->frame), steps[i].patched);
    EXPECT_FALSE(f->frame.key);
    if (!steps[i].patched) ++encodes;
    EXPECT_EQ(improving.encoded(), encodes);
    const auto asked = patches();
    if (steps[i].asked.empty()) {
      EXPECT_EQ(asked.size(), asked_before);
    } else {
      ASSERT_EQ(asked.size(), asked_before + 1);
      EXPECT_EQ(asked.back(), steps[i].asked);
    }
    // Nothing to refresh after either: the next picture is the keep-alive.
    auto later = next();
    ASSERT_TRUE(later);
    EXPECT_GT(later->at - f->at, 900ms);
    EXPECT_TRUE(is_repeat(later->frame));
    EXPECT_EQ(improving.encoded(), encodes);
  }
}

// A change placed while the refreshes of the last encoded picture are still
// under way goes out at once as a patch, and the refreshes start over, as
// after any change.
TEST_F(CaptureLoop, AChangeDuringTheRefreshesIsPatchedAndTheRefreshesGoOn) {
  FakeBackend& backend = make_backend({{640, 480}});
  backend.damage = true;
  backend.changes = 1;
  backend.changed = {{100, 100, 64, 64}};
  improving.qps = {30, 20, 12};
  improving.patch_limit = 100 * 100;
  start_h264(backend, improving.maker());
  std::vector<Received> got;
  for (int i = 0; i < 5; ++i) {
    auto f = next();
    ASSERT_TRUE(f);
    got.push_back(std::move(*f));
  }
  EXPECT_TRUE(got[0].frame.key);
  EXPECT_TRUE(is_patch(got[1].frame));
  EXPECT_FALSE(is_patch(got[2].frame) || is_repeat(got[2].frame));  // the refreshes, down to the finest
  EXPECT_FALSE(is_patch(got[3].frame) || is_repeat(got[3].frame));
  EXPECT_TRUE(is_repeat(got[4].frame));
  EXPECT_GT(got[4].at - got[3].at, 900ms);
  EXPECT_EQ(improving.encoded(), 3);
}

TEST(SpawnCapture, StartsOnceAndOnlyWithASender) {
  zavc::core::ThreadGroup threads;
  auto session = std::make_shared<CaptureControl>();
  EXPECT_TRUE(spawn_capture(threads, session, {}));
  EXPECT_TRUE(session->capture_running.load());
  auto [tx, rx] = make_frame_channel();
  session->put_frame_sender(std::move(tx));
  // Already marked running: the sender stays where it is.
  EXPECT_TRUE(spawn_capture(threads, session, {}));
  EXPECT_TRUE(session->take_frame_sender());
  EXPECT_EQ(threads.size(), 0u);
}

// The owner ends the thread while the session loop still holds the frame
// channel and takes nothing: the thread, blocked on the full channel or
// asleep, stops at once and is joined.
TEST(SpawnCapture, TheOwnerStopsAndJoinsTheThread) {
  FakeBackend backend({{640, 480}});
  backend.moving = true;
  auto session = std::make_shared<CaptureControl>(backend.monitors_now());
  session->sharing = true;
  auto [tx, rx] = make_frame_channel();
  session->put_frame_sender(std::move(tx));
  std::optional<zavc::core::ThreadGroup> threads(std::in_place);
  CaptureEnv env;
  env.backend = &backend;
  env.pacing = false;
  ASSERT_TRUE(spawn_capture(*threads, session, {}, env));
  EXPECT_EQ(threads->size(), 1u);
  ASSERT_TRUE(zavc::test::wait_until([&] { return rx.size() == 1; }));
  std::this_thread::sleep_for(100ms);  // blocked on the full channel by now
  const auto t0 = std::chrono::steady_clock::now();
  threads.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_EQ(rx.size(), 1u);
}

}  // namespace
