// Work split in bands (of rows, of a picture): the calling thread and one
// short thread per other band claim bands until none is left.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace zavc::core {

// The processors this process may run on (at least 1): a program held to
// fewer cores gains nothing from more threads, only their switches.
inline std::size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const long n = ::sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

// work(i) for every i below n; work must not throw. The caller claims bands
// too and waits only for bands a thread has claimed: on a busy machine a
// thread that starts late finds nothing left, and the caller is never held
// up by it.
template <class F>
void run_bands(std::size_t n, const F& work) {
  if (n <= 1) {
    if (n == 1) work(0);
    return;
  }
  struct Shared {
    const F* work = nullptr;
    std::size_t n = 0;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable all_done;
    std::size_t done = 0;
  };
  auto shared = std::make_shared<Shared>();
  shared->work = &work;
  shared->n = n;
  auto claim = [](Shared& s) {
    for (std::size_t i = s.next.fetch_add(1); i < s.n; i = s.next.fetch_add(1)) {
      (*s.work)(i);
      std::lock_guard lock(s.mutex);
      if (++s.done == s.n) s.all_done.notify_all();
    }
  };
  for (std::size_t i = 1; i < n; ++i) {
    try {
      std::thread([shared, claim] { claim(*shared); }).detach();
    } catch (const std::system_error&) {
      break;  // the caller takes the rest
    }
  }
  claim(*shared);
  std::unique_lock lock(shared->mutex);
  shared->all_done.wait(lock, [&] { return shared->done == shared->n; });
}

}  // namespace zavc::core
