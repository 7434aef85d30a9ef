// Texts of the host side that people read: session labels, the rights
// words of a finished session, the console lines of a session and the
// consent text of a connection request. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zavc::host {

// The five flags a session was granted, from the rights mask of its
// admission (bit 4 counts only without bit 0).
struct SessionRights {
  bool view = false;
  bool input = false;
  bool clipboard = false;
  bool files = false;
  bool call_only = false;

  static SessionRights from_mask(std::uint64_t mask);
};

// "ключ " and the 64 hex digits: a viewer known by its key only.
std::string key_id_text(const std::array<std::uint8_t, 32>& key);
// "123-456-789" for a 9-digit ID, else key_id_text.
std::string id_text(std::optional<std::uint32_t> device_id, const std::array<std::uint8_t, 32>& key);

// A name that says no more than the ID text `id`: empty, or the same ID in
// any of its forms ("976-406-348", "976 406 348", "976406348"). A computer
// without a name of its own sends its ID as one.
bool only_the_id(std::string_view name, std::string_view id);
// The name a viewer gave, or nothing when it only says its ID `id` again:
// every label and call list then names it by its ID once.
std::string peer_name(std::string_view name, std::string_view id);
// The name to show for a viewer: its own when it says more than its ID,
// else the ID ("633 964 728" for a device ID, as every window writes it).
std::string shown_name(std::string_view name, std::string_view id);
// A label ("ID · name · route") with the parts after its ID that only
// repeat that ID left out.
std::string without_repeated_id(std::string_view label);

// How the viewer came in ("через сервер", "напрямую"), with "доверенное, "
// before it while its device is on the trusted list.
std::string route_text(std::string_view via, bool trusted);
// ID text, name and route joined by " · ", empty parts and a name that only
// repeats the ID left out.
std::string session_label(std::string_view id, std::string_view name, std::string_view via);
// The ID text, and " · " with the name when it says more than the ID.
std::string who_text(std::string_view id, std::string_view name);

// The rights words of a finished session ("только просмотр" when none apply).
std::string ended_rights_text(const SessionRights& rights, bool control_granted_at_end);

// The console lines when a session starts and ends.
std::string session_started_lines(std::string_view label, const SessionRights& rights,
                                  std::string_view no_picture = {});
std::string session_ended_line(std::uint64_t seconds);

// The warning a person must read before allowing a connection, with the verdict.
struct ConsentRequest {
  std::string name;
  std::optional<std::uint32_t> device_id;
  std::string key_text;
  bool direct = false;
  std::string code;
};
std::string consent_text(const ConsentRequest& request);

}  // namespace zavc::host
