#include "zavc/wire/file_header.hpp"

#include <gtest/gtest.h>

#include "records_support.hpp"

using namespace zavc::wire;
using namespace zavc::wire::testing;
using zavc::core::MemoryRecvStream;
using zavc::test::run_task;

namespace {

constexpr std::uint64_t k_8gib = 8589934592ull;

auto read_header(const Bytes& b, std::size_t* left = nullptr) {
  MemoryRecvStream s(b);
  auto r = run_task(read_file_stream_header(s));
  if (left != nullptr) *left = s.remaining();
  return r;
}

Bytes zlf1(std::uint16_t n, std::uint64_t size) {
  return Builder().raw("ZLF1").u32(7).u16(n).raw(std::string(n, 'n')).u64(size).b;
}

Bytes zlf2(std::uint8_t dir, std::uint16_t n, std::uint64_t size) {
  return Builder().raw("ZLF2").u32(7).u32(3).u8(dir).u16(n).raw(std::string(n, 'p')).u64(size).b;
}

Offer offer_with(std::size_t items, std::uint32_t more) {
  Offer o;
  o.batch = 0x01020304;
  o.count = 40;
  o.files = 30;
  o.bytes = 1ull << 40;
  for (std::size_t i = 0; i < items; ++i) {
    o.items.push_back({"item" + std::to_string(i), i * 1000, static_cast<std::uint32_t>(i), i % 2 == 0});
  }
  o.more = more;
  return o;
}

}  // namespace

TEST(FileHeader, WritersProduceTheLayout) {
  auto v1 = file_stream_header_v1(5, "a.txt", 300);
  ASSERT_TRUE(v1);
  EXPECT_EQ(*v1, Builder().raw("ZLF1").u32(5).u16(5).raw("a.txt").u64(300).b);
  auto v2 = file_stream_header_v2(5, 9, true, "dir/sub", 0);
  ASSERT_TRUE(v2);
  EXPECT_EQ(*v2, Builder().raw("ZLF2").u32(5).u32(9).u8(1).u16(7).raw("dir/sub").u64(0).b);

  auto long_name = file_stream_header_v1(1, std::string(2000, 'x'), 1);
  EXPECT_EQ(long_name->size(), 18 + 1024u);
  auto cyr = file_stream_header_v1(1, "x" + repeat("ж", 1000), 1);  // byte 1024 falls inside a letter
  EXPECT_EQ(cyr->size(), 18 + 1023u);
  auto long_path = file_stream_header_v2(1, 1, false, std::string(5000, 'p'), 1);
  EXPECT_EQ(long_path->size(), 23 + 4096u);

  // Writers refuse what the reader would refuse.
  EXPECT_TRUE(file_stream_header_v1(1, "f", k_8gib));
  EXPECT_EQ(error_of(file_stream_header_v1(1, "f", k_8gib + 1)), "файл больше 8 ГБ");
  EXPECT_EQ(error_of(file_stream_header_v2(1, 1, false, "f", k_8gib + 1)), "файл больше 8 ГБ");
  EXPECT_EQ(error_of(file_stream_header_v2(1, 1, true, "d", 1)), "у папки нет данных");
}

TEST(FileHeader, ReaderTable) {
  struct Case {
    const char* name;
    Bytes input;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {"ZLF3", Builder().raw("ZLF3").u32(1).b, "это не поток файла"},
      {"name 1024", zlf1(1024, 1), ""},
      {"name 1025", zlf1(1025, 1), "слишком длинное имя файла"},
      {"v1 8 GiB", zlf1(1, k_8gib), ""},
      {"v1 8 GiB + 1", zlf1(1, k_8gib + 1), "файл больше 8 ГБ"},
      {"path 4096", zlf2(0, 4096, 1), ""},
      {"path 4097", zlf2(0, 4097, 1), "слишком длинный путь"},
      {"v2 8 GiB + 1", zlf2(0, 1, k_8gib + 1), "файл больше 8 ГБ"},
      {"folder size 0", zlf2(1, 1, 0), ""},
      {"folder size 1", zlf2(1, 1, 1), "у папки нет данных"},
      {"file size 0", zlf2(0, 1, 0), ""},
      {"folder flag 2", zlf2(2, 1, 0), ""},
      {"cut in the name", Builder().raw("ZLF1").u32(1).u16(10).raw("abc").b, "неожиданный конец потока"},
      {"empty stream", {}, "неожиданный конец потока"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(read_header(c.input)), c.error);
  }

  // The name is not read past a refused length; data after the header stays.
  std::size_t left = 0;
  EXPECT_FALSE(read_header(zlf1(1025, 1), &left));
  EXPECT_EQ(left, 1025u + 8);
  Bytes with_data = *file_stream_header_v2(4, 2, false, "a/ж.txt", 3);
  with_data.insert(with_data.end(), {'x', 'y', 'z'});
  auto h = read_header(with_data, &left);
  ASSERT_TRUE(h);
  EXPECT_EQ(left, 3u);
  const auto& entry = std::get<BatchEntryHeader>(*h);
  EXPECT_EQ(entry.batch, 4u);
  EXPECT_EQ(entry.index, 2u);
  EXPECT_FALSE(entry.dir);
  EXPECT_EQ(entry.path, "a/ж.txt");
  EXPECT_EQ(entry.size, 3u);
  auto bad_utf8 = read_header(Builder().raw("ZLF1").u32(1).u16(2).raw("a\xFF").u64(0).b);
  EXPECT_EQ(std::get<FileHeader>(*bad_utf8).name, "a\xEF\xBF\xBD");
}

