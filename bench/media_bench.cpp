// Per-stage times of the screen pipeline at 1920×1080. Run on one core:
//   taskset -c 0 ./bench_media
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pictures.hpp"  // the codec tests' screen-like pictures
#include "zavc/codec/frame_decoder.hpp"
#include "zavc/codec/h264.hpp"
#include "zavc/codec/scale.hpp"
#include "zavc/codec/yuv.hpp"
#include "zavc/wire/jpeg.hpp"

namespace {

constexpr std::uint32_t k_w = 1920, k_h = 1080;

using zavc::codec::testpics::screen;

const std::vector<std::uint8_t>& frame(std::uint32_t shift) {
  static std::vector<std::vector<std::uint8_t>> cache;
  if (cache.empty())
    for (std::uint32_t i = 0; i < 16; ++i) cache.push_back(screen(k_w, k_h, i));
  return cache[shift % cache.size()];
}

zavc::codec::EncoderSettings settings() { return {6'000'000, 60, 40}; }

void BM_Scale4kTo1080p(benchmark::State& st) {
  const auto src = screen(3840, 2160, 0);
  const auto bands = static_cast<std::size_t>(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(zavc::codec::scale::resize_bands(src, 3840, 2160, k_w, k_h, bands));
}
BENCHMARK(BM_Scale4kTo1080p)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Scale1080pTo720p(benchmark::State& st) {
  const auto& src = frame(0);
  const auto bands = static_cast<std::size_t>(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(zavc::codec::scale::resize_bands(src, k_w, k_h, 1280, 720, bands));
}
BENCHMARK(BM_Scale1080pTo720p)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RgbaToI420(benchmark::State& st) {
  const auto& src = frame(0);
  std::vector<std::uint8_t> out(std::size_t{k_w} * k_h * 3 / 2);
  for (auto _ : st) {
    zavc::codec::rgba_to_i420(src.data(), k_w, k_h, out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RgbaToI420)->Unit(benchmark::kMillisecond);

void BM_I420ToRgb(benchmark::State& st) {
  std::vector<std::uint8_t> i420(std::size_t{k_w} * k_h * 3 / 2);
  zavc::codec::rgba_to_i420(frame(0).data(), k_w, k_h, i420.data());
  const zavc::codec::I420View v{i420.data(), i420.data() + k_w * k_h, i420.data() + k_w * k_h * 5 / 4,
                                k_w, k_w / 2, k_w, k_h};
  for (auto _ : st) benchmark::DoNotOptimize(zavc::codec::i420_to_rgb(v));
}
BENCHMARK(BM_I420ToRgb)->Unit(benchmark::kMillisecond);

// The static desktop with one 800×500 area taken from a moved picture: a
// page scrolling in one window while the rest of the screen stays.
const std::vector<std::uint8_t>& partial(std::uint32_t shift) {
  static std::vector<std::vector<std::uint8_t>> cache;
  if (cache.empty())
    for (std::uint32_t i = 0; i < 16; ++i) {
      auto px = frame(0);
      const auto& moved = frame(i);
      for (std::uint32_t y = 250; y < 750; ++y) {
        const std::size_t at = (std::size_t{y} * k_w + 1000) * 4;
        std::copy_n(moved.begin() + static_cast<long>(at), 800 * 4, px.begin() + static_cast<long>(at));
      }
      cache.push_back(std::move(px));
    }
  return cache[shift % cache.size()];
}

enum class Motion { Still, Window, Everything };

// Encode per picture, conversion included; the counter is the sustained rate.
void encode_bench(benchmark::State& st, Motion motion) {
  (void)partial(0);  // builds the pictures outside the timing
  auto enc = zavc::codec::H264Encoder::create(settings());
  (void)enc->encode(frame(0), k_w, k_h);  // the key frame is not steady state
  std::uint32_t i = 1;
  std::size_t bytes = 0;
  for (auto _ : st) {
    const auto& pic = motion == Motion::Still ? frame(0) : motion == Motion::Window ? partial(i++) : frame(i++);
    auto out = enc->encode(pic, k_w, k_h);
    bytes += out->data.size();
  }
  st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(st.iterations());
}
void BM_H264EncodeStatic(benchmark::State& st) { encode_bench(st, Motion::Still); }
void BM_H264EncodeScrollingWindow(benchmark::State& st) { encode_bench(st, Motion::Window); }
void BM_H264EncodeMoving(benchmark::State& st) { encode_bench(st, Motion::Everything); }
BENCHMARK(BM_H264EncodeStatic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_H264EncodeScrollingWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_H264EncodeMoving)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_H264EncodeKeyFrame(benchmark::State& st) {
  auto enc = zavc::codec::H264Encoder::create(settings());
  for (auto _ : st) {
    enc->force_key_frame();
    benchmark::DoNotOptimize(enc->encode(frame(0), k_w, k_h));
  }
}
BENCHMARK(BM_H264EncodeKeyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decode per frame, RGB conversion included, over a moving stream.
void BM_H264Decode(benchmark::State& st) {
  auto enc = zavc::codec::H264Encoder::create(settings());
  std::vector<zavc::codec::EncodedH264> stream;
  // Frames the rate control skipped carry nothing to decode: leave them out.
  for (std::uint32_t i = 0; stream.size() < 30; ++i) {
    auto e = *enc->encode(frame(i), k_w, k_h);
    if (!e.data.empty()) stream.push_back(std::move(e));
  }
  zavc::viewer::FrameDecoder dec;
  std::size_t i = 0;
  std::size_t pictures = 0;
  for (auto _ : st) {
    if (i == stream.size()) {
      // Start the stream over on a fresh decoder; only the frames are timed.
      st.PauseTiming();
      dec = zavc::viewer::FrameDecoder();
      i = 0;
      st.ResumeTiming();
    }
    const auto& f = stream[i++];
    auto r = zavc::viewer::decode_frame(dec, {f.data, true, f.key});
    pictures += r && *r;
  }
  st.counters["pictures"] = static_cast<double>(pictures) / static_cast<double>(st.iterations());
}
BENCHMARK(BM_H264Decode)->Unit(benchmark::kMillisecond)->UseRealTime();


void BM_JpegEncode(benchmark::State& st) {
  const auto q = static_cast<std::uint8_t>(st.range(0));
  std::size_t bytes = 0;
  for (auto _ : st) bytes = zavc::wire::encode_jpeg(frame(0), k_w, k_h, q)->size();
  st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JpegEncode)->Arg(50)->Arg(65)->Arg(80)->Unit(benchmark::kMillisecond);

void BM_JpegDecode(benchmark::State& st) {
  const auto jpeg = *zavc::wire::encode_jpeg(frame(0), k_w, k_h, static_cast<std::uint8_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(zavc::wire::decode_jpeg(jpeg));
}
BENCHMARK(BM_JpegDecode)->Arg(50)->Arg(65)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
