// Posting closures to the UI thread while its event loop runs.
#include "zavc/ui/post.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "zavc/core/log.hpp"
#include "zavc/core/panic.hpp"

namespace zavc::ui {
namespace {

// Held shared by a post while it queues, exclusively when the loop ends, so
// no post is half-way into a queue the application is about to drop.
std::shared_mutex g_loop_mutex;
bool g_loop_running = false;
// Between EarlyPosts and the loop's start, posts wait in Qt's queue: the
// start-up's tasks report back before the loop runs, and what they say is
// wanted once it does.
bool g_early = false;

// Counts the posts queued, so that a drain knows whether its round left new
// ones behind, and wakes a wait_draining.
std::atomic<std::uint64_t> g_posted{0};
std::mutex g_wake_mutex;
std::condition_variable g_wake;
// A drain runs rounds while each leaves new posts, up to this many: a
// closure that posts itself again cannot hold the end for ever.
constexpr int k_drain_rounds = 64;
// How long a wait_draining sleeps when nothing wakes it.
constexpr auto k_wake_step = std::chrono::milliseconds(10);

// Drops what waits in the queue; called without the lock, since a closure's
// end may post.
void drop_queued() {
  if (QCoreApplication* app = QCoreApplication::instance()) QCoreApplication::removePostedEvents(app, QEvent::MetaCall);
}

}  // namespace

bool post(std::function<void()> fn) {
  std::shared_lock lock(g_loop_mutex);
  QCoreApplication* app = QCoreApplication::instance();
  if (!(g_loop_running || g_early) || app == nullptr) {
    ZLOG_WARN("zavlink_poc::ui", "цикл событий интерфейса не запущен — задание отброшено");
    return false;
  }
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
  g_posted.fetch_add(1);
  g_wake.notify_all();
  return true;
}

bool is_ui_thread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

LoopScope::LoopScope() {
  std::unique_lock lock(g_loop_mutex);
  g_loop_running = true;
}

LoopScope::~LoopScope() {
  {
    std::unique_lock lock(g_loop_mutex);
    g_loop_running = false;
    g_early = false;
  }
  // Closures queued but never run are dropped now, while what they hold
  // (network nodes, engines) can still be torn down: left in the queue they
  // die with the application, after the runtime they need is gone.
  drop_queued();
}

EarlyPosts::EarlyPosts() {
  std::unique_lock lock(g_loop_mutex);
  g_early = true;
}

EarlyPosts::~EarlyPosts() { close_posts(); }

void close_posts() {
  {
    std::unique_lock lock(g_loop_mutex);
    g_early = false;
    if (g_loop_running) return;
  }
  drop_queued();
}

bool loop_running() {
  std::shared_lock lock(g_loop_mutex);
  return g_loop_running;
}

int exec() {
  LoopScope scope;
  return QCoreApplication::exec();
}

void drain() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || !is_ui_thread() || !loop_running()) return;
  for (int round = 0; round < k_drain_rounds; ++round) {
    const std::uint64_t seen = g_posted.load();
    // Only what was posted before it starts: the next round runs the rest.
    QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
    if (g_posted.load() == seen) return;
  }
}

bool wait_draining(const std::function<bool()>& job) {
  if (!is_ui_thread() || !loop_running()) return job();
  std::atomic<bool> done{false};
  bool result = false;
  std::thread worker = core::named_thread("zavc-ui-wait", [&] {
    // Done also when the job throws (the panic hook has it then).
    struct Finish {
      std::atomic<bool>& done;
      ~Finish() {
        {
          std::lock_guard lock(g_wake_mutex);
          done.store(true);
        }
        g_wake.notify_all();
      }
    } finish{done};
    result = job();
  });
  while (!done.load()) {
    const std::uint64_t seen = g_posted.load();
    drain();
    std::unique_lock lock(g_wake_mutex);
    g_wake.wait_for(lock, k_wake_step, [&] { return done.load() || g_posted.load() != seen; });
  }
  worker.join();
  drain();
  return result;
}
}  // namespace zavc::ui