TEST(FileHeader, OfferLayoutAndCaps) {
  Bytes out;
  ASSERT_TRUE(encode_offer(offer_with(25, 3), out));
  MemoryRecvStream s(out);
  auto o = run_task(read_offer(s));
  ASSERT_TRUE(o) << o.error().full();
  EXPECT_EQ(o->items.size(), 20u);
  EXPECT_EQ(o->more, 8u);
  EXPECT_EQ(o->items[19].name, "item19");
  EXPECT_EQ(o->items[19].bytes, 19000u);
  EXPECT_EQ(o->items[19].files, 19u);
  EXPECT_FALSE(o->items[19].dir);
  EXPECT_EQ(o->bytes, 1ull << 40);
  EXPECT_FALSE(o->point);

  // Body offsets 4..8: the point flag and values.
  const std::size_t body = 4;
  EXPECT_EQ(Bytes(out.begin() + body + 4, out.begin() + body + 9), (Bytes{0, 0, 0, 0, 0}));
  Offer with_point = offer_with(1, 0);
  with_point.point = OfferPoint{10, 20};
  Bytes p;
  ASSERT_TRUE(encode_offer(with_point, p));
  EXPECT_EQ(Bytes(p.begin() + body + 4, p.begin() + body + 9), (Bytes{1, 0, 10, 0, 20}));
  zavc::wire::ByteReader mem(p);
  auto back = read_offer(mem);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->point);
  EXPECT_EQ(back->point->x, 10);
  EXPECT_EQ(back->point->y, 20);

  // Twenty items with 300-byte names cut at a character boundary.
  Offer wide = offer_with(0, 0);
  for (int i = 0; i < 20; ++i) wide.items.push_back({"ab" + repeat("ж", 150), 1, 1, false});
  Bytes w;
  ASSERT_TRUE(encode_offer(wide, w));
  EXPECT_LE(w.size() - 4, 5410u);
  MemoryRecvStream ws(w);
  auto wo = run_task(read_offer(ws));
  ASSERT_TRUE(wo);
  EXPECT_EQ(wo->items.size(), 20u);
  EXPECT_EQ(wo->items[0].name.size(), 254u);  // 255 would split a letter
  EXPECT_EQ(wo->more, 0u);
}

TEST(FileHeader, OfferLimits) {
  MemoryRecvStream long_body(Builder().u32(16385).raw("x").b);
  EXPECT_EQ(error_of(run_task(read_offer(long_body))), "слишком длинное описание файлов: 16385");
  EXPECT_EQ(long_body.remaining(), 1u);

  auto with_count = [](std::uint32_t count, std::string_view extra) {
    Builder body;
    body.u32(1).u8(0).u16(0).u16(0).u32(count).u32(0).u64(0).u8(0).u32(0).raw(extra);
    return Builder()
        .u32(static_cast<std::uint32_t>(body.b.size()))
        .raw({reinterpret_cast<const char*>(body.b.data()), body.b.size()})
        .b;
  };
  MemoryRecvStream many(with_count(100001, ""));
  EXPECT_EQ(error_of(run_task(read_offer(many))), "слишком много файлов: 100001");
  MemoryRecvStream limit(with_count(100000, "trailing bytes are ignored"));
  EXPECT_TRUE(run_task(read_offer(limit)));

  Offer too_many = offer_with(1, 0);
  too_many.count = 100001;
  Bytes out{9};
  EXPECT_EQ(error_of(encode_offer(too_many, out)), "слишком много файлов: 100001");
  EXPECT_EQ(out, Bytes{9}) << "nothing is appended";

  // A body too short for its fields.
  Bytes cut;
  ASSERT_TRUE(encode_offer(offer_with(2, 0), cut));
  cut[3] -= 5;
  cut.resize(cut.size() - 5);
  MemoryRecvStream cs(cut);
  auto r = run_task(read_offer(cs));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(zavc::core::StreamError::UnexpectedEnd));
}
