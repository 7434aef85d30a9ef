// Capture of a 1920×1080 display: a whole picture asked for (the grab on the
// stream's thread, XShm and cursor, and the copy into the RGBA picture), and
// the copy alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "zavc/platform/capture.hpp"

using namespace zavc::mac_capture;
using namespace std::chrono_literals;

namespace {

std::optional<CaptureStream> full_speed_stream(benchmark::State& state) {
  auto content = shareable_content();
  if (!content || (*content)->displays.empty()) {
    state.SkipWithError("no X display");
    return std::nullopt;
  }
  const auto& d = (*content)->displays.front();
  // A rate far above what a grab allows: the thread grabs back to back.
  auto s = start_stream(**content, d, d.width, d.height, 100000);
  if (!s) {
    state.SkipWithError(s.error().full().c_str());
    return std::nullopt;
  }
  return std::move(*s);
}

// A whole picture on request, back to back: a picture that cannot be
// written in parts is grabbed whether or not the screen changed.
void BM_Grab(benchmark::State& state) {
  auto s = full_speed_stream(state);
  if (!s) return;
  std::vector<std::uint8_t> picture;
  for (auto _ : state) {
    auto r = s->take_into(picture, false, FrameSlot::Clock::now() + 2s);
    if (!r || !*r) state.SkipWithError("no picture");
  }
}
BENCHMARK(BM_Grab)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyPixelBuffer(benchmark::State& state) {
  std::vector<std::uint8_t> src(std::size_t{1920} * 1080 * 4, 0x5A);
  PixelBuffer pb;
  pb.width = 1920, pb.height = 1080, pb.bytes_per_row = 1920 * 4, pb.data = src.data();
  std::vector<std::uint8_t> dst;
  for (auto _ : state) {
    benchmark::DoNotOptimize(copy_pixel_buffer(pb, dst));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyPixelBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
