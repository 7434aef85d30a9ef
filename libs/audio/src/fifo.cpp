/*
 * Keeps samples in a ring that grows on demand: head_ marks the oldest sample and size_ counts the
 * stored ones, so writes start at their sum modulo the capacity. Locking is left to the callers.
 */
#include "zavc/audio/fifo.hpp"

#include <algorithm>

namespace zavc::audio {

// Popping into the larger buffer also straightens out the wrapped data, so head_ restarts at 0.
// The pop empties size_, hence its restoration from got.
void SampleFifo::grow(std::size_t need) {
  std::vector<float> bigger(std::max(need, buf_.size() * 2));
  const std::size_t got = pop(bigger);
  buf_.swap(bigger);
  head_ = 0;
  size_ = got;
}

void SampleFifo::push(std::span<const float> samples) {
  if (samples.empty()) return;
  if (size_ + samples.size() > buf_.size()) grow(size_ + samples.size());
  const std::size_t cap = buf_.size();
  std::size_t tail = (head_ + size_) % cap;
  // With capacity 8, head_ 6 and size_ 1, pushing 4 samples writes one at index 7 and three from
  // index 0.
  std::size_t first = std::min(samples.size(), cap - tail);
  std::copy_n(samples.begin(), first, buf_.begin() + static_cast<long>(tail));
  std::copy(samples.begin() + static_cast<long>(first), samples.end(), buf_.begin());
  size_ += samples.size();
}

std::size_t SampleFifo::pop(std::span<float> out) {
  const std::size_t n = std::min(out.size(), size_);
  if (n == 0) return 0;
  const std::size_t cap = buf_.size();
  const std::size_t first = std::min(n, cap - head_);
  std::copy_n(buf_.begin() + static_cast<long>(head_), first, out.begin());
  std::copy_n(buf_.begin(), n - first, out.begin() + static_cast<long>(first));
  drop_front(n);
  return n;
}

void SampleFifo::drop_front(std::size_t n) {
  n = std::min(n, size_);
  if (n == 0) return;
  head_ = (head_ + n) % buf_.size();
  size_ -= n;
  if (size_ == 0) head_ = 0;
}

}  // namespace zavc::audio
