// Helpers shared by the engine's source files.
#pragma once

#include <string>
#include <string_view>

#include "zavc/messenger/engine.hpp"

namespace zavc::messenger::engine {

inline constexpr const char* k_engine_target = "zavc_app::messenger::engine";

Msg system_message(MessengerEngine& e, std::string id, std::string text);
// Appends a quiet system notice with a new id.
void add_notice(MessengerEngine& e, std::string_view chat_id, std::string text);
// The first n characters (Unicode scalar values).
std::string first_chars(std::string_view s, std::size_t n);
// The user text of a server Error code.
std::string error_code_text(int code);
// Error code text for an Error reply, else the reply's description cut to 80 characters.
std::string error_text(const proto::RdvServerMsg& reply);

}  // namespace zavc::messenger::engine
