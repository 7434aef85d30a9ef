// The session window's picture path at 1920×1080, 60 pictures a second: a
// feeder thread (standing in for the decoder on the blocking pool) hands
// each decoded picture to the window's sink, which converts it and keeps the
// newest in the picture slot; the UI thread presents it and draws. The same
// pictures shown by a window holding nothing but a FrameItem give the floor.
// Reported per run: UI-thread CPU time per presented picture, the time the
// presentation itself takes, pictures presented and frames drawn.
// Usage: bench_session_present [seconds] [rounds]
// The platform comes from QT_QPA_PLATFORM / QT_QUICK_BACKEND (offscreen and
// software when unset).
#include <time.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ui/session_window/session_windows.hpp"
#include "zavc/ui/frame_item.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/window.hpp"
#include "ui_bench.hpp"

using namespace zavc;
using bench::spin;
using bench::thread_cpu_ms;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int k_width = 1920;
constexpr int k_height = 1080;
constexpr auto k_interval = std::chrono::microseconds(16'667);

// Four different pictures: moving bands, so every texture upload is real.
std::vector<viewer::DecodedFrame> pictures() {
  std::vector<viewer::DecodedFrame> out(4);
  for (int n = 0; n < 4; ++n) {
    auto& f = out[static_cast<std::size_t>(n)];
    f.width = k_width;
    f.height = k_height;
    f.h264 = true;
    f.rgb32.resize(static_cast<std::size_t>(k_width) * k_height);
    std::uint32_t* p = f.rgb32.data();
    for (int y = 0; y < k_height; ++y) {
      for (int x = 0; x < k_width; ++x, ++p) {
        const auto r = static_cast<std::uint32_t>((x + n * 97) & 0xFF);
        const auto g = static_cast<std::uint32_t>((y + n * 61) & 0xFF);
        const auto b = static_cast<std::uint32_t>(((x ^ y) + n * 13) & 0xFF);
        *p = 0xFF000000u | (r << 16) | (g << 8) | b;
      }
    }
  }
  return out;
}

struct Figures {
  double ui_cpu_ms = 0;
  int presented = 0;
  int drawn = 0;
  double present_ms_total = 0;
  double present_ms_max = 0;
};

// Feeds the sink at 60 a second for `seconds` while the UI loop runs; the
// first second warms up and is not counted.
Figures run(const std::vector<viewer::DecodedFrame>& frames, const viewer::FrameSink& sink, QQuickWindow& window,
            int& presented, double& present_total, double& present_max, int seconds) {
  int drawn = 0;
  auto conn = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&drawn] { ++drawn; });
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    auto next = Clock::now();
    for (std::size_t i = 0; !stop; ++i) {
      viewer::DecodedFrame copy = frames[i % frames.size()];
      sink(std::move(copy));
      next += k_interval;
      std::this_thread::sleep_until(next);
    }
  });
  spin(1000);
  presented = 0;
  drawn = 0;
  present_total = 0;
  present_max = 0;
  const double cpu_from = thread_cpu_ms();
  spin(seconds * 1000);
  Figures f;
  f.ui_cpu_ms = thread_cpu_ms() - cpu_from;
  f.presented = presented;
  f.drawn = drawn;
  f.present_ms_total = present_total;
  f.present_ms_max = present_max;
  stop = true;
  feeder.join();
  spin(100);
  QObject::disconnect(conn);
  return f;
}

void print(const char* name, const Figures& f, int seconds) {
  const double per = f.presented > 0 ? f.ui_cpu_ms / f.presented : 0;
  std::printf("%-16s presented %5d (%5.1f/s)  drawn %5d  UI CPU %7.3f ms/picture  present %6.3f ms avg %6.3f max\n",
              name, f.presented, f.presented / double(seconds), f.drawn, per,
              f.presented > 0 ? f.present_ms_total / f.presented : 0, f.present_ms_max);
}

