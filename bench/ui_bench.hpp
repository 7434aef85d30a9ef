// Small helpers shared by the window benchmarks: the UI thread's own CPU
// time and letting the event loop run for a while.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <ctime>

namespace zavc::bench {

// CPU time of the calling thread, in milliseconds.
inline double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace zavc::bench
