// The share picker with 60 program windows open (the most it lists): the UI
// thread's time for a listing (read, rows replaced, selection kept) and for
// a pass of previews (60 pictures made off the thread, each put into its
// tile and drawn). The peer measured in the same run is the same picker
// with one window, so the ratio says what the many windows cost whatever
// the machine. The desktop and the pictures are made up: the platform's own
// reads are the platform bench's concern.
// Usage: bench_share_picker [rounds] (20 when not given).
// The platform comes from QT_QPA_PLATFORM / QT_QUICK_BACKEND (offscreen and
// software when unset).
#include <time.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "area/services.hpp"
#include "ui/picker/picker_controller.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/ui/share_picker.hpp"
#include "zavc/ui/post.hpp"
#include "ui_bench.hpp"

using namespace zavc;
using bench::spin;
using bench::thread_cpu_ms;

namespace {

ui::picker::Desktop desktop(int windows, int generation) {
  ui::picker::Desktop d;
  d.monitors = std::vector<macos::MonitorChoice>{{"left", 0, 0, 1280, 1024, 60, false, 1},
                                                 {"right", 1280, 0, 1920, 1080, 60, true, 2}};
  d.own_pid = 1;
  for (int i = 0; i < windows; ++i) {
    macos::WindowInfo w;
    w.owner_name = "Программа " + std::to_string(i);
    // A new generation renames every window, so a listing really changes.
    w.title = "Документ " + std::to_string(i) + " · " + std::to_string(generation);
    w.owner_pid = 100 + i;
    w.width = 800;
    w.height = 600;
    w.number = static_cast<std::uint32_t>(1000 + i);
    w.on_screen = true;
    d.windows.push_back(std::move(w));
  }
  return d;
}

void spin_until(const std::function<bool()>& done) {
  while (!done()) {
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

struct Figures {
  std::vector<double> listing_us;  // a listing that changed every title
  std::vector<double> same_us;     // a listing that changed nothing (most ticks)
  std::vector<double> pass_ms;     // UI-thread CPU per preview pass
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The made-up desktop, renamed by each generation.
struct BenchDesktop final : ui::picker::SourceDesktop {
  BenchDesktop(int windows, const int& generation) : windows(windows), generation(generation) {
    picture.fill(Qt::darkCyan);
  }
  ui::picker::Desktop read() const override { return desktop(windows, generation); }
  bool window_hidden(std::uint64_t) const override { return false; }
  std::optional<QImage> thumbnail(const ui::picker::ShareSource&) const override { return picture.copy(); }
  int windows;
  const int& generation;
  QImage picture{480, 270, QImage::Format_RGBA8888};
};

Figures measure(int windows, int rounds) {
  int generation = 0;
  core::Runtime pool(1);
  ui::picker::PickerDeps deps;
  deps.desktop = std::make_shared<BenchDesktop>(windows, generation);
  deps.services = area::desktop_services(pool.executor());
  deps.tick_ms = 3'600'000;  // the bench drives the steps itself
  auto picker = ui::picker::PickerController::create(deps);
  ui::picker::OpenRequest r;
  r.owner = "bench";
  r.action = [](ui::picker::Pick) {};
  if (auto opened = picker->open(std::move(r)); !opened) {
    std::fprintf(stderr, "picker: %s\n", opened.error().full().c_str());
    std::exit(1);
  }
  picker->facade()->set_current_tab(ui::PickerTab::Windows);
  spin_until([&] { return !picker->preview_busy(); });

  Figures f;
  for (int i = 0; i < rounds; ++i) {
    ++generation;
    QElapsedTimer t;
    t.start();
    picker->refresh_tick(false);
    f.listing_us.push_back(static_cast<double>(t.nsecsElapsed()) / 1e3);
    spin_until([&] { return !picker->preview_busy(); });

    t.restart();
    picker->refresh_tick(false);
    f.same_us.push_back(static_cast<double>(t.nsecsElapsed()) / 1e3);

    const double from = thread_cpu_ms();
    picker->preview_pass(false);
    spin_until([&] { return !picker->preview_busy(); });
    f.pass_ms.push_back(thread_cpu_ms() - from);
  }
  picker->close();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_QUICK_BACKEND", "software", 0);
  QGuiApplication app(argc, argv);
  ui::LoopScope loop;
  std::printf("share picker, %d rounds, platform %s\n", rounds, qPrintable(QGuiApplication::platformName()));
  const Figures one = measure(1, rounds);
  const Figures many = measure(60, rounds);
  auto line = [](const char* what, double m1, double m60, const char* unit) {
    std::printf("%-30s 1 window %9.1f %s   60 windows %9.1f %s   ratio %5.1f\n", what, m1, unit, m60, unit,
                m1 > 0 ? m60 / m1 : 0);
  };
  line("listing, titles changed", median(one.listing_us), median(many.listing_us), "us");
  line("listing, nothing changed", median(one.same_us), median(many.same_us), "us");
  line("preview pass, UI-thread CPU", median(one.pass_ms), median(many.pass_ms), "ms");
  return 0;
}
