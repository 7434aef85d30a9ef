// Shared pieces of the protocol fuzz targets: a cap on any single allocation
// (so a decoder that trusts a length is caught), a runner for stream
// readers, and a stream that hands its bytes out in small pieces.
#pragma once

#include <algorithm>
#include <asio.hpp>
#include <cstdint>
#include <cstring>
#include <future>
#include <span>
#include <vector>

#include "zavc/core/stream.hpp"

namespace zavc::fuzz {

inline void add_flag(int* argc, char*** argv, const char* flag) {
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.push_back(const_cast<char*>(flag));
  args.push_back(nullptr);
  *argv = args.data();
  *argc = static_cast<int>(args.size()) - 1;
}

template <class T>
T run(asio::awaitable<T> task) {
  asio::io_context io;
  auto fut = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return fut.get();
}

// Returns at most `chunk` bytes per read, so readers resume mid-record.
class ChunkedStream final : public core::RecvStream {
 public:
  ChunkedStream(std::span<const std::uint8_t> data, std::size_t chunk)
      : data_(data), chunk_(std::max<std::size_t>(chunk, 1)) {}
  core::Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    std::size_t n = std::min({buf.size(), chunk_, data_.size() - pos_});
    if (n > 0) std::memcpy(buf.data(), data_.data() + pos_, n);
    pos_ += n;
    co_return n;
  }
  std::size_t remaining() const { return data_.size() - pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

}  // namespace zavc::fuzz

// Any single allocation of `mb` MiB or more ends the run as a failure.
#define ZAVC_FUZZ_MALLOC_LIMIT_MB(mb)                            \
  extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { \
    zavc::fuzz::add_flag(argc, argv, "-malloc_limit_mb=" #mb);   \
    return 0;                                                    \
  }
