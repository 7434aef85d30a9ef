// The strict protobuf decoder: walks the bytes once, checks every rule of the
// protocol and fills the message through reflection.
#include <fmt/format.h>
#include <google/protobuf/descriptor.h>

#include <bit>
#include <cstring>

#include "zavc/core/text.hpp"
#include "zavc/proto/codec.hpp"

namespace zavc::proto {

namespace pb = google::protobuf;

namespace {

// The values are the low three bits of a field key, so they can be compared directly with
// Key::wire.
enum WireType : std::uint32_t { Varint = 0, Fixed64 = 1, Delimited = 2, StartGroup = 3, EndGroup = 4, Fixed32 = 5 };

const char* wire_name(std::uint32_t wt) {
  switch (wt) {
    case Varint:
      return "varint";
    case Fixed64:
      return "64 бита";
    case Delimited:
      return "с длиной";
    case StartGroup:
      return "начало группы";
    case EndGroup:
      return "конец группы";
    case Fixed32:
      return "32 бита";
  }
  return "?";
}

using Fail = std::unexpected<DecodeError>;
template <class T = void>
using Res = std::expected<T, DecodeError>;

// The path starts empty; merge_message adds to it as the error travels outwards.
Fail fault(DecodeFault f, std::string description) { return Fail(DecodeError{f, std::move(description), {}}); }

// A view of the unread bytes, which it does not own. Functions taking it by reference consume
// input from the caller's cursor; a copy moves on its own.
struct Cursor {
  const std::uint8_t* p;
  const std::uint8_t* end;
  std::size_t left() const { return static_cast<std::size_t>(end - p); }
};

// Bytes AC 02 give 0x2C + (2 << 7) = 300. Nine bytes fill 63 bits, so the tenth may add only the
// last one, hence the limit of 1. Padded forms within ten bytes are accepted: 80 00 reads as 0.
Res<std::uint64_t> read_varint(Cursor& c) {
  std::uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (c.p == c.end) return fault(DecodeFault::Truncated, "данные оборвались внутри числа");
    std::uint8_t b = *c.p++;
    if (i == 9 && b > 1) return fault(DecodeFault::Varint, "некорректный varint");
    v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return v;
  }
  return fault(DecodeFault::Varint, "некорректный varint");
}

struct Key {
  std::uint32_t field;
  std::uint32_t wire;
};

// The upper bits are the field number and the low three the wire type: 0x12 is field 2, wire type
// 2. The 32-bit limit on the key keeps the field number below 2^29, so the later cast to int
// cannot overflow.
Res<Key> read_key(Cursor& c) {
  auto k = read_varint(c);
  if (!k) return Fail(std::move(k).error());
  if (*k > 0xFFFFFFFFull) return fault(DecodeFault::Key, fmt::format("некорректный ключ поля: {}", *k));
  Key key{static_cast<std::uint32_t>(*k >> 3), static_cast<std::uint32_t>(*k & 7)};
  if (key.wire > 5) return fault(DecodeFault::Key, fmt::format("некорректный тип поля: {}", key.wire));
  if (key.field == 0) return fault(DecodeFault::Key, "номер поля 0");
  return key;
}

// Compares n with the bytes left instead of computing p + n first, since a 64-bit length from the
// input could push the pointer out of range. On failure the cursor stays where it was.
Res<Cursor> take(Cursor& c, std::uint64_t n) {
  if (n > c.left()) return fault(DecodeFault::Truncated, "длина выходит за конец данных");
  Cursor sub{c.p, c.p + n};
  c.p += n;
  return sub;
}

Res<Cursor> take_delimited(Cursor& c) {
  auto len = read_varint(c);
  if (!len) return Fail(std::move(len).error());
  return take(c, *len);
}

// Puts the bytes together little-endian by shifting, so the result does not depend on the host's
// byte order: 01 02 00 00 gives 513.
Res<std::uint64_t> read_fixed(Cursor& c, std::size_t width) {
  auto bytes = take(c, width);
  if (!bytes) return Fail(std::move(bytes).error());
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(bytes->p[i]) << (8 * i);
  return v;
}

// Declared early because skip_group and skip_field call each other.
Res<> skip_field(Cursor& c, Key key, int depth);

// A group at the given level, its start key already read.
Res<> skip_group(Cursor& c, std::uint32_t field, int depth) {
  // Bounds the recursion: a run of start-group keys would otherwise use one pair of stack frames
  // per key.
  if (depth > k_max_depth) return fault(DecodeFault::Depth, "слишком глубокая вложенность");
  for (;;) {
    if (c.p == c.end) return fault(DecodeFault::Truncated, "группа не закрыта");
    auto key = read_key(c);
    if (!key) return Fail(std::move(key).error());
    // Nested groups consume their own end keys inside skip_field, so an end key seen here has to
    // carry this group's number.
    if (key->wire == EndGroup) {
      if (key->field != field) return fault(DecodeFault::EndGroup, "конец группы не совпадает с началом");
      return {};
    }
    if (auto r = skip_field(c, *key, depth); !r) return r;
  }
}

// Skips a field of a message (or group) at the given level.
Res<> skip_field(Cursor& c, Key key, int depth) {
  switch (key.wire) {
    case Varint: {
      // Decoded although the value is dropped, so a malformed varint fails in an unknown field
      // too.
      auto v = read_varint(c);
      if (!v) return Fail(std::move(v).error());
      return {};
    }
    case Fixed64:
    case Fixed32: {
      auto v = take(c, key.wire == Fixed64 ? 8 : 4);
      if (!v) return Fail(std::move(v).error());
      return {};
    }
    case Delimited: {
      // Only the length is checked; the content of an unknown field is not looked into, even if it
      // holds a nested message.
      auto v = take_delimited(c);
      if (!v) return Fail(std::move(v).error());
      return {};
    }
    case StartGroup:
      return skip_group(c, key.field, depth + 1);
    default:
      // Only EndGroup gets here, as read_key has refused wire types 6 and 7. The end keys of open
      // groups are taken by skip_group before it calls this function.
      return fault(DecodeFault::EndGroup, "конец группы без начала");
  }
}

// The wire type of a single, unpacked value. The default covers the varint kinds: plain and zigzag
// integers, bool and enum.
std::uint32_t wire_type_of(const pb::FieldDescriptor& fd) {
  switch (fd.type()) {
    case pb::FieldDescriptor::TYPE_FIXED64:
    case pb::FieldDescriptor::TYPE_SFIXED64:
    case pb::FieldDescriptor::TYPE_DOUBLE:
      return Fixed64;
    case pb::FieldDescriptor::TYPE_FIXED32:
    case pb::FieldDescriptor::TYPE_SFIXED32:
    case pb::FieldDescriptor::TYPE_FLOAT:
      return Fixed32;
    case pb::FieldDescriptor::TYPE_STRING:
    case pb::FieldDescriptor::TYPE_BYTES:
    case pb::FieldDescriptor::TYPE_MESSAGE:
      return Delimited;
    case pb::FieldDescriptor::TYPE_GROUP:
      return StartGroup;
    default:
      return Varint;
  }
}

// Stores one number of a scalar field; later values replace, list items append.
void put_number(pb::Message& m, const pb::FieldDescriptor& fd, std::uint64_t raw) {
  const pb::Reflection& r = *m.GetReflection();
  const bool rep = fd.is_repeated();
  // Keeps the low 32 bits. A negative int32 is sent as a 64-bit varint, so -1 arrives as 64 one
  // bits and comes out as -1 again.
  auto i32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
  switch (fd.type()) {
    case pb::FieldDescriptor::TYPE_SINT32: {
      auto u = static_cast<std::uint32_t>(raw);
      // Undoes zigzag: the low bit is the sign, and ~(u & 1) + 1 is all ones when it is set. So 3
      // becomes 1 ^ 0xFFFFFFFF = -2, and 4 becomes 2.
      i32 = static_cast<std::int32_t>((u >> 1) ^ (~(u & 1) + 1));
      [[fallthrough]];
    }
    case pb::FieldDescriptor::TYPE_INT32:
    case pb::FieldDescriptor::TYPE_SFIXED32:
      rep ? r.AddInt32(&m, &fd, i32) : r.SetInt32(&m, &fd, i32);
      break;
    case pb::FieldDescriptor::TYPE_SINT64:
      raw = (raw >> 1) ^ (~(raw & 1) + 1);
      [[fallthrough]];
    case pb::FieldDescriptor::TYPE_INT64:
    case pb::FieldDescriptor::TYPE_SFIXED64: {
      auto v = static_cast<std::int64_t>(raw);
      rep ? r.AddInt64(&m, &fd, v) : r.SetInt64(&m, &fd, v);
      break;
    }
    case pb::FieldDescriptor::TYPE_UINT32:
    case pb::FieldDescriptor::TYPE_FIXED32: {
      auto v = static_cast<std::uint32_t>(raw);
      rep ? r.AddUInt32(&m, &fd, v) : r.SetUInt32(&m, &fd, v);
      break;
    }
    case pb::FieldDescriptor::TYPE_UINT64:
    case pb::FieldDescriptor::TYPE_FIXED64:
      rep ? r.AddUInt64(&m, &fd, raw) : r.SetUInt64(&m, &fd, raw);
      break;
    case pb::FieldDescriptor::TYPE_BOOL:
      // Tests all 64 bits, so 256 is true as well; a cast to a narrower integer first could lose
      // that.
      rep ? r.AddBool(&m, &fd, raw != 0) : r.SetBool(&m, &fd, raw != 0);
      break;
    case pb::FieldDescriptor::TYPE_ENUM:
      // Set by number, because the input may carry one that the enum does not name.
      rep ? r.AddEnumValue(&m, &fd, i32) : r.SetEnumValue(&m, &fd, i32);
      break;
    case pb::FieldDescriptor::TYPE_FLOAT: {
      auto v = std::bit_cast<float>(static_cast<std::uint32_t>(raw));
      rep ? r.AddFloat(&m, &fd, v) : r.SetFloat(&m, &fd, v);
      break;
    }
    case pb::FieldDescriptor::TYPE_DOUBLE: {
      auto v = std::bit_cast<double>(raw);
      rep ? r.AddDouble(&m, &fd, v) : r.SetDouble(&m, &fd, v);
      break;
    }
    default:
      break;  // strings and messages never come here
  }
}

// The wire type must be Varint, Fixed64 or Fixed32; anything else would be read as four bytes.
Res<std::uint64_t> read_number(Cursor& c, std::uint32_t wire) {
  if (wire == Varint) return read_varint(c);
  return read_fixed(c, wire == Fixed64 ? 8 : 4);
}

Res<> merge_message(Cursor c, pb::Message& m, int depth);

// Reads the value of one known field whose key is already consumed. c ends up just past the value
// on success; on failure m may already hold part of it.
Res<> merge_field(Cursor& c, pb::Message& m, const pb::FieldDescriptor& fd, std::uint32_t wire, int depth) {
  const pb::Reflection& r = *m.GetReflection();
  const std::uint32_t own = wire_type_of(fd);
  if (wire != own) {
    // Numeric lists also come packed: one delimited run of values.
    if (wire == Delimited && fd.is_packable()) {
      auto run = take_delimited(c);
      if (!run) return Fail(std::move(run).error());
      // The run has its own end, so a value cut off by it fails instead of reading into the next
      // field. Varint bytes 01 AC 02 append 1 and 300; an empty run appends nothing. Items sent
      // one by one take the default case below.
      while (run->p != run->end) {
        auto v = read_number(*run, own);
        if (!v) return Fail(std::move(v).error());
        put_number(m, fd, *v);
      }
      return {};
    }
    return fault(DecodeFault::WireType,
                 fmt::format("неверный тип поля: {} вместо {}", wire_name(wire), wire_name(own)));
  }
  switch (fd.type()) {
    case pb::FieldDescriptor::TYPE_STRING:
    case pb::FieldDescriptor::TYPE_BYTES: {
      auto v = take_delimited(c);
      if (!v) return Fail(std::move(v).error());
      std::string s(reinterpret_cast<const char*>(v->p), v->left());
      // Only string fields are checked; bytes fields take any content.
      if (fd.type() == pb::FieldDescriptor::TYPE_STRING && !text::is_valid_utf8(s)) {
        return fault(DecodeFault::Utf8, "строка не в UTF-8");
      }
      fd.is_repeated() ? r.AddString(&m, &fd, std::move(s)) : r.SetString(&m, &fd, std::move(s));
      return {};
    }
    case pb::FieldDescriptor::TYPE_MESSAGE: {
      auto v = take_delimited(c);
      if (!v) return Fail(std::move(v).error());
      // The outermost message is level 0, so level 100 still passes and 101 fails. Checked before
      // the submessage is created.
      if (depth + 1 > k_max_depth) return fault(DecodeFault::Depth, "слишком глубокая вложенность");
      // A repeated occurrence of a singular message merges into the first;
      // a oneof member of another kind replaces the set one.
      pb::Message* sub = fd.is_repeated() ? r.AddMessage(&m, &fd) : r.MutableMessage(&m, &fd);
      return merge_message(*v, *sub, depth + 1);
    }
    case pb::FieldDescriptor::TYPE_GROUP:
      // A group is refused only when the schema knows the field; unknown groups are skipped by
      // skip_group.
      return fault(DecodeFault::WireType, "группы не поддерживаются");
    default: {
      auto v = read_number(c, wire);
      if (!v) return Fail(std::move(v).error());
      put_number(m, fd, *v);
      return {};
    }
  }
}

// real_containing_oneof leaves out the synthetic oneof behind a proto3 optional field, so such a
// field goes by its own name.
const std::string& path_name(const pb::FieldDescriptor& fd) {
  const pb::OneofDescriptor* oneof = fd.real_containing_oneof();
  return oneof != nullptr ? oneof->name() : fd.name();
}

// Takes the cursor by value: the caller's has already moved past this message, and c.end is the
// message's own end, which no field can read beyond.
Res<> merge_message(Cursor c, pb::Message& m, int depth) {
  const pb::Descriptor& desc = *m.GetDescriptor();
  while (c.p != c.end) {
    auto key = read_key(c);
    if (!key) return Fail(std::move(key).error());
    const pb::FieldDescriptor* fd = desc.FindFieldByNumber(static_cast<int>(key->field));
    if (fd == nullptr) {
      // An unknown field has no name to report, so this level adds nothing to the path; the
      // enclosing levels still add theirs.
      if (auto r = skip_field(c, *key, depth); !r) return r;
      continue;
    }
    if (auto r = merge_field(c, m, *fd, key->wire, depth); !r) {
      DecodeError e = std::move(r).error();
      // Runs after the inner levels have returned, which is what puts the innermost pair first.
      e.path.emplace_back(desc.name(), path_name(*fd));
      return Fail(std::move(e));
    }
  }
  return {};
}

}  // namespace

std::string DecodeError::text() const {
  std::string out;
  for (const auto& [message, field] : path) out += fmt::format("{}.{}: ", message, field);
  out += description;
  return out;
}

::zavc::Error DecodeError::to_error() const { return ::zavc::Error(fault, text()); }

std::expected<void, DecodeError> merge_strict(std::span<const std::uint8_t> bytes, pb::Message& msg) {
  // Empty input succeeds and leaves msg as it was.
  return merge_message(Cursor{bytes.data(), bytes.data() + bytes.size()}, msg, 0);
}

void encode_to(const pb::Message& msg, std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  // Computes and caches the sizes that the serializing call below reads, so the order matters and
  // msg must not change in between.
  const std::size_t n = msg.ByteSizeLong();
  out.resize(at + n);
  msg.SerializeWithCachedSizesToArray(out.data() + at);
}

std::vector<std::uint8_t> encode(const pb::Message& msg) {
  std::vector<std::uint8_t> out;
  encode_to(msg, out);
  return out;
}

}  // namespace zavc::proto
