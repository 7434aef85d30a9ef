// Jobs that must not overlap and must keep their order (the writes of one
// file family), run one at a time on a background runner such as the
// blocking pool: the caller queues and goes on, nothing waits in its thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "zavc/core/runtime.hpp"

namespace zavc::core {

class SerialJobs {
 public:
  // Queues a runner job; false when it will not run (the runner stopped).
  using Runner = std::function<bool(std::function<void()>)>;
  explicit SerialJobs(Runner runner) : s_(std::make_shared<State>()) { s_->runner = std::move(runner); }
  // On the executor's blocking pool.
  static SerialJobs on_pool(const Executor& executor);

  // Any thread. Once the runner refuses, the job runs on the caller's
  // thread rather than be lost.
  void queue(std::function<void()> job);
  // Blocks until every job queued so far ran; false when the time ran out.
  bool flush(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct State {
    Runner runner;
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    void drain();
  };
  std::shared_ptr<State> s_;
};

}  // namespace zavc::core
