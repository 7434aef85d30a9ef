// The actions on one message of a conversation that the engine has no
// operation for: taking an own message back from everyone, sending a failed
// one again, and the check before an edit starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zavc/core/error.hpp"
#include "zavc/messenger/engine.hpp"

namespace zavc::ui::messenger_ui {

// Removes the own message (at most 2 minutes old) here and queues its
// deletion for every other member who was handed it. Errors are the user's
// texts ("чат не найден", …).
Result<void> delete_for_everyone(const zavc::messenger::EnginePtr& e, std::string_view chat_id, std::string_view msg_id,
                                 std::uint64_t now_ms);

// Marks the message waiting again and starts a pass; a missing one changes nothing.
void retry_message(const zavc::messenger::EnginePtr& e, std::string_view chat_id, std::string_view msg_id);

// The text of an own message that may still be edited at now_ms; nothing otherwise.
std::optional<std::string> editable_text(const zavc::messenger::EnginePtr& e, std::string_view chat_id,
                                         std::string_view msg_id, std::uint64_t now_ms);

}  // namespace zavc::ui::messenger_ui
