// Flicking the messenger's open 2,000-message chat against a bare list of
// 2,000 one-line texts in the same run: frames drawn per flick, the median
// and 90th percentile time between frames, and the UI thread's CPU per frame
// (the software renderer draws on that thread). Usage:
// bench_messenger_flick [flicks per round] [rounds]; defaults 10 and 3.
// bench_messenger_flick idle [seconds]: the open chat at rest, from 6 s after
// the composer took the focus as the page gives it: the process's CPU and
// the frames drawn.
// bench_messenger_flick wheel [notches] [ms]: that many wheel notches back
// through a 1,000-message chat, one every `ms` (25): the process's CPU, how
// long after the last one a frame still shows the list moved (a backlog),
// and the frames drawn after it (`wheel 5 700`: frames a notch draws on its
// own).
#include <sys/resource.h>
#include <time.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "zavc/ui/main_window.hpp"
#include "zavc/ui/messenger_page.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/window.hpp"
#include "ui_bench.hpp"

using namespace zavc;
using bench::spin;
using bench::thread_cpu_ms;

namespace {

std::shared_ptr<ui::QmlWindow> make_window(const QByteArray& body) {
  ui::WindowSpec spec;
  spec.source =
      "import QtQuick\nimport Zavlink.Ui\nUiWindowRoot { id: window_root; width: 1100; height: 720; "
      "color: \"#0D0E10\"; font.pixelSize: 14\n" +
      body + "\n}\n";
  auto window = ui::QmlWindow::create(spec);
  if (!window) {
    std::fprintf(stderr, "window: %s\n", window.error().full().c_str());
    std::exit(1);
  }
  (*window)->window().show();
  return *window;
}

// The list view holding `count` rows, by the item tree (loaded parts have
// no object parent).
QQuickItem* list_under(QQuickItem* under, int count) {
  if (under->inherits("QQuickListView") && under->property("count").toInt() == count) return under;
  for (QQuickItem* c : under->childItems())
    if (QQuickItem* found = list_under(c, count)) return found;
  return nullptr;
}

struct Figures {
  std::vector<double> intervals_ms;
  double cpu_ms = 0;
  int frames = 0;
};

// Puts the list at its end and flicks it back `flicks` times, timing each
// frame drawn while it moves.
void flick(QQuickWindow& window, QQuickItem* list, int flicks, Figures& out) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = -1;
  bool moving = false;
  auto conn = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (moving && last >= 0) out.intervals_ms.push_back(static_cast<double>(now - last) / 1e6);
    last = now;
  });
  for (int i = 0; i < flicks; ++i) {
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    spin(100);
    moving = true;
    last = -1;
    const int before = static_cast<int>(out.intervals_ms.size());
    const double cpu = thread_cpu_ms();
    QMetaObject::invokeMethod(list, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, 6000));
    QElapsedTimer t;
    t.start();
    spin(50);
    while (list->property("moving").toBool() && t.elapsed() < 10000) spin(5);
    moving = false;
    out.cpu_ms += thread_cpu_ms() - cpu;
    out.frames += static_cast<int>(out.intervals_ms.size()) - before + 1;
  }
  QObject::disconnect(conn);
}

// CPU time of the whole process, in milliseconds: with a render thread the
// drawing is not on the UI thread.
double process_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

QQuickItem* named(QQuickItem* under, const char* name) {
  if (under->objectName() == QLatin1String(name)) return under;
  for (QQuickItem* c : under->childItems())
    if (QQuickItem* found = named(c, name)) return found;
  return nullptr;
}

