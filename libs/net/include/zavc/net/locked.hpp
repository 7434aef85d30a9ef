// A value that several threads replace and read whole, under its own lock.
#pragma once

#include <mutex>
#include <utility>

namespace zavc::net {

template <class T>
class Locked {
 public:
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // A copy: the caller uses it without the lock.
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace zavc::net
