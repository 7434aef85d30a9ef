// Helpers for the session-record tests: byte buffers built field by field
// and readers run to completion over bytes in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/stream.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/wire/stream_io.hpp"

namespace zavc::wire::testing {

using Bytes = std::vector<std::uint8_t>;

// Appends fields in order: integers by their type's width, strings raw.
struct Builder {
  Bytes b;
  Builder& u8(std::uint8_t v) { return put_u8(b, v), *this; }
  Builder& u16(std::uint16_t v) { return put_u16(b, v), *this; }
  Builder& u32(std::uint32_t v) { return put_u32(b, v), *this; }
  Builder& u64(std::uint64_t v) { return put_u64(b, v), *this; }
  Builder& raw(std::string_view s) { return put_raw(b, s), *this; }
};

inline std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The full text of a failed result's error ("" when it succeeded).
template <class R>
std::string error_of(const R& r) {
  return r ? std::string() : r.error().full();
}

// One session message kind, given by its encoder and reader: encoding,
// reading back from memory, and a round trip that unpacks the variant.
template <class Msg, auto Encode, auto Read>
struct MsgCodec {
  static Bytes encoded(const Msg& m) {
    Bytes out;
    EXPECT_TRUE(Encode(m, out));
    return out;
  }
  static auto read_one(const Bytes& b) {
    core::MemoryRecvStream s(b);
    return zavc::test::run_task(Read(s));
  }
  template <class T>
  static T round_trip(const Msg& m) {
    auto r = read_one(encoded(m));
    EXPECT_TRUE(r && *r) << error_of(r);
    return std::get<T>(**r);
  }
};

}  // namespace zavc::wire::testing
