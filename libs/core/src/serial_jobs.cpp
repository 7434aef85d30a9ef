/*
 * Runs queued jobs one at a time, in order, through a runner such as the blocking pool.
 */
#include "zavc/core/serial_jobs.hpp"

namespace zavc::core {

SerialJobs SerialJobs::on_pool(const Executor& executor) {
  return SerialJobs(
      [executor](std::function<void()> job) { return blocking_pool_of(executor).submit(std::move(job)); });
}

void SerialJobs::queue(std::function<void()> job) {
  {
    std::lock_guard lock(s_->mutex);
    s_->jobs.push_back(std::move(job));
    if (s_->running) return;
    s_->running = true;
  }
  // The captured s keeps the state alive past this object. If the runner refuses, the jobs run on
  // the calling thread.
  if (s_->runner && s_->runner([s = s_] { s->drain(); })) return;
  s_->drain();
}

void SerialJobs::State::drain() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex);
      if (jobs.empty()) {
        // Cleared under the same lock that saw the queue empty, so a job queued next starts a new
        // drain.
        running = false;
        idle.notify_all();
        return;
      }
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    job();
  }
}

bool SerialJobs::flush(std::chrono::milliseconds limit) const {
  std::unique_lock lock(s_->mutex);
  return s_->idle.wait_for(lock, limit, [this] { return !s_->running && s_->jobs.empty(); });
}

}  // namespace zavc::core
