// Glass-to-glass latency of a viewer session on loopback. A window covering
// the X screen shows moving content and, in its top-left corner, a frame
// number drawn as black and white cells; a small host captures the screen,
// encodes H.264 and writes the frames on a QUIC stream; the viewer's frame
// loop decodes them and the sink reads the number back from the picture.
// Latency is the time from the drawing (XSync returned) to the decoded
// picture in the sink. Needs an X server on $DISPLAY (scripts/test-env.sh).
// With "small" only a 200×200 square changes, every 50 ms, its number in
// smaller cells, on an otherwise still screen. "slices=N" and "threads=N"
// set the encoder's slices and threads (default: the encoder's own choice).
// Usage: bench_viewer_latency [seconds] [width height] [small] [slices=N] [threads=N]
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/steady_timer.hpp>

#include "zavc/viewer/frame_loop.hpp"
#include "zavc/p2p/testing/loopback.hpp"
#include "zavc/codec/h264.hpp"
#include "zavc/codec/scale.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/platform/capture.hpp"
#include "zavc/wire/frame.hpp"

using namespace std::chrono_literals;
using zavc::core::Task;
using Clock = std::chrono::steady_clock;
namespace p2p = zavc::p2p;

namespace {

const std::string k_alpn = "zavc/session/1";
constexpr std::uint64_t k_in_flight = 2;
constexpr int k_bits = 16;

// Where the frame number is drawn: cells of `cell` pixels from (x, y).
struct Cells {
  int x = 0, y = 0, cell = 24;
};
constexpr Cells k_full_cells{0, 0, 24};
// The small change: a square of k_square pixels at (x, y), the number in
// its top rows.
constexpr int k_square = 200;
constexpr Cells k_small_cells{860, 440, 12};
constexpr auto k_small_period = 50ms;

// When each frame number was drawn, grabbed and taken by the host from the
// capture and encoded (by number modulo the table size).
struct Stamps {
  std::array<std::atomic<std::int64_t>, 1 << k_bits> drawn_ns{};
  std::array<std::atomic<std::int64_t>, 1 << k_bits> grabbed_ns{};
  std::array<std::atomic<std::int64_t>, 1 << k_bits> taken_ns{};
  std::array<std::atomic<std::int64_t>, 1 << k_bits> encoded_ns{};
};

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Draws the number in two rows of cells, the second row the inverse of the
// first so a misread is noticed.
void draw_code(Display* d, Window win, GC gc, std::uint32_t code, const Cells& c) {
  for (int b = 0; b < k_bits; ++b) {
    const bool one = (code >> b) & 1;
    XSetForeground(d, gc, one ? 0xFFFFFF : 0x000000);
    XFillRectangle(d, win, gc, c.x + b * c.cell, c.y, c.cell, c.cell);
    XSetForeground(d, gc, one ? 0x000000 : 0xFFFFFF);
    XFillRectangle(d, win, gc, c.x + b * c.cell, c.y + c.cell, c.cell, c.cell);
  }
}

// Draws until stop: at about 60 pictures a second bars that move across the
// whole screen and the number; or (small) every 50 ms only the square in a
// new colour with the number.
void draw_loop(Stamps& stamps, std::atomic<bool>& stop, std::atomic<bool>& ready, bool small) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no X display\n");
    std::exit(1);
  }
  const int screen = DefaultScreen(d);
  const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = BlackPixel(d, screen);
  Window win = XCreateWindow(d, RootWindow(d, screen), 0, 0, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(d, win);
  GC gc = XCreateGC(d, win, 0, nullptr);
  XSync(d, False);
  ready = true;
  std::uint32_t n = 0;
  auto next = Clock::now();
  while (!stop) {
    ++n;
    const std::uint32_t code = n & ((1u << k_bits) - 1);
    if (small) {
      XSetForeground(d, gc, 0x204060u + (n * 0x2F1B07u) % 0x808080u);
      XFillRectangle(d, win, gc, k_small_cells.x, k_small_cells.y, k_square, k_square);
      draw_code(d, win, gc, code, k_small_cells);
    } else {
      for (int i = 0; i < 8; ++i) {
        XSetForeground(d, gc, 0x203040u + static_cast<unsigned>(i) * 0x101510u + (n * 3u % 64u));
        const int x = static_cast<int>((n * 12u + static_cast<unsigned>(i) * 240u) % static_cast<unsigned>(w));
        XFillRectangle(d, win, gc, x, 0, 120, h);
        XSetForeground(d, gc, 0x000000);
        XFillRectangle(d, win, gc, (x + 120) % w, 0, 120, h);
      }
      draw_code(d, win, gc, code, k_full_cells);
    }
    XSync(d, False);
    stamps.drawn_ns[code] = now_ns();
    next += small ? std::chrono::duration_cast<Clock::duration>(k_small_period) : Clock::duration(16ms);
    std::this_thread::sleep_until(next);
  }
  XFreeGC(d, gc);
  XDestroyWindow(d, win);
  XCloseDisplay(d);
}

