// A counting limit on work running at once, for coroutines.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"

namespace zavc::files {

class Slots : public std::enable_shared_from_this<Slots> {
 public:
  // Gives its slot back when released.
  class Held {
   public:
    Held() = default;
    explicit Held(std::shared_ptr<Slots> s) : s_(std::move(s)) {}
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
    std::shared_ptr<Slots> s_;
  };

  static std::shared_ptr<Slots> make(std::size_t count) { return std::shared_ptr<Slots>(new Slots(count)); }

  // Waits for a free slot.
  core::Task<Held> acquire() {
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
  explicit Slots(std::size_t count) : free_(count) {}
  void give_back() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    freed_.notify_one();
  }

  mutable std::mutex mutex_;
  std::size_t free_;
  core::Notify freed_;
};

}  // namespace zavc::files
