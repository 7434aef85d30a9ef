// Helpers around the server-session envelopes RdvClientMsg / RdvServerMsg:
// the text of a reply for logs, the push-wake request, the registration
// refusal. Encoding and strict decoding are codec.hpp (the encoded length of
// a request is RdvClientMsg::ByteSizeLong()), framing framing.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zavc/proto/codec.hpp"
#include "zavc/proto/messages.hpp"

namespace zavc::proto {

// The member of a server message as "Member(text form)", e.g.
// "Ack(Ack)" or "Error(Error { code: Offline, ... })"; "None" without one.
std::string member_text(const RdvServerMsg& msg);

// Texts sent in PushWakeRequest.caller_name are cut to this many characters.
inline constexpr std::size_t k_caller_name_chars = 64;
PushWakeRequest push_wake_request(std::uint32_t target_id, std::int32_t requested_mode, std::string_view caller_name);

// A registration the server answered with Error.
struct Refused {
  std::int32_t code = 0;
  std::uint32_t retry_after_ms = 0;
  // "Refused { code: 3, retry_after_ms: 0 }"
  std::string text_form() const;
};

}  // namespace zavc::proto