// The number in a picture of `width` pixels a row, or -1 when the cells do
// not agree; pixel(x, y) gives 0xRRGGBB.
template <class Pixel>
int read_code(std::size_t width, int screen_w, const Cells& c, const Pixel& pixel) {
  const double scale = static_cast<double>(width) / screen_w;
  auto luma = [&](int sx, int sy) {
    const std::size_t x = static_cast<std::size_t>(sx * scale), y = static_cast<std::size_t>(sy * scale);
    const std::uint32_t p = pixel(x, y);
    return static_cast<int>(((p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff)) / 3);
  };
  int code = 0;
  for (int b = 0; b < k_bits; ++b) {
    const int cx = c.x + b * c.cell + c.cell / 2;
    const bool one = luma(cx, c.y + c.cell / 2) > 128;
    const bool inv = luma(cx, c.y + c.cell + c.cell / 2) > 128;
    if (one == inv) return -1;
    if (one) code |= 1 << b;
  }
  return code;
}

int read_code(const zavc::viewer::DecodedFrame& f, int screen_w, const Cells& c) {
  return read_code(f.width, screen_w, c, [&](std::size_t x, std::size_t y) { return f.rgb32[y * f.width + x]; });
}

// The same in the host's captured RGBA bytes.
int read_code(const std::vector<std::uint8_t>& rgba, std::size_t width, int screen_w, const Cells& c) {
  return read_code(width, screen_w, c, [&](std::size_t x, std::size_t y) {
    const std::uint8_t* p = &rgba[(y * width + x) * 4];
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  });
}

struct Results {
  // Pictures the viewer has decoded; the host keeps at most k_in_flight
  // frames ahead of it, as acknowledgements pace a real host.
  std::atomic<std::uint64_t> decoded{0};
  std::mutex mutex;
  std::vector<double> latency_ms;
  // Per picture: drawn → taken by the host (the wait for the grab, the
  // grab, the copy), of it drawn → grab begun, taken → encoded, encoded →
  // shown (pacing, network, decode).
  std::vector<double> capture_ms, wait_ms, encode_ms, deliver_ms;
  std::size_t misread = 0;
  std::size_t pictures = 0;
  std::size_t host_frames = 0;
  std::size_t host_bytes = 0;
};

struct Options {
  bool small = false;
  zavc::codec::EncoderSettings encoder{8'000'000, 60, 40};
  const Cells& cells() const { return small ? k_small_cells : k_full_cells; }
};

