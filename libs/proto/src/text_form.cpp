// The diagnostic text form of protobuf messages, built from reflection:
// Name { field: value, ... }, byte strings as decimal lists, absent messages
// as None, present ones as Some(...), enumerations by name.
#include <fmt/format.h>
#include <google/protobuf/descriptor.h>

#include "zavc/proto/codec.hpp"

namespace zavc::proto {

namespace pb = google::protobuf;

namespace {

// Escapes quotes, backslashes and control characters, so that the value stays on one log line.
void quote(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    // Where char is signed, bytes of multi-byte UTF-8 characters are negative and would pass the c
    // < 0x20 test below; as unsigned they are copied unchanged.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Two bytes 01 FF print as [1, 255]. The cast makes fmt print a number; a plain char would come
// out as a character.
void put_bytes(std::string& out, std::string_view s) {
  out += '[';
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("{}", static_cast<unsigned char>(s[i]));
  }
  out += ']';
}

// Declared early because put_value and put_message call each other for nested messages.
void put_message(std::string& out, const pb::Message& m);

// One value of a field; index < 0 for a singular field.
void put_value(std::string& out, const pb::Message& m, const pb::FieldDescriptor& fd, int index) {
  const pb::Reflection& r = *m.GetReflection();
  const bool rep = index >= 0;
  switch (fd.cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32:
      out += fmt::format("{}", rep ? r.GetRepeatedInt32(m, &fd, index) : r.GetInt32(m, &fd));
      break;
    case pb::FieldDescriptor::CPPTYPE_INT64:
      out += fmt::format("{}", rep ? r.GetRepeatedInt64(m, &fd, index) : r.GetInt64(m, &fd));
      break;
    case pb::FieldDescriptor::CPPTYPE_UINT32:
      out += fmt::format("{}", rep ? r.GetRepeatedUInt32(m, &fd, index) : r.GetUInt32(m, &fd));
      break;
    case pb::FieldDescriptor::CPPTYPE_UINT64:
      out += fmt::format("{}", rep ? r.GetRepeatedUInt64(m, &fd, index) : r.GetUInt64(m, &fd));
      break;
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
      out += fmt::format("{}", rep ? r.GetRepeatedFloat(m, &fd, index) : r.GetFloat(m, &fd));
      break;
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
      out += fmt::format("{}", rep ? r.GetRepeatedDouble(m, &fd, index) : r.GetDouble(m, &fd));
      break;
    case pb::FieldDescriptor::CPPTYPE_BOOL:
      out += (rep ? r.GetRepeatedBool(m, &fd, index) : r.GetBool(m, &fd)) ? "true" : "false";
      break;
    case pb::FieldDescriptor::CPPTYPE_ENUM: {
      int v = rep ? r.GetRepeatedEnumValue(m, &fd, index) : r.GetEnumValue(m, &fd);
      const pb::EnumValueDescriptor* named = fd.enum_type()->FindValueByNumber(v);
      // A number the enum does not name is printed as it is, so it still shows up in the log.
      out += named != nullptr ? named->name() : fmt::format("{}", v);
      break;
    }
    case pb::FieldDescriptor::CPPTYPE_STRING: {
      // The reference getters may put the string here and return a reference to it, so it has to
      // live as long as s.
      std::string scratch;
      const std::string& s =
          rep ? r.GetRepeatedStringReference(m, &fd, index, &scratch) : r.GetStringReference(m, &fd, &scratch);
      // Reflection gives string and bytes fields the same C++ type; only the declared type tells
      // them apart.
      fd.type() == pb::FieldDescriptor::TYPE_BYTES ? put_bytes(out, s) : quote(out, s);
      break;
    }
    case pb::FieldDescriptor::CPPTYPE_MESSAGE:
      put_message(out, rep ? r.GetRepeatedMessage(m, &fd, index) : r.GetMessage(m, &fd));
      break;
  }
}

// Writes Member(value), or None when nothing is set. Oneof members cannot be repeated, hence the
// index of -1.
void put_oneof(std::string& out, const pb::Message& m, const pb::OneofDescriptor& oneof) {
  const pb::FieldDescriptor* set = m.GetReflection()->GetOneofFieldDescriptor(m, &oneof);
  if (set == nullptr) {
    out += "None";
    return;
  }
  out += member_name(*set);
  out += '(';
  put_value(out, m, *set, -1);
  out += ')';
}

void put_field(std::string& out, const pb::Message& m, const pb::FieldDescriptor& fd) {
  const pb::Reflection& r = *m.GetReflection();
  // Repeated fields have to be handled first, because HasField may not be called on them.
  if (fd.is_repeated()) {
    out += '[';
    const int n = r.FieldSize(m, &fd);
    for (int i = 0; i < n; ++i) {
      if (i > 0) out += ", ";
      put_value(out, m, fd, i);
    }
    out += ']';
  } else if (fd.cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) {
    if (!r.HasField(m, &fd)) {
      out += "None";
      return;
    }
    out += "Some(";
    put_value(out, m, fd, -1);
    out += ')';
  } else {
    // Scalars show no presence: an unset one prints its default, such as 0 or "".
    put_value(out, m, fd, -1);
  }
}

void put_message(std::string& out, const pb::Message& m) {
  const pb::Descriptor& d = *m.GetDescriptor();
  out += d.name();
  // A message type without fields prints as its bare name, which is how "Ack(Ack)" comes about.
  if (d.field_count() == 0) return;
  out += " { ";
  bool first = true;
  // Declaration order; a oneof is shown once, where its first member stands.
  for (int i = 0; i < d.field_count(); ++i) {
    const pb::FieldDescriptor& fd = *d.field(i);
    const pb::OneofDescriptor* oneof = fd.real_containing_oneof();
    // Later members of a oneof are passed over even if one of them is the set one; put_oneof finds
    // it from the first member's place.
    if (oneof != nullptr && oneof->field(0) != &fd) continue;
    if (!first) out += ", ";
    first = false;
    out += oneof != nullptr ? oneof->name() : fd.name();
    out += ": ";
    if (oneof != nullptr) {
      // Checked here although put_oneof checks too, since otherwise an unset oneof would print as
      // Some(None).
      if (m.GetReflection()->GetOneofFieldDescriptor(m, oneof) == nullptr) {
        out += "None";
      } else {
        out += "Some(";
        put_oneof(out, m, *oneof);
        out += ')';
      }
    } else {
      put_field(out, m, fd);
    }
  }
  out += " }";
}

}  // namespace

// Only ASCII a to z are raised, without regard to locale. Any other character after an underscore
// is kept and uses up the pending capital: a_1b becomes A1b.
std::string member_name(const pb::FieldDescriptor& field) {
  std::string out;
  bool upper = true;
  for (char c : field.name()) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

std::string text_form(const pb::Message& msg) {
  std::string out;
  put_message(out, msg);
  return out;
}

// Calls put_oneof directly, so the set member is not wrapped in Some(...) as it is inside a whole
// message. The oneof must belong to msg's own type.
std::string oneof_text(const pb::Message& msg, const pb::OneofDescriptor& oneof) {
  std::string out;
  put_oneof(out, msg, oneof);
  return out;
}

}  // namespace zavc::proto
