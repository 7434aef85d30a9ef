// Helpers shared by the engine's source files.
#pragma once

#include <string>
#include <string_view>

#include "zavc/messenger/engine.hpp"

namespace zavc::messenger::engine {

inline constexpr const char* k_engine_target = "zavc_app::messenger::engine";

// Writes both files on the calling thread (never the UI's: the pool's or a
// test's); then removes the voice files of messages gone since the last write.
bool write_store(MessengerEngine& e);
// A note's file whose message is in the store now: the next write removes it
// should the message be gone by then.
void note_stored(MessengerEngine& e, const std::string& file);
// After a store write that referred to `referenced`: removes the files of the
// notes the write before or `added` had and this one has not. In the save turn.
void forget_removed_notes(MessengerEngine& e, std::set<std::string> referenced, const std::set<std::string>& added);
// Removes a received note's file and its count.
void drop_voice_file(MessengerEngine& e, const std::string& file);
// The checks a received chat message passes before anything of it is
// written: a group message needs a group this device is in and a sender in it.
bool accepts_message(const Store& s, const ItemContext& ctx);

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
