// The host's CPU while it shows a screen to one viewer: the session's
// capture thread (the real X11 capture, H.264 with acknowledgement pacing)
// and a stand-in for its session loop in this process; the viewer, which
// decodes every frame and acknowledges it, and the screen's drawing in a
// child process, so they are not counted. The screen is a still 1920×1080
// pattern; with "clock" a 64×64 square also changes colour once a second,
// and the viewer reports how soon after each change it showed it, and how
// close (PSNR against the screen) the last picture before the next change
// came to the screen, over the whole picture and over the square.
// Needs an X server on $DISPLAY (scripts/test-env.sh gives one).
// Usage: bench_host_cpu [seconds] [clock]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/capture.hpp"
#include "still_page.hpp"
#include "zavc/codec/frame_decoder.hpp"
#include "zavc/platform/displays.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto k_warm_up = 3s;
constexpr int k_clock_x = 1800, k_clock_y = 40, k_clock_side = 64;
constexpr std::uint32_t k_tick_colours[] = {0xE04020, 0x20C040, 0x3050E0, 0xE0D020};

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return seconds_of(u.ru_utime) + seconds_of(u.ru_stime);
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool read_all(int fd, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n <= 0) return false;
    p += n, size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n <= 0) return false;
    p += n, size -= static_cast<std::size_t>(n);
  }
  return true;
}

// PSNR of a decoded picture against the screen: `base` is the screen with
// the square in the colour `square`; over the whole picture, or over the
// square alone. Infinite is capped at 99 dB.
double psnr(const std::vector<std::uint32_t>& shown, const std::vector<std::uint32_t>& base, int w, int h,
            std::uint32_t square, bool square_only) {
  double sum = 0;
  std::size_t n = 0;
  const int x0 = square_only ? k_clock_x : 0, y0 = square_only ? k_clock_y : 0;
  const int x1 = square_only ? k_clock_x + k_clock_side : w, y1 = square_only ? k_clock_y + k_clock_side : h;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const auto i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
      const bool in = x >= k_clock_x && x < k_clock_x + k_clock_side && y >= k_clock_y && y < k_clock_y + k_clock_side;
      const std::uint32_t want = in ? square : base[i];
      for (int shift : {0, 8, 16}) {
        const double d = static_cast<double>((shown[i] >> shift) & 0xFF) - static_cast<double>((want >> shift) & 0xFF);
        sum += d * d;
        ++n;
      }
    }
  }
  if (sum == 0) return 99;
  return std::min(99.0, 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n))));
}

double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct FrameHeader {
  std::uint32_t size;
  std::uint8_t h264, key;
};

