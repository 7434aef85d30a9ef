// Frame records over a stream that arrives in pieces; a frame that reads
// must write back to the same bytes.
#include <cstdlib>

#include "fuzz_support.hpp"
#include "zavc/wire/frame.hpp"

// The largest payload a header may announce is just under 12 MiB.
ZAVC_FUZZ_MALLOC_LIMIT_MB(13)

namespace {

zavc::core::Task<int> read_all(zavc::core::RecvStream& s) {
  for (;;) {
    auto f = co_await zavc::wire::read_frame(s);
    if (!f || !*f) co_return 0;
    zavc::core::MemorySendStream out;
    auto w = co_await zavc::wire::write_frame(out, **f);
    if (!w) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zavc::fuzz::ChunkedStream s({data + 1, size - 1}, data[0] % 9 + 1);
  return zavc::fuzz::run(read_all(s));
}
