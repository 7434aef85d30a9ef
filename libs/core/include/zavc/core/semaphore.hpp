// A counting semaphore for coroutines: a limit on work running at once.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"

namespace zavc::core {

class Semaphore : public std::enable_shared_from_this<Semaphore> {
 public:
  // Gives its permit back when released or destroyed.
  class Held {
   public:
    Held() = default;
    explicit Held(std::shared_ptr<Semaphore> s) : s_(std::move(s)) {}
    Held(Held&&) noexcept = default;
    Held& operator=(Held&& o) noexcept {
      release();
      s_ = std::move(o.s_);
      return *this;
    }
    ~Held() { release(); }
    void release() {
      if (auto s = std::move(s_)) s->give_back();
    }

   private:
    std::shared_ptr<Semaphore> s_;
  };

  static std::shared_ptr<Semaphore> make(std::size_t count) { return std::shared_ptr<Semaphore>(new Semaphore(count)); }

  // Waits for a free permit.
  Task<Held> acquire() {
    for (;;) {
      bool got = false, more = false;
      {
        std::lock_guard lock(mutex_);
        if (free_ > 0) {
          --free_;
          got = true;
          more = free_ > 0;
        }
      }
      if (got) {
        // Wake-ups that collapsed into one may be owed to several waiters.
        if (more) freed_.notify_one();
        co_return Held(shared_from_this());
      }
      co_await freed_.wait();
    }
  }

  std::size_t available() const {
    std::lock_guard lock(mutex_);
    return free_;
  }

 private:
  explicit Semaphore(std::size_t count) : free_(count) {}
  void give_back() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    freed_.notify_one();
  }

  mutable std::mutex mutex_;
  std::size_t free_;
  Notify freed_;
};

}  // namespace zavc::core
