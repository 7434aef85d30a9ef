// The host's picture pipeline on a 1920×1080 X display (scripts/test-env.sh
// gives one): per picture capture → scale → encode, and the capture thread
// as a session runs it: time to the first frame, sustained rate and bit rate
// for a still and a moving screen.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/capture.hpp"
#include "host/capture_plan.hpp"
#include "zavc/codec/h264.hpp"
#include "zavc/codec/scale.hpp"
#include "zavc/platform/capture.hpp"
#include "zavc/platform/displays.hpp"
#include "zavc/wire/jpeg.hpp"

using namespace zavc;
using namespace zavc::host;
using namespace std::chrono_literals;

namespace {

// Moving content: stripes of a 1600×900 window that shift and change colour
// every 10 ms, like a scrolling page.
class MovingPattern {
 public:
  MovingPattern() {
    XInitThreads();
    d_ = XOpenDisplay(nullptr);
    if (d_ == nullptr) return;
    win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 160, 90, 1600, 900, 0, 0, 0xFFFFFF);
    XMapRaised(d_, win_);
    gc_ = XCreateGC(d_, win_, 0, nullptr);
    XSync(d_, False);
    thread_ = std::thread([this] {
      for (int t = 0; !stop_; ++t) {
        for (int i = 0; i < 30; ++i) {
          XSetForeground(d_, gc_, static_cast<unsigned long>((i * 0x0F1F2F + t * 0x030507) & 0xFFFFFF));
          XFillRectangle(d_, win_, gc_, 0, (i * 30 + t * 4) % 900, 1600, 30);
        }
        XSync(d_, False);
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  ~MovingPattern() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_ == nullptr) return;
    XFreeGC(d_, gc_);
    XDestroyWindow(d_, win_);
    XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

 private:
  Display* d_ = nullptr;
  Window win_ = 0;
  GC gc_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::optional<mac_capture::CaptureStream> display_stream(benchmark::State& state) {
  auto content = mac_capture::shareable_content();
  if (!content || (*content)->displays.empty()) {
    state.SkipWithError("no X display");
    return std::nullopt;
  }
  const auto& d = (*content)->displays.front();
  auto s = mac_capture::start_stream(**content, d, d.width, d.height, 60);
  if (!s) {
    state.SkipWithError(s.error().full().c_str());
    return std::nullopt;
  }
  return std::move(*s);
}

// One picture through the pipeline per iteration: the next changed picture
// grabbed and copied out of the stream, scaled to the preset's size and
// encoded, timed from the start of its grab. Args: H.264, preset.
void BM_PipelinePerPicture(benchmark::State& state) {
  bool h264 = state.range(0) != 0;
  auto preset = static_cast<std::uint8_t>(state.range(1));
  MovingPattern pattern;
  auto stream = display_stream(state);
  if (!stream) return;
  auto out = output_size(1920, 1080, largest_picture(preset, 0, h264, h264));
  const QualityPreset& p = quality_preset(preset);
  std::optional<codec::H264Encoder> encoder;
  if (h264) {
    encoder.emplace(*codec::H264Encoder::create({h264_bitrate(out.width, out.height, 60, p), 60.0f, p.max_qp}));
  }
  std::uint64_t bytes = 0;
  std::vector<std::uint8_t> picture;
  for (auto _ : state) {
    auto got = stream->take_into(picture, !picture.empty(), std::chrono::steady_clock::now() + 1s);
    const auto begin = stream->grab_started;
    const std::uint32_t w = stream->width, h = stream->height;
    if (!got || !*got) {
      state.SkipWithError("no picture");
      return;
    }
    std::vector<std::uint8_t> scaled;
    std::span<const std::uint8_t> pixels = picture;
    if (out.width != w || out.height != h) {
      scaled = *codec::scale::resize(picture, w, h, out.width, out.height);
      pixels = scaled;
    }
    if (h264) {
      auto e = encoder->encode(pixels, out.width, out.height);
      bytes += e ? e->data.size() : 0;
    } else {
      auto j = wire::encode_jpeg(pixels, static_cast<std::uint16_t>(out.width), static_cast<std::uint16_t>(out.height),
                                 p.jpeg_quality);
      bytes += j ? j->size() : 0;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  state.counters["bytes_per_picture"] = benchmark::Counter(static_cast<double>(bytes) / state.iterations());
  state.SetLabel(std::string(h264 ? "H.264 " : "JPEG ") + std::to_string(out.width) + "x" + std::to_string(out.height));
}
BENCHMARK(BM_PipelinePerPicture)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);

struct Session {
  std::shared_ptr<CaptureControl> control;
  std::optional<FrameReceiver> frames;
  std::thread thread;

  explicit Session(bool h264) {
    auto monitors = macos::monitor_choices();
    control = std::make_shared<CaptureControl>(monitors ? *monitors : std::vector<Monitor>{});
    control->sharing = true;
    control->viewer_h264 = h264;
    control->viewer_caps_received = h264;
    auto [tx, rx] = make_frame_channel();
    frames.emplace(std::move(rx));
    CaptureEnv env;
    env.pacing = true;
    thread =
        std::thread([c = control, tx = std::move(tx), env]() mutable { capture_loop(c, std::move(tx), {}, {}, env); });
  }
  ~Session() {
    frames.reset();
    thread.join();
  }
  // The next frame, acknowledged at once like a viewer on a fast link.
  std::optional<wire::EncodedFrame> next(std::chrono::milliseconds limit) {
    wire::EncodedFrame f;
    if (frames->recv_until(std::chrono::steady_clock::now() + limit, f) != core::RecvStatus::Received) {
      return std::nullopt;
    }
    control->ack_frames(control->frames_acked.load() + 1);
    return f;
  }
};

// From the start of the capture thread to its first encoded frame. Arg: H.264.
void BM_TimeToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Session s(state.range(0) != 0);
    auto f = s.next(10s);
    auto took = std::chrono::steady_clock::now() - start;
    if (!f) {
      state.SkipWithError("no frame");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
}
BENCHMARK(BM_TimeToFirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Three seconds of a session after its first second. Args: H.264, moving.
void BM_Sustained(benchmark::State& state) {
  bool h264 = state.range(0) != 0, moving = state.range(1) != 0;
  std::optional<MovingPattern> pattern;
  if (moving) pattern.emplace();
  for (auto _ : state) {
    Session s(h264);
    auto warm_until = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < warm_until) s.next(2s);
    std::uint64_t frames = 0, bytes = 0;
    auto start = std::chrono::steady_clock::now();
    auto end = start + 3s;
    while (std::chrono::steady_clock::now() < end) {
      if (auto f = s.next(1500ms)) {
        ++frames;
        bytes += f->data.size();
      }
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["fps"] = frames / secs;
    state.counters["kbit_s"] = bytes * 8 / secs / 1000;
  }
}
BENCHMARK(BM_Sustained)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
