// Encoding, strict decoding and the diagnostic text form of every protobuf
// message of the server session, pairing and mail. libprotobuf encodes; the
// decoder is our own, driven by the message descriptors, because the
// protocol refuses what libprotobuf lets through (a known field with another
// wire type, over-long varints, deep nesting) and needs error paths.
#pragma once

#include <google/protobuf/message.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::proto {

// Nested messages and skipped groups may go this many levels below the
// outermost message.
inline constexpr int k_max_depth = 100;

enum class DecodeFault {
  Truncated,  // input ends inside a value, or a length runs past its end
  Varint,     // more than ten bytes, or a tenth byte above 1
  Key,        // key above 2^32-1, wire type 6 or 7, field number 0
  WireType,   // a known field with another wire type than its own
  EndGroup,   // end-group key without its start, or for another field
  Utf8,       // a string field that is not valid UTF-8
  Depth,      // nesting deeper than k_max_depth
};

struct DecodeError {
  DecodeFault fault = DecodeFault::Truncated;
  std::string description;
  // (message name, field name) pairs, innermost first; a oneof member is
  // named by its oneof ("RdvServerMsg", "msg").
  std::vector<std::pair<std::string, std::string>> path;

  // "AppVersion.major: PairHello.app_version: <description>"
  std::string text() const;
  ::zavc::Error to_error() const;
};

// Decodes bytes into msg under the protocol's rules (fields merge into what
// msg already holds; unknown fields are skipped, never kept). On failure msg
// is left partly filled and must not be used.
std::expected<void, DecodeError> merge_strict(std::span<const std::uint8_t> bytes, google::protobuf::Message& msg);

template <class M>
Result<M> decode(std::span<const std::uint8_t> bytes) {
  M msg;
  if (auto r = merge_strict(bytes, msg); !r) return std::unexpected(r.error().to_error());
  return msg;
}

// Fields in ascending tag order, defaults left out, numbers packed.
std::vector<std::uint8_t> encode(const google::protobuf::Message& msg);
// Appends the encoding to out.
void encode_to(const google::protobuf::Message& msg, std::vector<std::uint8_t>& out);

// The diagnostic form for logs and error texts:
// Error { code: RateLimited, retry_after_ms: 60000, detail: "" }.
std::string text_form(const google::protobuf::Message& msg);

// The set member of a oneof as "Member(text)", e.g.
// "Registered(RegisterResponse { binding: None })"; "None" when unset.
std::string oneof_text(const google::protobuf::Message& msg, const google::protobuf::OneofDescriptor& oneof);

// Text-form name of a oneof member: the field name in upper camel case
// (forward_intent_ack -> ForwardIntentAck).
std::string member_name(const google::protobuf::FieldDescriptor& field);

}  // namespace zavc::proto
