// ViewerMsg records until the stream ends or a record is refused; every
// record read must encode and read back to the same bytes.
#include <cstdlib>

#include "fuzz_support.hpp"
#include "zavc/wire/viewer_msg.hpp"

// Texts are capped at 1 MiB (u32 count) before they are read.
ZAVC_FUZZ_MALLOC_LIMIT_MB(2)

namespace {

zavc::core::Task<int> read_all(zavc::core::RecvStream& s) {
  for (;;) {
    auto m = co_await zavc::wire::read_viewer_msg(s);
    if (!m || !*m) co_return 0;
    std::vector<std::uint8_t> once;
    if (!zavc::wire::encode_viewer_msg(**m, once)) co_return 0;  // an offer the writer refuses
    zavc::core::MemoryRecvStream again(once);
    auto back = co_await zavc::wire::read_viewer_msg(again);
    std::vector<std::uint8_t> twice;
    if (!back || !*back || !zavc::wire::encode_viewer_msg(**back, twice) || twice != once) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zavc::fuzz::ChunkedStream s({data + 1, size - 1}, data[0] % 9 + 1);
  return zavc::fuzz::run(read_all(s));
}
