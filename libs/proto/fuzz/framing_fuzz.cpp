// The framing reader over a stream that arrives in pieces: frames are read
// and decoded as server envelopes until the stream ends or fails.
#include "fuzz_support.hpp"
#include "zavc/proto/framing.hpp"
#include "zavc/proto/messages.hpp"

ZAVC_FUZZ_MALLOC_LIMIT_MB(1)

namespace {

zavc::core::Task<int> read_all(zavc::core::RecvStream& s) {
  for (;;) {
    auto m = co_await zavc::proto::framing::read_msg<zavc::proto::RdvServerMsg>(s, zavc::proto::framing::k_limit);
    if (!m || !*m) co_return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zavc::fuzz::ChunkedStream s({data + 1, size - 1}, data[0] % 7 + 1);
  return zavc::fuzz::run(read_all(s));
}
