// Per-stage times of the screen pipeline at 1920×1080. Run the single-thread
// stages on one core and the sliced encoder and the banded stages on four:
//   taskset -c 0 ./bench_media --benchmark_filter='Decode|I420|Rgb|Scale'
//   taskset -c 0-3 ./bench_media --benchmark_filter='Encode|Bands|/4'
// The decoders use the cores they may run on: on one core a stream of four
// slices decodes on one thread.
#include <benchmark/benchmark.h>
#include <wels/codec_api.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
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

// slices 0: what the machine gives (one per core, at most 4).
zavc::codec::EncoderSettings settings(std::uint32_t slices = 0) { return {6'000'000, 60, 40, slices}; }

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

// The encoder's conversion, in bands of rows on up to `arg` threads.
void BM_RgbaToI420Bands(benchmark::State& st) {
  const auto& src = frame(0);
  std::vector<std::uint8_t> out(std::size_t{k_w} * k_h * 3 / 2);
  for (auto _ : st) {
    zavc::codec::rgba_to_i420_bands(src.data(), k_w, k_h, out.data(), static_cast<std::size_t>(st.range(0)));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RgbaToI420Bands)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_I420ToRgb(benchmark::State& st) {
  std::vector<std::uint8_t> i420(std::size_t{k_w} * k_h * 3 / 2);
  zavc::codec::rgba_to_i420(frame(0).data(), k_w, k_h, i420.data());
  const zavc::codec::I420View v{
      i420.data(), i420.data() + k_w * k_h, i420.data() + k_w * k_h * 5 / 4, k_w, k_w / 2, k_w, k_h};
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

// Encode per picture, conversion included; the counter is the sustained
// rate. The argument is the slice count (one thread each); PSNR is taken
// on a sample of the coded pictures, decoded outside the timing.
void encode_bench(benchmark::State& st, Motion motion) {
  (void)partial(0);  // builds the pictures outside the timing
  auto enc = zavc::codec::H264Encoder::create(settings(static_cast<std::uint32_t>(st.range(0))));
  zavc::viewer::FrameDecoder dec;
  {
    auto key = enc->encode(frame(0), k_w, k_h);  // the key frame is not steady state
    (void)zavc::viewer::decode_frame(dec, {key->data, true, key->key});
  }
  std::uint32_t i = 1;
  std::size_t bytes = 0, coded = 0;
  double psnr = 0;
  int measured = 0;
  for (auto _ : st) {
    const auto& pic = motion == Motion::Still ? frame(0) : motion == Motion::Window ? partial(i) : frame(i);
    ++i;
    auto out = enc->encode(pic, k_w, k_h);
    bytes += out->data.size();
    if (out->data.empty()) continue;
    ++coded;
    // Every picture goes through the decoder so it follows the stream.
    st.PauseTiming();
    auto d = zavc::viewer::decode_frame(dec, {out->data, true, out->key});
    if (d && *d && coded % 8 == 1) {
      psnr += zavc::codec::testpics::psnr_rgb32_vs_rgba((*d)->rgb32, pic);
      ++measured;
    }
    st.ResumeTiming();
  }
  st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(st.iterations());
  st.counters["coded"] = static_cast<double>(coded) / static_cast<double>(st.iterations());
  st.counters["psnr_db"] = measured ? psnr / measured : 0.0;
}
void BM_H264EncodeStatic(benchmark::State& st) { encode_bench(st, Motion::Still); }
void BM_H264EncodeScrollingWindow(benchmark::State& st) { encode_bench(st, Motion::Window); }
void BM_H264EncodeMoving(benchmark::State& st) { encode_bench(st, Motion::Everything); }
BENCHMARK(BM_H264EncodeStatic)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_H264EncodeScrollingWindow)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_H264EncodeMoving)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 64×64 square changing colour on the still desktop, each picture: the
// CPU one small change costs (all threads of the process), conversion
// included. The argument is the slice count, as above.
void BM_H264EncodeSmallChange(benchmark::State& st) {
  auto enc = zavc::codec::H264Encoder::create(settings(static_cast<std::uint32_t>(st.range(0))));
  auto pic = frame(0);
  (void)enc->encode(pic, k_w, k_h);
  std::uint32_t i = 0;
  for (auto _ : st) {
    ++i;
    for (std::uint32_t y = 40; y < 104; ++y) {
      for (std::uint32_t x = 1800; x < 1864; ++x) {
        std::uint8_t* px = pic.data() + (std::size_t{y} * k_w + x) * 4;
        px[0] = static_cast<std::uint8_t>(0x40 * (i % 4));
        px[1] = static_cast<std::uint8_t>(0xC0 - 0x30 * (i % 4));
        px[2] = 0x80;
      }
    }
    benchmark::DoNotOptimize(enc->encode(pic, k_w, k_h));
  }
}
BENCHMARK(BM_H264EncodeSmallChange)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_H264EncodeKeyFrame(benchmark::State& st) {
  auto enc = zavc::codec::H264Encoder::create(settings());
  for (auto _ : st) {
    enc->force_key_frame();
    benchmark::DoNotOptimize(enc->encode(frame(0), k_w, k_h));
  }
}
BENCHMARK(BM_H264EncodeKeyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A moving 1080p stream of 30 coded pictures, cut in `slices` slices.
const std::vector<zavc::codec::EncodedH264>& moving_stream(std::uint32_t slices) {
  static std::vector<zavc::codec::EncodedH264> cache[zavc::codec::k_max_slices + 1];
  auto& stream = cache[slices];
  if (!stream.empty()) return stream;
  auto enc = zavc::codec::H264Encoder::create(settings(slices));
  // Frames the rate control skipped carry nothing to decode: leave them out.
  for (std::uint32_t i = 0; stream.size() < 30; ++i) {
    auto e = *enc->encode(frame(i), k_w, k_h);
    if (!e.data.empty()) stream.push_back(std::move(e));
  }
  return stream;
}

// Decode per frame, RGB conversion included, over a moving stream; the
// argument is the stream's slice count. Start over on a fresh decoder at
// the end of the stream; only the frames are timed.
template <class Decode, class Fresh>
void decode_bench(benchmark::State& st, Fresh fresh, Decode decode) {
  const auto& stream = moving_stream(static_cast<std::uint32_t>(st.range(0)));
  auto dec = fresh();
  std::size_t i = 0, pictures = 0;
  for (auto _ : st) {
    if (i == stream.size()) {
      st.PauseTiming();
      dec = fresh();
      i = 0;
      st.ResumeTiming();
    }
    pictures += decode(*dec, stream[i++]);
  }
  st.counters["pictures"] = static_cast<double>(pictures) / static_cast<double>(st.iterations());
}

// The new path: libavcodec, converted straight to RGB32.
void BM_H264DecodeLibavcodec(benchmark::State& st) {
  decode_bench(
      st, [] { return std::make_unique<zavc::viewer::FrameDecoder>(zavc::viewer::H264Engine::libavcodec); },
      [](zavc::viewer::FrameDecoder& d, const zavc::codec::EncodedH264& f) {
        auto r = zavc::viewer::decode_frame(d, {f.data, true, f.key});
        return r && *r;
      });
}
BENCHMARK(BM_H264DecodeLibavcodec)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// libavcodec alone, as FrameDecoder sets it up (low delay, slice threads
// up to the cores it may use) but with no size checks, no undecoded-block
// marks and no RGB: what FrameDecoder adds is the difference to the above.
struct RawAv {
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  RawAv() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx = avcodec_alloc_context3(codec);
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    ctx->thread_type = FF_THREAD_SLICE;
    ctx->thread_count = static_cast<int>(zavc::codec::scale::band_count());
    avcodec_open2(ctx, codec, nullptr);
  }
  RawAv(const RawAv&) = delete;
  RawAv& operator=(const RawAv&) = delete;
  ~RawAv() {
    avcodec_free_context(&ctx);
    av_packet_free(&pkt);
    av_frame_free(&frame);
  }
  // Keeps the last picture for the conversion benchmark.
  bool decode(const std::vector<std::uint8_t>& data) {
    padded.assign(data.begin(), data.end());
    padded.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    pkt->data = padded.data();
    pkt->size = static_cast<int>(data.size());
    if (avcodec_send_packet(ctx, pkt) < 0) return false;
    av_frame_unref(frame);
    return avcodec_receive_frame(ctx, frame) == 0;
  }
  std::vector<std::uint8_t> padded;
};
void BM_H264DecodeLibavcodecRaw(benchmark::State& st) {
  decode_bench(
      st, [] { return std::make_unique<RawAv>(); },
      [](RawAv& d, const zavc::codec::EncodedH264& f) { return d.decode(f.data); });
}
BENCHMARK(BM_H264DecodeLibavcodecRaw)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// One decoded 1080p picture to RGB32 words in one libswscale pass, the
// conversion FrameDecoder does (in bands when it may use several cores).
void BM_Yuv420ToRgb32(benchmark::State& st) {
  RawAv d;
  for (const auto& f : moving_stream(1)) d.decode(f.data);
  SwsContext* sws = sws_getContext(d.frame->width, d.frame->height, AV_PIX_FMT_YUV420P, d.frame->width, d.frame->height,
                                   AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
  std::vector<std::uint32_t> out(std::size_t{k_w} * k_h);
  for (auto _ : st) {
    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(out.data()), nullptr, nullptr, nullptr};
    const int dst_strides[4] = {static_cast<int>(k_w) * 4, 0, 0, 0};
    sws_scale(sws, d.frame->data, d.frame->linesize, 0, d.frame->height, dst, dst_strides);
    benchmark::ClobberMemory();
  }
  sws_freeContext(sws);
}
BENCHMARK(BM_Yuv420ToRgb32)->Unit(benchmark::kMillisecond);