// The host: capture, encode and write frames until stop; each grab starts
// as soon as the encoder is done with the picture before.
Task<void> host(p2p::Endpoint ep, std::uint32_t out_w, std::uint32_t out_h, int screen_w, Stamps* stamps,
                std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<Results> results, Options options) {
  auto in = co_await ep.accept();
  if (!in) co_return;
  auto conn = co_await in->handshake();
  if (!conn) co_return;
  auto stream = co_await conn->open_uni();
  if (!stream) co_return;

  auto content = zavc::mac_capture::shareable_content();
  if (!content || (*content)->displays.empty()) {
    std::fprintf(stderr, "nothing to capture\n");
    co_return;
  }
  auto cap = zavc::mac_capture::start_stream(**content, (*content)->displays.front(), out_w, out_h, 60);
  if (!cap) {
    std::fprintf(stderr, "capture: %s\n", cap.error().full().c_str());
    co_return;
  }
  auto enc = zavc::codec::H264Encoder::create(options.encoder);
  if (!enc) co_return;
  std::uint64_t sent = 0;
  bool skipped = false;
  auto timer = asio::steady_timer(co_await asio::this_coro::executor);
  while (!*stop) {
    if (sent >= results->decoded.load() + k_in_flight) {
      timer.expires_after(1ms);
      co_await timer.async_wait(asio::use_awaitable);
      continue;
    }
    // The capture wait blocks: keep it off the runtime's threads. A picture
    // the encoder skipped goes again when nothing newer comes within a
    // frame interval, as the host's refresh pictures do.
    const auto wait = skipped ? Clock::duration(16ms) : Clock::duration(200ms);
    auto take = [&cap, wait] { return cap->take(Clock::now() + wait); };
    auto got = co_await zavc::core::spawn_blocking(take);
    if (!got || (!*got && !skipped)) continue;
    const int code = read_code(cap->buffer, cap->width, screen_w, options.cells());
    if (code >= 0 && *got) {
      stamps->taken_ns[static_cast<std::size_t>(code)] = now_ns();
      stamps->grabbed_ns[static_cast<std::size_t>(code)] =
          std::chrono::duration_cast<std::chrono::nanoseconds>(cap->grab_started.time_since_epoch()).count();
    }
    auto encode = [&enc, &cap] { return enc->encode(cap->buffer, cap->width, cap->height); };
    auto e = co_await zavc::core::spawn_blocking(encode);
    skipped = e && e->data.empty();
    if (!e || skipped) continue;
    if (code >= 0) stamps->encoded_ns[static_cast<std::size_t>(code)] = now_ns();
    zavc::wire::EncodedFrame f{std::move(e->data), static_cast<std::uint16_t>(cap->width),
                               static_cast<std::uint16_t>(cap->height), true, e->key};
    {
      std::lock_guard lock(results->mutex);
      ++results->host_frames;
      results->host_bytes += f.data.size();
    }
    if (!co_await zavc::wire::write_frame(*stream, f)) break;
    ++sent;
  }
  conn->close(10, "ended by host");
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> numbers;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "small") {
      options.small = true;
    } else if (a.starts_with("slices=")) {
      options.encoder.slices = static_cast<std::uint32_t>(std::atoi(a.c_str() + 7));
    } else if (a.starts_with("threads=")) {
      options.encoder.threads = static_cast<std::uint32_t>(std::atoi(a.c_str() + 8));
    } else {
      numbers.push_back(a);
    }
  }
  const int seconds = !numbers.empty() ? std::atoi(numbers[0].c_str()) : 10;
  std::uint32_t out_w = numbers.size() > 2 ? static_cast<std::uint32_t>(std::atoi(numbers[1].c_str())) : 0;
  std::uint32_t out_h = numbers.size() > 2 ? static_cast<std::uint32_t>(std::atoi(numbers[2].c_str())) : 0;

  Display* probe = XOpenDisplay(nullptr);
  if (!probe) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const int screen_w = DisplayWidth(probe, DefaultScreen(probe));
  const int screen_h = DisplayHeight(probe, DefaultScreen(probe));
  XCloseDisplay(probe);
  if (out_w == 0) out_w = static_cast<std::uint32_t>(screen_w), out_h = static_cast<std::uint32_t>(screen_h);

  auto stamps = std::make_unique<Stamps>();
  std::atomic<bool> stop_draw{false}, drawing{false};
  std::thread drawer(draw_loop, std::ref(*stamps), std::ref(stop_draw), std::ref(drawing), options.small);
  while (!drawing) std::this_thread::sleep_for(5ms);

  zavc::core::Runtime rt(2);
  auto host_ep = p2p::Endpoint::bind(rt.executor(), zavc::p2p::testing::loopback_config({k_alpn}));
  auto viewer_ep = p2p::Endpoint::bind(rt.executor(), zavc::p2p::testing::loopback_config({}));
  if (!host_ep || !viewer_ep) return 1;
  auto results = std::make_shared<Results>();
  auto stop_host = std::make_shared<std::atomic<bool>>(false);
  zavc::core::spawn(rt.executor(), host(*host_ep, out_w, out_h, screen_w, stamps.get(), stop_host, results, options));

  p2p::EndpointAddr addr;
  addr.key = host_ep->key();
  addr.direct.push_back(p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), *host_ep->port_v4()));
  auto conn = zavc::core::block_on(rt.executor(), viewer_ep->connect(addr, k_alpn, 10s));
  if (!conn) {
    std::fprintf(stderr, "connect: %s\n", conn.error().full().c_str());
    return 1;
  }

  std::atomic<bool> measuring{false};
  zavc::viewer::FrameLoopSetup setup;
  setup.conn = *conn;
  auto [tx, rx] = zavc::viewer::MsgQueue::make();
  setup.link = zavc::viewer::PeerLink(std::move(tx), std::make_shared<zavc::viewer::HostCaps>());
  setup.counters = std::make_shared<zavc::viewer::RecvCounters>();
  setup.ack = false;
  Stamps* st = stamps.get();
  const Cells cells = options.cells();
  setup.sink = [st, results, screen_w, cells, &measuring](zavc::viewer::DecodedFrame&& f) {
    const std::int64_t t = now_ns();
    results->decoded.fetch_add(1);
    const int code = read_code(f, screen_w, cells);
    if (!measuring) return;
    std::lock_guard lock(results->mutex);
    ++results->pictures;
    if (code < 0) {
      ++results->misread;
      return;
    }
    const auto at = static_cast<std::size_t>(code);
    const std::int64_t drawn = st->drawn_ns[at].load();
    results->latency_ms.push_back(static_cast<double>(t - drawn) / 1e6);
    const std::int64_t taken = st->taken_ns[at].load(), encoded = st->encoded_ns[at].load();
    const std::int64_t grabbed = st->grabbed_ns[at].load();
    if (taken >= drawn && encoded >= taken && t >= encoded) {
      results->capture_ms.push_back(static_cast<double>(taken - drawn) / 1e6);
      // Negative when the grab began before the drawing ended: the picture
      // caught the number's last cells being drawn.
      results->wait_ms.push_back(static_cast<double>(grabbed - drawn) / 1e6);
      results->encode_ms.push_back(static_cast<double>(encoded - taken) / 1e6);
      results->deliver_ms.push_back(static_cast<double>(t - encoded) / 1e6);
    }
  };
  auto counters = setup.counters;
  zavc::core::spawn(rt.executor(), zavc::viewer::frame_loop(std::move(setup)));

  std::this_thread::sleep_for(1s);  // encoder and decoder warm up
  const auto start_frames = counters->frames_received.load();
  const auto start = Clock::now();
  measuring = true;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  measuring = false;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const auto frames = counters->frames_received.load() - start_frames;

  *stop_host = true;
  stop_draw = true;
  drawer.join();
  std::this_thread::sleep_for(300ms);
  conn->close(0, "bench");
  host_ep->close();
  viewer_ep->close();

  std::lock_guard lock(results->mutex);
  std::printf("picture %ux%u, %d s%s, slices %u, threads %u\n", out_w, out_h, seconds,
              options.small ? ", small change" : "", zavc::codec::slice_count(options.encoder, out_h),
              zavc::codec::thread_count(options.encoder, out_h));
  std::printf("frames received: %.1f per second (%llu)\n", static_cast<double>(frames) / elapsed,
              static_cast<unsigned long long>(frames));
  std::printf("pictures read: %zu, misread: %zu\n", results->pictures, results->misread);
  std::printf("latency median: %.1f ms, p95: %.1f ms\n", percentile(results->latency_ms, 0.5),
              percentile(results->latency_ms, 0.95));
  std::printf("median per stage: capture %.1f ms, encode %.1f ms, pacing+network+decode %.1f ms (%zu pictures)\n",
              percentile(results->capture_ms, 0.5), percentile(results->encode_ms, 0.5),
              percentile(results->deliver_ms, 0.5), results->capture_ms.size());
  std::printf("change to grab: median %.1f ms, p95 %.1f ms\n", percentile(results->wait_ms, 0.5),
              percentile(results->wait_ms, 0.95));
  std::printf("host frames: %zu, %.0f bytes each\n", results->host_frames,
              results->host_frames ? static_cast<double>(results->host_bytes) / results->host_frames : 0.0);
  rt.shutdown();
  return 0;
}