// The child: draws the screen, then decodes and acknowledges every frame
// from `frames`, writing acknowledgements to `acks`; with the clock it
// ticks once a second and prints how soon each tick was shown.
int viewer(int frames, int acks, bool clock, int seconds) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 1;
  const int screen = DefaultScreen(d);
  const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
  GC gc{};
  Window win = zavc::bench::draw_still_page(d, &gc);
  XSetForeground(d, gc, k_tick_colours[0]);
  XFillRectangle(d, win, gc, k_clock_x, k_clock_y, k_clock_side, k_clock_side);
  XSync(d, False);
  // The screen as drawn, for the pictures' PSNR.
  std::vector<std::uint32_t> base(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  if (XImage* img = XGetImage(d, win, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap)) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        base[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
            static_cast<std::uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF;
      }
    }
    XDestroyImage(img);
  }

  std::atomic<bool> stop{false};
  std::atomic<std::size_t> ticks{0};
  std::vector<std::int64_t> drawn_at(static_cast<std::size_t>(seconds) + 64, 0);
  std::thread ticker;
  if (clock) {
    ticker = std::thread([&] {
      Display* td = XOpenDisplay(nullptr);
      GC tgc = XCreateGC(td, win, 0, nullptr);
      auto next = Clock::now() + k_warm_up;
      for (std::size_t i = 1; i < drawn_at.size() && !stop; ++i) {
        std::this_thread::sleep_until(next);
        if (stop) break;
        XSetForeground(td, tgc, k_tick_colours[i % 4]);
        XFillRectangle(td, win, tgc, k_clock_x, k_clock_y, k_clock_side, k_clock_side);
        XSync(td, False);
        drawn_at[i] = now_ns();
        ticks = i;
        next += 1s;
      }
      XFreeGC(td, tgc);
      XCloseDisplay(td);
    });
  }

  zavc::viewer::FrameDecoder decoder;
  std::vector<double> shown_ms;
  std::size_t seen_tick = 0, frames_in = 0;
  std::uint32_t acked = 0;
  std::vector<std::uint8_t> data;
  // The last picture shown and the tick it was shown under.
  std::vector<std::uint32_t> last;
  std::size_t last_tick = 0;
  std::vector<double> psnr_whole, psnr_square;
  for (;;) {
    FrameHeader hdr{};
    if (!read_all(frames, &hdr, sizeof(hdr))) break;
    data.resize(hdr.size);
    if (!read_all(frames, data.data(), data.size())) break;
    ++frames_in;
    auto pic = zavc::viewer::decode_frame(decoder, {data, hdr.h264 != 0, hdr.key != 0});
    ++acked;
    write_all(acks, &acked, sizeof(acked));
    if (!pic || !*pic) continue;
    const auto& f = **pic;
    const bool full_size = f.width == static_cast<std::size_t>(w) && f.height == static_cast<std::size_t>(h);
    if (clock && full_size && !last.empty() && ticks.load() > last_tick) {
      // A new tick: `last` is the final picture of the one before.
      const std::uint32_t square = k_tick_colours[last_tick % 4];
      psnr_whole.push_back(psnr(last, base, w, h, square, false));
      psnr_square.push_back(psnr(last, base, w, h, square, true));
    }
    if (full_size) {
      last.assign(f.rgb32.begin(), f.rgb32.end());
      last_tick = ticks.load();
    }
    if (!clock) continue;
    const std::size_t cx =
        static_cast<std::size_t>(k_clock_x + k_clock_side / 2) * f.width / static_cast<std::size_t>(w);
    const std::size_t cy =
        static_cast<std::size_t>(k_clock_y + k_clock_side / 2) * f.height / static_cast<std::size_t>(h);
    const std::uint32_t p = f.rgb32[cy * f.width + cx] & 0xFFFFFF;
    const std::size_t next = seen_tick + 1;
    if (next > ticks.load()) continue;
    const std::uint32_t want = k_tick_colours[next % 4];
    auto near = [](std::uint32_t a, std::uint32_t b, int shift) {
      return std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) < 40;
    };
    if (near(p, want, 16) && near(p, want, 8) && near(p, want, 0)) {
      shown_ms.push_back(static_cast<double>(now_ns() - drawn_at[next]) / 1e6);
      seen_tick = next;
    }
  }
  stop = true;
  if (ticker.joinable()) ticker.join();
  if (clock) {
    std::sort(shown_ms.begin(), shown_ms.end());
    const std::size_t n = shown_ms.size();
    std::printf("ticks drawn: %zu, shown: %zu; tick to shown: median %.1f ms, max %.1f ms\n", ticks.load(), n,
                n ? shown_ms[n / 2] : 0.0, n ? shown_ms.back() : 0.0);
  }
  if (clock) {
    std::printf("last picture before the next tick: PSNR median %.1f dB whole, %.1f dB square (%zu ticks)\n",
                median_of(psnr_whole), median_of(psnr_square), psnr_whole.size());
  } else if (!last.empty()) {
    std::printf("last picture: PSNR %.1f dB\n", psnr(last, base, w, h, k_tick_colours[0], false));
  }
  std::printf("frames shown by the viewer: %zu\n", frames_in);
  XFreeGC(d, gc);
  XDestroyWindow(d, win);
  XCloseDisplay(d);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  bool clock = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "clock") == 0) {
      clock = true;
    } else {
      seconds = std::max(1, std::atoi(argv[i]));
    }
  }
  int to_viewer[2], to_host[2];
  if (pipe(to_viewer) != 0 || pipe(to_host) != 0) return 1;
  signal(SIGPIPE, SIG_IGN);
  pid_t child = fork();
  if (child == 0) {
    close(to_viewer[1]);
    close(to_host[0]);
    const int rc = viewer(to_viewer[0], to_host[1], clock, seconds);
    std::fflush(stdout);
    std::_Exit(rc);
  }
  close(to_viewer[0]);
  close(to_host[1]);
  std::this_thread::sleep_for(500ms);  // the viewer draws the screen first

  auto monitors = zavc::macos::monitor_choices();
  if (!monitors || monitors->empty()) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  auto session = std::make_shared<zavc::host::CaptureControl>(*monitors);
  session->sharing = true;
  session->viewer_h264 = true;
  session->viewer_caps_received = true;
  auto [tx, rx] = zavc::host::make_frame_channel();
  zavc::host::CaptureEnv env;
  env.pacing = true;
  std::jthread capture([s = session, tx = std::move(tx), env](std::stop_token stop) mutable {
    env.stop = stop;
    zavc::host::capture_loop(s, std::move(tx), {}, {}, env);
  });
  // The session loop's part: frames out, acknowledgements in.
  std::atomic<std::uint64_t> frames_sent{0};
  std::jthread sender([&rx, &frames_sent, fd = to_viewer[1]](std::stop_token stop) {
    for (;;) {
      zavc::wire::EncodedFrame f;
      auto st = rx.recv_until(Clock::now() + 200ms, f, stop);
      if (st == zavc::core::RecvStatus::Closed || stop.stop_requested()) return;
      if (st != zavc::core::RecvStatus::Received) continue;
      FrameHeader hdr{static_cast<std::uint32_t>(f.data.size()), static_cast<std::uint8_t>(f.h264),
                      static_cast<std::uint8_t>(f.key)};
      if (!write_all(fd, &hdr, sizeof(hdr)) || !write_all(fd, f.data.data(), f.data.size())) return;
      ++frames_sent;
    }
  });
  std::thread acker([s = session, fd = to_host[0]] {
    std::uint32_t acked = 0;
    while (read_all(fd, &acked, sizeof(acked))) s->ack_frames(acked);
  });

  std::this_thread::sleep_for(k_warm_up);
  const double cpu0 = cpu_seconds();
  const auto frames0 = frames_sent.load();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = cpu_seconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const auto frames = frames_sent.load() - frames0;

  capture.request_stop();
  capture.join();
  sender.request_stop();
  sender.join();
  close(to_viewer[1]);
  int status = 0;
  waitpid(child, &status, 0);
  acker.join();
  std::printf("%s screen, %d s: host CPU %.1f %% of one core (%.2f s), %llu frames sent (%.1f per second)\n",
              clock ? "clock" : "still", seconds, 100.0 * cpu / wall, cpu, static_cast<unsigned long long>(frames),
              static_cast<double>(frames) / wall);
  return 0;
}
