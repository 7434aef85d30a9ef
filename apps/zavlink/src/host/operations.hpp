// What the user interface, the console and the self-test do to running host
// sessions: each operation walks the registry under its lock, changes the
// sessions it selects, tells their viewers and redraws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/session.hpp"

namespace zavc::host {

// One session by its id, or all of them.
struct Which {
  bool one = false;
  std::uint64_t session_id = 0;
  static Which all() { return {}; }
  static Which session(std::uint64_t id) { return {true, id}; }
};

void set_stream_quality(HostSessions& registry, std::optional<std::uint8_t> quality,
                        std::optional<std::uint8_t> frame_rate);
void set_secure_display(HostSessions& registry, bool on);
void start_share(HostSessions& registry, Which which);
void stop_share(HostSessions& registry, Which which);
void set_share_source(HostSessions& registry, const std::vector<std::uint64_t>& session_ids, const ShareSource& source);
void take_control_back(HostSessions& registry, Which which);
// Switches control on in every session granted it, or off in all.
void set_control_enabled(HostSessions& registry, bool on);
void broadcast_mic_state(HostSessions& registry);
void close_session(HostSessions& registry, std::uint64_t session_id);
std::size_t close_all_sessions(HostSessions& registry);
// Closes the viewer's sessions, drops its note and withdraws its admissions.
void end_session(HostSessions& registry, const Key32& viewer_key);
// Ends the session's call unless it has none (state 0): cancels a pending
// call question, takes the leg out of the hub and tells the viewer (call
// state 0). Holds the session's call lock throughout.
void end_session_call(HostSession& session, CallPort& calls);
void end_call(HostSessions& registry, std::uint64_t session_id);
std::size_t send_chat_to_all(HostSessions& registry, const std::string& text);

// An answered connection request, as the note of its session.
struct AnsweredRequest {
  Key32 viewer_key{};
  std::optional<std::uint32_t> device_id;
  std::string name;  // as the viewer gave it; invalid UTF-8 is replaced
  bool direct = false;
};
void note_request_answer(HostSessions& registry, const AnsweredRequest& request, bool trusted);
void add_invite(HostSessions& registry, const Key32& viewer_key, std::string id_text, std::string name,
                ShareSource source, std::uint8_t quality);
void remove_invite(HostSessions& registry, const Key32& viewer_key);

// The listener the accept loop registers with the calls hub: refreshes the
// sessions on the host's runtime after every change of the hub.
std::function<void()> calls_listener(std::weak_ptr<HostSessions> registry);

// The standing administrator-mode grants: (64-character key text, label).
std::vector<std::pair<std::string, std::string>> parse_admin_always(std::string_view text);
std::vector<std::pair<std::string, std::string>> read_admin_always(const std::filesystem::path& data_dir);

}  // namespace zavc::host
