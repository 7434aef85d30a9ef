// A growable ring of float samples: push at the back, take from the front.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace zavc::audio {

class SampleFifo {
 public:
  explicit SampleFifo(std::size_t capacity = 0) : buf_(capacity) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { head_ = size_ = 0; }

  void push(std::span<const float> samples);
  // Moves min(out.size(), size()) samples into out; returns how many.
  std::size_t pop(std::span<float> out);
  void drop_front(std::size_t n);

 private:
  void grow(std::size_t need);
  std::vector<float> buf_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace zavc::audio
