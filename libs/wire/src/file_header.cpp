#include "zavc/wire/file_header.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "zavc/core/text.hpp"
#include "zavc/wire/names.hpp"

namespace zavc::wire {

namespace {

constexpr std::string_view k_magic_v1 = "ZLF1";
constexpr std::string_view k_magic_v2 = "ZLF2";

Result<void> check_size(std::uint64_t size) {
  if (size > k_max_file_size) return zavc::fail("файл больше 8 ГБ");
  return {};
}

Result<void> check_entry(bool dir, std::uint64_t size) {
  if (auto r = check_size(size); !r) return r;
  if (dir && size != 0) return zavc::fail("у папки нет данных");
  return {};
}

Result<void> check_count(std::uint32_t count) {
  if (count > k_max_offer_count) return zavc::fail(fmt::format("слишком много файлов: {}", count));
  return {};
}

// Reads u16 length (checked against max with the given text), the UTF-8
// bytes and the u64 size that follows them.
core::Task<Result<std::pair<std::string, std::uint64_t>>> read_name_and_size(core::RecvStream& s, std::size_t max,
                                                                             const char* too_long) {
  ZAVC_CO_ASSIGN(std::uint16_t n, read_u16(s));
  if (n > max) co_return zavc::fail(too_long);
  ZAVC_CO_ASSIGN(auto name, read_bytes(s, n));
  ZAVC_CO_ASSIGN(std::uint64_t size, read_u64(s));
  if (auto r = check_size(size); !r) co_return std::unexpected(std::move(r).error());
  co_return std::pair{text::lossy_utf8(std::string_view(reinterpret_cast<const char*>(name.data()), name.size())),
                      size};
}

Result<Offer> parse_offer_body(std::span<const std::uint8_t> body) {
  ByteReader r(body);
  Offer o;
  ZAVC_ASSIGN_OR_RETURN(o.batch, r.u32());
  ZAVC_ASSIGN_OR_RETURN(std::uint8_t has_point, r.u8());
  ZAVC_ASSIGN_OR_RETURN(std::uint16_t x, r.u16());
  ZAVC_ASSIGN_OR_RETURN(std::uint16_t y, r.u16());
  if (has_point != 0) o.point = OfferPoint{x, y};
  ZAVC_ASSIGN_OR_RETURN(o.count, r.u32());
  ZAVC_ASSIGN_OR_RETURN(o.files, r.u32());
  ZAVC_ASSIGN_OR_RETURN(o.bytes, r.u64());
  ZAVC_ASSIGN_OR_RETURN(std::uint8_t k, r.u8());
  for (unsigned i = 0; i < k; ++i) {
    OfferItem& item = o.items.emplace_back();
    ZAVC_ASSIGN_OR_RETURN(std::uint8_t dir, r.u8());
    item.dir = dir != 0;
    ZAVC_ASSIGN_OR_RETURN(item.files, r.u32());
    ZAVC_ASSIGN_OR_RETURN(item.bytes, r.u64());
    ZAVC_ASSIGN_OR_RETURN(std::string name, read_short_text(r));
    item.name = clean_peer_text(name);
  }
  ZAVC_ASSIGN_OR_RETURN(o.more, r.u32());  // bytes after it are ignored
  ZAVC_TRY(check_count(o.count));
  return o;
}

Error body_too_long(std::uint32_t n) { return Error(fmt::format("слишком длинное описание файлов: {}", n)); }

}  // namespace

Result<std::vector<std::uint8_t>> file_stream_header_v1(std::uint32_t batch, std::string_view name,
                                                        std::uint64_t size) {
  if (auto r = check_size(size); !r) return std::unexpected(std::move(r).error());
  std::vector<std::uint8_t> out;
  put_raw(out, k_magic_v1);
  put_u32(out, batch);
  std::string_view cut = text::cut_utf8(name, k_max_file_name);
  put_u16(out, static_cast<std::uint16_t>(cut.size()));
  put_raw(out, cut);
  put_u64(out, size);
  return out;
}

Result<std::vector<std::uint8_t>> file_stream_header_v2(std::uint32_t batch, std::uint32_t index, bool dir,
                                                        std::string_view path, std::uint64_t size) {
  if (auto r = check_entry(dir, size); !r) return std::unexpected(std::move(r).error());
  std::vector<std::uint8_t> out;
  put_raw(out, k_magic_v2);
  put_u32(out, batch);
  put_u32(out, index);
  put_u8(out, dir ? 1 : 0);
  std::string_view cut = text::cut_utf8(path, k_max_file_path);
  put_u16(out, static_cast<std::uint16_t>(cut.size()));
  put_raw(out, cut);
  put_u64(out, size);
  return out;
}

core::Task<Result<FileStreamHeader>> read_file_stream_header(core::RecvStream& s) {
  std::array<std::uint8_t, 4> magic{};
  if (auto r = co_await core::read_exact(s, magic); !r) co_return std::unexpected(std::move(r).error());
  const std::string_view m(reinterpret_cast<const char*>(magic.data()), magic.size());
  if (m != k_magic_v1 && m != k_magic_v2) co_return zavc::fail("это не поток файла");
  ZAVC_CO_ASSIGN(std::uint32_t batch, read_u32(s));
  if (m == k_magic_v1) {
    ZAVC_CO_ASSIGN(auto rest, read_name_and_size(s, k_max_file_name, "слишком длинное имя файла"));
    co_return FileHeader{batch, std::move(rest.first), rest.second};
  }
  ZAVC_CO_ASSIGN(std::uint32_t index, read_u32(s));
  ZAVC_CO_ASSIGN(std::uint8_t dir, read_u8(s));
  ZAVC_CO_ASSIGN(auto rest, read_name_and_size(s, k_max_file_path, "слишком длинный путь"));
  if (auto r = check_entry(dir != 0, rest.second); !r) co_return std::unexpected(std::move(r).error());
  co_return BatchEntryHeader{batch, index, dir != 0, std::move(rest.first), rest.second};
}

Result<void> encode_offer(const Offer& o, std::vector<std::uint8_t>& out) {
  if (auto c = check_count(o.count); !c) return c;
  std::vector<std::uint8_t> body;
  put_u32(body, o.batch);
  put_u8(body, o.point ? 1 : 0);
  put_u16(body, o.point ? o.point->x : 0);
  put_u16(body, o.point ? o.point->y : 0);
  put_u32(body, o.count);
  put_u32(body, o.files);
  put_u64(body, o.bytes);
  const std::size_t k = std::min(o.items.size(), k_offer_items);
  put_u8(body, static_cast<std::uint8_t>(k));
  for (std::size_t i = 0; i < k; ++i) {
    const OfferItem& item = o.items[i];
    put_u8(body, item.dir ? 1 : 0);
    put_u32(body, item.files);
    put_u64(body, item.bytes);
    put_short_text_cut(body, item.name, k_offer_item_name);
  }
  put_u32(body, static_cast<std::uint32_t>(o.more + (o.items.size() - k)));
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return {};
}

core::Task<Result<Offer>> read_offer(core::RecvStream& s) {
  ZAVC_CO_ASSIGN(std::uint32_t n, read_u32(s));
  if (n > k_max_offer_body) co_return std::unexpected(body_too_long(n));
  ZAVC_CO_ASSIGN(auto body, read_bytes(s, n));
  co_return parse_offer_body(body);
}

Result<Offer> read_offer(ByteReader& r) {
  ZAVC_ASSIGN_OR_RETURN(std::uint32_t n, r.u32());
  if (n > k_max_offer_body) return std::unexpected(body_too_long(n));
  ZAVC_ASSIGN_OR_RETURN(auto body, r.bytes(n));
  return parse_offer_body(body);
}

}  // namespace zavc::wire
