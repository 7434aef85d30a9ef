// The call view's stage at 1920×1080, 60 pictures a second: a feeder thread
// (standing in for the decoder) makes each picture and posts it to the UI
// thread, which sets UiState's peer picture; the call view's stage fits and
// draws it. The same pictures set on a window holding nothing but a FrameItem
// give the floor. Then a call chat of 2,000 items: the time to fill the list,
// to draw the panel, and per scroll step.
// Usage: bench_call_view [seconds] [rounds]
#include <time.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "zavc/ui/frame_item.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/ui_state.hpp"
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

std::vector<QImage> pictures() {
  std::vector<QImage> out;
  for (int n = 0; n < 4; ++n) {
    QImage image(k_width, k_height, QImage::Format_RGB32);
    for (int y = 0; y < k_height; ++y) {
      auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
      for (int x = 0; x < k_width; ++x) {
        const auto r = static_cast<std::uint32_t>((x + n * 97) & 0xFF);
        const auto g = static_cast<std::uint32_t>((y + n * 61) & 0xFF);
        const auto b = static_cast<std::uint32_t>(((x ^ y) + n * 13) & 0xFF);
        line[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
      }
    }
    out.push_back(image);
  }
  return out;
}

std::shared_ptr<ui::QmlWindow> make_window(const char* body) {
  ui::WindowSpec spec;
  spec.source = QByteArray(
                    "import QtQuick\nimport Zavlink.Ui\nUiWindowRoot { width: 1600; height: 1000; color: "
                    "\"#0D0E10\"\n") +
                body + "\n}\n";
  auto window = ui::QmlWindow::create(spec);
  if (!window) {
    std::fprintf(stderr, "window: %s\n", window.error().full().c_str());
    std::exit(1);
  }
  (*window)->window().show();
  return *window;
}

// Feeds `show` at 60 a second for `seconds` (after a second of warm-up) and
// prints the UI thread's cost per picture.
void run(const char* name, const std::vector<QImage>& frames, QQuickWindow& window,
         const std::function<void(const QImage&)>& show, int seconds) {
  int drawn = 0;
  int presented = 0;
  double present_total = 0;
  auto conn = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&drawn] { ++drawn; });
  std::atomic<bool> stop{false};
  std::atomic<int> pending{0};
  std::thread feeder([&] {
    auto next = Clock::now();
    for (std::size_t i = 0; !stop; ++i) {
      // Like the picture slot: a picture not yet shown is replaced, not queued.
      if (pending.load() == 0) {
        ++pending;
        QImage picture = frames[i % frames.size()];
        ui::post([&, picture] {
          QElapsedTimer t;
          t.start();
          show(picture);
          present_total += static_cast<double>(t.nsecsElapsed()) / 1e6;
          ++presented;
          --pending;
        });
      }
      next += k_interval;
      std::this_thread::sleep_until(next);
    }
  });
  spin(1000);
  presented = 0;
  drawn = 0;
  present_total = 0;
  const double cpu_from = thread_cpu_ms();
  spin(seconds * 1000);
  const double cpu = thread_cpu_ms() - cpu_from;
  const int counted = presented;
  stop = true;
  feeder.join();
  spin(100);
  QObject::disconnect(conn);
  std::printf("%-16s presented %5d (%5.1f/s)  drawn %5d  UI CPU %7.3f ms/picture  set %6.3f ms avg\n", name, counted,
              counted / double(seconds), drawn, counted > 0 ? cpu / counted : 0,
              counted > 0 ? present_total / counted : 0);
}

void stage(const std::vector<QImage>& frames, int seconds) {
  {
    auto window = make_window("FrameItem { objectName: \"frame\"; anchors.fill: parent; fill_mode: FrameItem.Fit }");
    auto* item = window->window().findChild<ui::FrameItem*>("frame");
    run(
        "bare FrameItem", frames, window->window(), [item](const QImage& p) { item->set_image(p); }, seconds);
  }
  {
    auto window = make_window("CallView { anchors.fill: parent }");
    ui::UiState& s = window->ui_state();
    s.set_peer_name("Анна Петрова");
    s.set_peer_frame_width(k_width);
    s.set_peer_frame_height(k_height);
    s.set_call_phase(ui::CallPhase::PeerSharing);
    run(
        "call view stage", frames, window->window(), [&s](const QImage& p) { s.set_peer_frame(p); }, seconds);
  }
}

void chat() {
  auto window = make_window("CallView { anchors.fill: parent }");
  ui::UiState& s = window->ui_state();
  s.set_call_phase(ui::CallPhase::InCall);
  spin(200);
  std::vector<ui::CallChatItem> rows;
  for (int i = 0; i < 2000; ++i) {
    ui::CallChatItem item;
    item.author = i % 2 ? "Вы" : "Анна";
    item.time = QStringLiteral("12:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
    item.kind = i % 50 == 0 ? 0 : (i % 7 == 0 ? 2 : 1);
    item.text = QStringLiteral("Сообщение %1: пара слов о том, что видно на экране").arg(i);
    item.file_badge = "PDF";
    item.size_text = "1,2 МБ";
    item.status_text = "получен";
    item.state = 1;
    item.outgoing = i % 2;
    rows.push_back(item);
  }
  QElapsedTimer t;
  t.start();
  s.call_messages().set_rows(rows);
  const double fill_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  int drawn = 0;
  auto conn = QObject::connect(&window->window(), &QQuickWindow::frameSwapped, [&drawn] { ++drawn; });
  t.restart();
  while (drawn == 0 && t.elapsed() < 10000) spin(1);
  const double draw_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  auto* list = window->window().findChild<QQuickItem*>("messages");
  double scroll_total = 0;
  int steps = 0;
  if (list != nullptr) {
    for (int i = 0; i < 100; ++i) {
      const int before = drawn;
      t.restart();
      list->setProperty("contentY", list->property("contentY").toDouble() - 400);
      while (drawn == before && t.elapsed() < 2000) spin(1);
      scroll_total += static_cast<double>(t.nsecsElapsed()) / 1e6;
      ++steps;
    }
  }
  QObject::disconnect(conn);
  std::printf("call chat 2000   fill %7.2f ms  first frame %7.2f ms  scroll step %6.2f ms avg (%d steps)\n", fill_ms,
              draw_ms, steps ? scroll_total / steps : 0, steps);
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
  for (int r = 0; r < rounds; ++r) stage(frames, seconds);
  chat();
  return 0;
}
