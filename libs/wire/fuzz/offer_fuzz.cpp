// Offers over a stream and from message bodies in memory: both readers agree,
// and what reads is accepted by the writer.
#include <cstdlib>

#include "fuzz_support.hpp"
#include "zavc/wire/file_header.hpp"

ZAVC_FUZZ_MALLOC_LIMIT_MB(1)

namespace {

zavc::core::Task<int> read_one(zavc::core::RecvStream& s, std::span<const std::uint8_t> all) {
  auto from_stream = co_await zavc::wire::read_offer(s);
  zavc::wire::ByteReader mem(all);
  auto from_memory = zavc::wire::read_offer(mem);
  if (from_stream.has_value() != from_memory.has_value()) std::abort();
  if (!from_stream) {
    if (from_stream.error().full() != from_memory.error().full()) std::abort();
    co_return 0;
  }
  std::vector<std::uint8_t> out;
  if (!zavc::wire::encode_offer(*from_stream, out)) std::abort();
  co_return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> body(data + 1, size - 1);
  zavc::fuzz::ChunkedStream s(body, data[0] % 9 + 1);
  return zavc::fuzz::run(read_one(s, body));
}
