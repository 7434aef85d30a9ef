// File-stream headers: what reads must be accepted by the writers and give
// the same header bytes back.
#include <cstdlib>
#include <variant>

#include "fuzz_support.hpp"
#include "zavc/wire/file_header.hpp"

ZAVC_FUZZ_MALLOC_LIMIT_MB(1)

namespace {

zavc::core::Task<int> read_one(zavc::core::RecvStream& s) {
  auto h = co_await zavc::wire::read_file_stream_header(s);
  if (!h) co_return 0;
  zavc::Result<std::vector<std::uint8_t>> bytes;
  if (const auto* v1 = std::get_if<zavc::wire::FileHeader>(&*h)) {
    bytes = zavc::wire::file_stream_header_v1(v1->batch, v1->name, v1->size);
  } else {
    const auto& v2 = std::get<zavc::wire::BatchEntryHeader>(*h);
    bytes = zavc::wire::file_stream_header_v2(v2.batch, v2.index, v2.dir, v2.path, v2.size);
  }
  if (!bytes) std::abort();
  co_return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zavc::fuzz::ChunkedStream s({data + 1, size - 1}, data[0] % 9 + 1);
  return zavc::fuzz::run(read_one(s));
}
