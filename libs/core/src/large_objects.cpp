#include "zavc/core/large_objects.hpp"

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "zavc/core/log.hpp"
#include "zavc/core/panic.hpp"

namespace zavc::core::large_objects {
namespace {

constexpr const char* k_log = "zavc_core::memory";
// The objects of a session go within moments of each other (the decoder,
// then the window's last picture), and what an object frees as it goes
// may follow it: the memory goes back this long after the last of them.
constexpr auto k_settle = std::chrono::milliseconds(500);
// Decoding and file work run on a pool of threads that come and go; with an
// arena each, every one of them kept the last frames it freed.
constexpr int k_arenas = 2;

std::array<std::atomic<std::size_t>, 3> g_live{};
std::atomic<std::uint64_t> g_returns{0};

std::atomic<std::size_t>& counter(Kind kind) { return g_live[static_cast<std::size_t>(kind)]; }

bool none_live() {
  for (const auto& c : g_live) {
    if (c.load() != 0) return false;
  }
  return true;
}

long resident_kb() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "re")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// One thread for the whole run, started by the first request and never
// joined: it waits for requests and gives the memory back once they settle.
class Returner {
 public:
  void request() {
    {
      std::lock_guard lock(mutex_);
      ++requests_;
      if (!started_) {
        try {
          std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
          return;  // no thread now: the next request tries again
        }
        started_ = true;
        // The process's end may come while a return runs: it waits for that
        // return, and none begins afterwards (the log is going away).
        std::atexit([] { instance().stop(); });
      }
    }
    wake_.notify_one();
  }

  static Returner& instance() {
    static auto* returner = new Returner;  // outlives every thread that might ask
    return *returner;
  }

 private:
  void run() {
    set_thread_name("zavc-memory");
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return requests_ != served_; });
      // A run of objects going counts once, after the last of them.
      for (std::uint64_t seen = requests_; wake_.wait_for(lock, k_settle, [&] { return requests_ != seen; });)
        seen = requests_;
      served_ = requests_;
      lock.unlock();
      give_back();
      lock.lock();
    }
  }

  void give_back() {
    std::lock_guard busy(giving_);
    if (stopped_ || !none_live()) return;  // a new session began meanwhile
    const long before = resident_kb();
    ::malloc_trim(0);
    const long after = resident_kb();
    g_returns.fetch_add(1);
    ZLOG_INFO(k_log, "память сеансов отдана системе", log::kv("freed_mb", (before - after) / 1024),
              log::kv("resident_mb", after / 1024));
  }

  void stop() {
    std::lock_guard busy(giving_);
    stopped_ = true;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t requests_ = 0, served_ = 0;
  bool started_ = false;
  std::mutex giving_;
  bool stopped_ = false;
};

}  // namespace

void add(Kind kind) { counter(kind).fetch_add(1); }

void remove(Kind kind) {
  if (counter(kind).fetch_sub(1) == 1 && none_live()) Returner::instance().request();
}

Hold::Hold(Kind kind) : kind_(kind), counted_(true) { add(kind); }

Hold::Hold(Hold&& other) noexcept : kind_(other.kind_), counted_(other.counted_) { other.counted_ = false; }

Hold& Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    kind_ = other.kind_;
    counted_ = other.counted_;
    other.counted_ = false;
  }
  return *this;
}

Hold::~Hold() { release(); }

void Hold::release() {
  if (counted_) remove(kind_);
  counted_ = false;
}

std::size_t live(Kind kind) { return counter(kind).load(); }

std::uint64_t returns() { return g_returns.load(); }

void limit_arenas() { ::mallopt(M_ARENA_MAX, k_arenas); }

}  // namespace zavc::core::large_objects
