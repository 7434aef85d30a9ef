// The home page's pure rules: the forms in which IDs are shown, the session
// kind by purpose, the stored form of the connect method, the texts of a
// session's rights and route, the ID cache file, the recent-computer rows and
// what a session end does to the connect card. No Qt objects, no I/O.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/options.hpp"
#include "zavc/core/error.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/net/connect_target.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/proto/pairing.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::ui::main_window {

// Said where a connect or a call is asked for before the network is up:
// the connect card, the call view's add-to-call form.
inline constexpr std::string_view k_network_starting = "Сеть ещё запускается — попробуйте через пару секунд.";

// A device ID as "482-913-053"; any other target trimmed.
std::string display_id(std::string_view text);

// The session a connect asks the host for, by the value the request carries.
enum class SessionMode : std::uint32_t { Screen = 1, ViewOnly = 2, Files = 3, Call = 4 };

// What a connect asks the host for.
struct SessionKind {
  SessionMode mode = SessionMode::Screen;
  bool call = false;
  bool operator==(const SessionKind&) const = default;
};
// By the purpose picker; a value outside the enum asks for control.
SessionKind session_kind(ui::ConnectPurpose purpose);

// The connect method as settings.txt keeps it, and back; a value outside
// either enum is Auto.
main::ConnectMode stored_mode(ui::ConnectMethod method);
ui::ConnectMethod connect_method(main::ConnectMode mode);

// Bits of the granted rights, as the host's gate grants them.
inline constexpr std::uint64_t k_right_screen = net::gate::k_right_view;
inline constexpr std::uint64_t k_right_control = net::gate::k_right_input;
inline constexpr std::uint64_t k_right_clipboard = net::gate::k_right_clipboard;
inline constexpr std::uint64_t k_right_files = net::gate::k_right_files;

// "управление, буфер обмена, файлы", "только файлы", "звонок", …, or
// "только просмотр" when nothing else was granted.
std::string rights_text(SessionKind kind, std::uint64_t granted);
// The tail of the summary line: " · звонок", " · передача файлов", "", …
std::string rights_suffix(SessionKind kind, std::uint64_t granted);

using net::target::route_label;

// The route of a session, one text wherever it is named (card, window
// header, recent computers, history): "через сервер" only when the data
// goes through the server's relay; a direct path says how the computer was
// found, "напрямую" when the server only introduced them.
std::string session_route(proto::DiscoveryMode discovery, bool relayed);

// Whom the session reached: "по коду", the address, or the ID with hyphens;
// the ID the host's grant names wins.
std::string peer_label(const net::target::ConnectTarget& target, std::optional<std::uint32_t> granted_id);

// Whom the card names for a session: the book's name and the peer
// ("Ира · 482 913 053"), or the peer alone; an ID with spaces.
std::string shown_peer(std::string_view peer_label, std::string_view book_name);

// "{shown peer} · {route}{suffix}": what follows "Идёт сеанс · ".
std::string session_summary(std::string_view shown_peer, std::string_view route, std::string_view suffix);

// One card of the recent computers.
struct RecentComputerItem {
  std::string target_label;  // the ID in display form when the name is a contact's
  std::string initial;
  std::string presence_text;
  std::string last_connection_text;  // "{route} · {ago}"
  std::string target;                // what a click puts into the connect field
  std::string name;
  bool online = false;
  bool operator==(const RecentComputerItem&) const = default;
};
// What is known of a device's presence: the card's line ("в сети", "был(а) …")
// and whether it is online; an empty text when nothing is known.
struct PeerPresence {
  std::string text;
  bool online = false;
};
using PresenceOf = std::function<PeerPresence(std::uint32_t device_id)>;

// One row per computer, in file order, the first entry of each peer kept;
// a computer named by a device ID shows its presence when `presence` knows it.
std::vector<RecentComputerItem> recent_rows(const std::vector<messenger::lists::RecentEntry>& entries,
                                            const std::vector<messenger::lists::BookItem>& book, std::uint64_t now_s,
                                            const PresenceOf& presence = {});

// What the card says when the host gave no access: a call the person there
// declined is "звонок отклонён"; anything else (a screen session declined
// too) is the error's whole chain.
std::string access_failed_text(const Error& error, bool call);

// What a session end does to the connect card.
struct SessionEndUpdate {
  bool idle = false;                  // no viewer session is left
  std::optional<std::string> notice;  // the new connect_error_text, if any
  bool operator==(const SessionEndUpdate&) const = default;
};
// A call's own end texts are the call view's, not the card's.
SessionEndUpdate session_end_update(std::size_t remaining, const std::optional<std::string>& reason, bool call);

}  // namespace zavc::ui::main_window