void idle(QQuickWindow& window, int seconds) {
  if (QQuickItem* input = named(window.contentItem(), "composer_input")) input->forceActiveFocus();
  // Past the caret's blinking after the focus.
  spin(6000);
  int frames = 0;
  auto conn = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++frames; });
  const double cpu = process_cpu_ms();
  QElapsedTimer t;
  t.start();
  spin(seconds * 1000);
  const double used = process_cpu_ms() - cpu;
  QObject::disconnect(conn);
  std::printf("open chat at rest, %d s: %.2f %% of a core, %d frames drawn (%.1f a second)\n", seconds,
              100.0 * used / static_cast<double>(t.elapsed()), frames,
              1000.0 * frames / static_cast<double>(t.elapsed()));
}

void wheel(QQuickWindow& window, QQuickItem* list, int notches, int gap_ms) {
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  spin(500);
  const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
  const double start_y = list->property("contentY").toDouble();
  int frames = 0;
  // Frames after the last notch, and when the last of them came.
  int frames_after = 0;
  qint64 last_frame_ms = 0;
  // When a frame last showed the list moved: the rest below is found by
  // polling, which would add up to a poll's period to the backlog.
  double shown_y = start_y;
  qint64 moved_ms = 0;
  QElapsedTimer t;
  bool all_sent = false;
  auto conn = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
    ++frames;
    const double now_y = list->property("contentY").toDouble();
    if (now_y != shown_y) {
      shown_y = now_y;
      moved_ms = t.elapsed();
    }
    if (!all_sent) return;
    ++frames_after;
    last_frame_ms = t.elapsed();
  });
  const double cpu = process_cpu_ms();
  t.start();
  QTimer pace;
  int sent = 0;
  qint64 last_sent_ms = 0;
  QObject::connect(&pace, &QTimer::timeout, [&] {
    auto* e = new QWheelEvent(at, window.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
    e->setTimestamp(static_cast<quint64>(t.elapsed()));
    QCoreApplication::postEvent(&window, e);
    if (++sent == notches) {
      pace.stop();
      last_sent_ms = t.elapsed();
      all_sent = true;
    }
  });
  pace.start(gap_ms);
  while (sent < notches) spin(50);
  // At rest: contentY unchanged for 300 ms.
  double y = list->property("contentY").toDouble();
  qint64 still_since = t.elapsed();
  while (t.elapsed() - still_since < 300 && t.elapsed() < last_sent_ms + 120000) {
    spin(20);
    const double now_y = list->property("contentY").toDouble();
    if (now_y != y) {
      y = now_y;
      still_since = t.elapsed();
    }
  }
  const double used = process_cpu_ms() - cpu;
  // Frames still drawn for a list at rest count too.
  spin(1000);
  QObject::disconnect(conn);
  std::printf(
      "%d wheel notches in %.1f s: at rest %.0f ms after the last (backlog), %.0f px moved, %.1f %% of a core, "
      "%d frames drawn, %d after the last notch (the last %.0f ms after it)\n",
      notches, static_cast<double>(last_sent_ms) / 1000.0,
      static_cast<double>(std::max<qint64>(0, moved_ms - last_sent_ms)), start_y - y,
      100.0 * used / static_cast<double>(still_since), frames, frames_after,
      frames_after > 0 ? static_cast<double>(last_frame_ms - last_sent_ms) : 0.0);
}