Figures bare_frame_item(const std::vector<viewer::DecodedFrame>& frames, int seconds) {
  ui::WindowSpec spec;
  spec.source =
      "import QtQuick\nimport Zavlink.Ui\n"
      "UiWindowRoot { width: 1600; height: 1000; color: \"#0D0E10\"\n"
      "  FrameItem { objectName: \"frame\"; anchors.fill: parent; fill_mode: FrameItem.Fit } }\n";
  auto window = ui::QmlWindow::create(spec);
  if (!window) {
    std::fprintf(stderr, "window: %s\n", window.error().full().c_str());
    std::exit(1);
  }
  QQuickWindow& qw = (*window)->window();
  qw.show();
  auto* item = qw.findChild<ui::FrameItem*>("frame");
  if (item == nullptr) {
    std::fprintf(stderr, "no FrameItem\n");
    std::exit(1);
  }
  int presented = 0;
  double total = 0, max = 0;
  auto slot = std::make_shared<viewer::PictureSlot<QImage>>();
  // The same shape as the window's sink: convert here, post one presentation.
  viewer::FrameSink sink = [slot, item, &presented, &total, &max](viewer::DecodedFrame&& frame) {
    const bool h264 = frame.h264;
    QImage image = ui::session_window::rgb_to_image(std::move(frame));
    if (!slot->put(std::move(image), h264)) return;
    ui::post([slot, item, &presented, &total, &max] {
      QElapsedTimer t;
      t.start();
      auto picture = slot->take();
      if (!picture) return;
      item->set_image(picture->first);
      const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
      total += ms;
      max = std::max(max, ms);
      ++presented;
    });
  };
  Figures f = run(frames, sink, qw, presented, total, max, seconds);
  qw.hide();
  return f;
}

Figures session_window(const std::vector<viewer::DecodedFrame>& frames, int seconds) {
  auto [tx, rx] = viewer::MsgQueue::make();
  ui::session_window::SessionPorts ports;
  ports.link = viewer::PeerLink(tx, std::make_shared<viewer::HostCaps>());
  ports.counters = std::make_shared<viewer::RecvCounters>();
  ports.input_gate = viewer::make_flag(false);
  ui::session_window::SessionWindowRequest request;
  request.peer_name = "123-456-789";
  request.control_right = true;
  request.verification_code = "12 34 56";
  auto slot = std::make_shared<viewer::PictureSlot<QImage>>();
  auto windows = ui::session_window::SessionWindows::create();
  auto& reg = *windows;
  auto key = reg.open_with_ports(request, ports, slot);
  if (!key) {
    std::fprintf(stderr, "session window: %s\n", key.error().full().c_str());
    std::exit(1);
  }
  QQuickWindow& qw = reg.window(*key)->window();
  qw.resize(1600, 1000);
  int presented = 0;
  double total = 0, max = 0;
  ui::SessionWindowFacade* w = reg.facade(*key);
  auto conn = QObject::connect(w, &ui::SessionWindowFacade::remote_frame_changed, w, [&presented] { ++presented; });
  // The window's sink (picture_sink) with present_frame timed.
  auto controller = reg.find(*key);
  viewer::FrameSink sink = [slot, controller, &total, &max](viewer::DecodedFrame&& frame) {
    const bool h264 = frame.h264;
    QImage image = ui::session_window::rgb_to_image(std::move(frame));
    if (!slot->put(std::move(image), h264)) return;
    ui::post([controller, &total, &max] {
      QElapsedTimer t;
      t.start();
      controller->picture().present_frame();
      const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
      total += ms;
      max = std::max(max, ms);
    });
  };
  Figures f = run(frames, sink, qw, presented, total, max, seconds);
  QObject::disconnect(conn);
  reg.close_all_windows();
  controller.reset();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_QUICK_BACKEND", "software", 0);
  QGuiApplication app(argc, argv);
  ui::LoopScope loop;
  const char* backend = std::getenv("QT_QUICK_BACKEND");
  std::printf("1920x1080 at 60/s for %d s per run, platform %s, backend %s\n", seconds,
              qPrintable(QGuiApplication::platformName()), backend && *backend ? backend : "default");
  const auto frames = pictures();
  for (int r = 0; r < rounds; ++r) {
    print("bare FrameItem", bare_frame_item(frames, seconds), seconds);
    print("session window", session_window(frames, seconds), seconds);
  }
  return 0;
}
