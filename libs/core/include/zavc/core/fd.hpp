// An owned file descriptor, closed when the holder goes.
#pragma once

#include <utility>

namespace zavc::core {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the descriptor now (errors ignored: nothing was written through it
  // that a caller still checks).
  void reset();

 private:
  int fd_ = -1;
};

}  // namespace zavc::core
