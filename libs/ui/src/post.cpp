// Posting closures to the UI thread while its event loop runs.
#include "zavc/ui/post.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <shared_mutex>

#include "zavc/core/log.hpp"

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
}  // namespace zavc::ui
