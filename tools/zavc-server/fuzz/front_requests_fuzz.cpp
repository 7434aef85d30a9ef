// What a client sends through the HTTPS front to the account API, as the
// front follows it: the first byte cuts the rest into pieces. The framing
// reads the same whatever the pieces; the copy forwards the bytes in order,
// all of them when it ends well, and ends well exactly when the framing
// takes every byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "front_requests.hpp"

using namespace zavc;

namespace {
void check(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::span<const std::uint8_t> in(data + 1, size - 1);
  server::RequestFraming whole, pieces;
  const bool whole_ok = whole.feed(in);
  bool pieces_ok = true;
  for (std::size_t i = 0; i < in.size() && pieces_ok; i += piece) {
    pieces_ok = pieces.feed(in.subspan(i, std::min(piece, in.size() - i)));
  }
  check(whole_ok == pieces_ok);
  if (whole_ok) check(whole.busy() == pieces.busy());

  // One thread, so that each input runs the same way every time.
  static asio::io_context io;
  static core::ManualClock clock;
  core::MemoryRecvStream from(in);
  core::MemorySendStream to;
  const auto now = clock.now();
  bool ended_well = false;
  asio::co_spawn(io, server::pump_requests(from, to, server::RequestFraming{}, clock, now, now + std::chrono::hours(1)),
                 [&](std::exception_ptr e, bool r) {
                   check(!e);
                   ended_well = r;
                 });
  io.restart();
  io.run();
  check(ended_well == whole_ok);
  check(to.bytes().size() <= in.size() && std::equal(to.bytes().begin(), to.bytes().end(), in.begin()));
  if (ended_well) check(to.bytes().size() == in.size() && to.finished());
  return 0;
}