// The stand-by path: OpenH264 behind the same FrameDecoder.
void BM_H264DecodeOpenH264(benchmark::State& st) {
  decode_bench(
      st, [] { return std::make_unique<zavc::viewer::FrameDecoder>(zavc::viewer::H264Engine::openh264); },
      [](zavc::viewer::FrameDecoder& d, const zavc::codec::EncodedH264& f) {
        auto r = zavc::viewer::decode_frame(d, {f.data, true, f.key});
        return r && *r;
      });
}
BENCHMARK(BM_H264DecodeOpenH264)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The path before libavcodec: OpenH264 and our own I420 → RGB24, as the
// viewer ran it, for the ratio in the same run.
struct OldDecoder {
  ISVCDecoder* dec = nullptr;
  OldDecoder() {
    WelsCreateDecoder(&dec);
    SDecodingParam p;
    std::memset(&p, 0, sizeof(p));
    p.eEcActiveIdc = ERROR_CON_DISABLE;
    p.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    dec->Initialize(&p);
    int trace = 0;
    dec->SetOption(DECODER_OPTION_TRACE_LEVEL, &trace);
  }
  OldDecoder(const OldDecoder&) = delete;
  OldDecoder& operator=(const OldDecoder&) = delete;
  ~OldDecoder() {
    dec->Uninitialize();
    WelsDestroyDecoder(dec);
  }
};
void BM_H264DecodeOldPath(benchmark::State& st) {
  decode_bench(
      st, [] { return std::make_unique<OldDecoder>(); },
      [](OldDecoder& d, const zavc::codec::EncodedH264& f) {
        unsigned char* planes[3] = {nullptr, nullptr, nullptr};
        SBufferInfo info;
        std::memset(&info, 0, sizeof(info));
        if (d.dec->DecodeFrameNoDelay(f.data.data(), static_cast<int>(f.data.size()), planes, &info) != 0 ||
            info.iBufferStatus == 0)
          return false;
        const auto& sys = info.UsrData.sSystemBuffer;
        const zavc::codec::I420View v{planes[0],
                                      planes[1],
                                      planes[2],
                                      static_cast<std::size_t>(sys.iStride[0]),
                                      static_cast<std::size_t>(sys.iStride[1]),
                                      static_cast<std::size_t>(sys.iWidth),
                                      static_cast<std::size_t>(sys.iHeight)};
        benchmark::DoNotOptimize(zavc::codec::i420_to_rgb(v));
        return true;
      });
}
BENCHMARK(BM_H264DecodeOldPath)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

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
