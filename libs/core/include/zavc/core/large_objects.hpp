// The large objects of sessions (the viewer's decoders and pictures, the
// host's captures with their encoders) count themselves here while they
// live. Once the last of them is gone, the
// memory they freed goes back to the system: the allocator otherwise keeps
// the freed pages of its per-thread arenas, and a program that ran two
// sessions would hold their worth for as long as it runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zavc::core::large_objects {

enum class Kind : std::uint8_t { Decoder, Picture, Capture };

// Counts one object of its kind while it lives; a moved-from hold counts nothing.
class Hold {
 public:
  explicit Hold(Kind kind);
  Hold(Hold&& other) noexcept;
  Hold& operator=(Hold&& other) noexcept;
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold();

 private:
  void release();
  Kind kind_;
  bool counted_ = false;
};

// The same count without an object to hold it (an allocator's buffers).
void add(Kind kind);
void remove(Kind kind);

std::size_t live(Kind kind);
// How often the memory freed by the objects went back to the system: a
// moment after the last of them went, once for a run of them going.
std::uint64_t returns();

// Bounds how many arenas the allocator keeps for its threads, so that the
// memory many short-lived threads freed pools in a few. Call at the start
// of main, before any thread.
void limit_arenas();

}  // namespace zavc::core::large_objects