void report(const char* what, Figures f) {
  std::sort(f.intervals_ms.begin(), f.intervals_ms.end());
  const auto n = f.intervals_ms.size();
  std::printf("%-28s %5d frames  interval median %6.2f ms  p90 %6.2f ms  UI CPU %6.2f ms/frame\n", what, f.frames,
              n ? f.intervals_ms[n / 2] : 0.0, n ? f.intervals_ms[n * 9 / 10] : 0.0,
              f.frames ? f.cpu_ms / f.frames : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const bool idle_mode = argc > 1 && std::strcmp(argv[1], "idle") == 0;
  const bool wheel_mode = argc > 1 && std::strcmp(argv[1], "wheel") == 0;
  const int flicks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int count = wheel_mode || idle_mode ? 1000 : 2000;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_QUICK_BACKEND", "software", 0);
  QGuiApplication app(argc, argv);
  ui::LoopScope loop;

  auto main = ui::MainWindow::create_detached();
  ui::MessengerPageFacade& page = *main->messenger();
  page.set_messenger_online(true);
  page.set_chat_title("Анна Петрова");
  page.set_chat_initials("А");
  page.set_chat_subtitle("482 913 053");
  page.set_open_chat_id("p:482913053");
  std::vector<ui::MessageItem> rows;
  for (int i = 0; i < count; ++i) {
    ui::MessageItem m;
    m.id = QString::number(1'000'000 + i);
    m.outgoing = i % 3 == 0;
    m.status = m.outgoing ? 3 : 0;
    m.text = QStringLiteral("Сообщение номер %1: пара слов о том, что видно на экране").arg(i);
    if (i % 7 == 0) m.text += QStringLiteral("\nи вторая строка, чтобы пузырь был выше");
    m.time_text = QStringLiteral("12:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
    if (i % 50 == 0) m.day_label = QStringLiteral("вчера");
    if (!m.outgoing && i % 5 == 0) m.sender_name = QStringLiteral("Анна");
    rows.push_back(m);
  }
  page.message_rows().set_rows_by_key(rows, &ui::MessageItem::id);

  auto chat =
      make_window("property MainWindowFacade main\nMessengerPage { main: window_root.main; anchors.fill: parent }");
  chat->window().setProperty("main", QVariant::fromValue(main.get()));
  main->attach(&chat->window(), &chat->ui_state());
  if (idle_mode || wheel_mode) {
    spin(500);
    QQuickItem* list = list_under(chat->window().contentItem(), count);
    if (list == nullptr) {
      std::fprintf(stderr, "no list of %d rows found\n", count);
      return 1;
    }
    std::printf("platform %s, backend %s\n", qPrintable(QGuiApplication::platformName()),
                std::getenv("QT_QUICK_BACKEND") ? std::getenv("QT_QUICK_BACKEND") : "default");
    if (idle_mode) idle(chat->window(), argc > 2 ? std::max(1, std::atoi(argv[2])) : 20);
    if (wheel_mode) {
      wheel(chat->window(), list, argc > 2 ? std::max(1, std::atoi(argv[2])) : 400,
            argc > 3 ? std::max(1, std::atoi(argv[3])) : 25);
    }
    main.reset();
    return 0;
  }
  auto bare = make_window(
      "ListView { anchors.fill: parent; model: 2000; delegate: Text { required property int index; height: 48; "
      "color: \"white\"; text: \"Сообщение номер \" + index + \": пара слов о том, что видно на экране\" } }");
  spin(500);
  QQuickItem* chat_list = list_under(chat->window().contentItem(), 2000);
  QQuickItem* bare_list = list_under(bare->window().contentItem(), 2000);
  if (chat_list == nullptr || bare_list == nullptr) {
    std::fprintf(stderr, "no list of 2,000 rows found\n");
    return 1;
  }
  std::printf("platform %s, backend %s, %d flicks a round, %d rounds\n", qPrintable(QGuiApplication::platformName()),
              std::getenv("QT_QUICK_BACKEND"), flicks, rounds);
  // The two windows take turns, so a busy machine weighs on both alike.
  Figures page_figures, bare_figures;
  for (int r = 0; r < rounds; ++r) {
    flick(chat->window(), chat_list, flicks, page_figures);
    flick(bare->window(), bare_list, flicks, bare_figures);
  }
  report("messenger chat, 2,000:", page_figures);
  report("bare text list, 2,000:", bare_figures);
  const double per_page = page_figures.frames ? page_figures.cpu_ms / page_figures.frames : 0;
  const double per_bare = bare_figures.frames ? bare_figures.cpu_ms / bare_figures.frames : 0;
  if (per_bare > 0) std::printf("UI CPU per frame, chat / bare list: %.2f\n", per_page / per_bare);
  main.reset();
  return 0;
}
