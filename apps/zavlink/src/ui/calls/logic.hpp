// The call view's pure rules: which call the main window shows, the share
// code, the header's texts, the status line's life and the list of called
// IDs, the header, the participant rows and the words on who left. No Qt
// objects: the controller and the tables both use them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/call.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::ui::calls_ui {

// AddedCall: the call goes on with the computers this one added to it
// alone, once the peer whose session carried it has left.
enum class PhaseKind { Idle = 0, Outgoing = 1, ViewerCall = 2, HostCall = 3, AddedCall = 4 };

// What kind of call the main window shows; a viewer call names its session.
struct Phase {
  PhaseKind kind = PhaseKind::Idle;
  std::uint64_t key = 0;  // ViewerCall only

  bool operator==(const Phase& o) const { return kind == o.kind && (kind != PhaseKind::ViewerCall || key == o.key); }
};
std::string phase_text(const Phase& phase);

// One session window as the phase rule sees it.
struct WindowRow {
  std::uint64_t key = 0;
  bool shown_in_main = false;  // its call is shown in the main window
  bool call_active = false;    // its own call is asked or running
};

// A shown window with an active call wins over a call being placed, that
// over a host call, and that over the calls of the computers added to the
// call (under way, and not ended here), which keep the call view as long as
// one of them lasts.
Phase wanted_phase(const std::vector<WindowRow>& rows, bool outgoing, bool host_call, bool added_call);

// What the call's stage shows: a call being placed, the peer's screen live,
// this computer's screen shown, or nobody's screen; None (no call) is the
// idle pass's. The values are the call view's phases (view_phase).
enum class ShareCode { None = 0, Placing = 1, NobodyShows = 2, PeerLive = 3, OwnShown = 4 };
// The first that holds: placing, the peer live, this computer's shown.
ShareCode share_code(bool outgoing_pending, bool peer_live, bool own_shown);
// The call view's phase of a share code.
ui::CallPhase view_phase(ShareCode code);

// "IP" for an address, else the first letter or digit in capitals, else "?".
std::string avatar_letter(std::string_view text);

// A host session's label "name · id · route", split at " · ".
struct HostHeader {
  std::string name;
  std::string id;
  std::string route;
  bool operator==(const HostHeader&) const = default;
};
HostHeader host_header(std::string_view label);
// The call side's label of a host session: the host writes "ID · name ·
// route" (the name only when there is one), the header reads the name first.
std::string call_label(std::string_view host_label);

// The book's name for a name that is a 9-digit ID: pairs are (9 digits,
// trimmed label). Nothing when the name is no ID or the book has no entry.
using BookPairs = std::vector<std::pair<std::string, std::string>>;
std::optional<std::string> book_name(std::string_view name, const BookPairs& book);
// The pairs of a book: entries with a non-empty trimmed label.
struct BookEntry {
  std::string target;
  std::string name;
};
BookPairs book_pairs(const std::vector<BookEntry>& entries);

// Whole seconds of a duration; negative or 2^31 s and more give 0.
int whole_seconds(std::chrono::steady_clock::duration d);

// "HH:MM" of a wall-clock time with the local offset.
std::string clock_text(std::int64_t unix_s, std::int64_t offset_s);
// The chat's first line of a call.
std::string start_line(std::int64_t unix_s, std::int64_t offset_s);

// A status that is shown for a while and then cleared: not empty and not
// ending with "…" (those stay until the next status).
bool status_expires(std::string_view text);

// A computer added to the call as the header names it: its label is "name ·
// ID" when the book knows the ID, else the ID (or what was typed). The ID
// is written in groups with blanks; the name is empty when the label has none.
struct AddedPeer {
  std::string name;
  std::string id;
  bool operator==(const AddedPeer&) const = default;
};
AddedPeer added_peer(std::string_view label);

// The recently called IDs (newest last, at most 8). False when the ID was
// already there (the list is left as it was).
bool remember_call_id(std::vector<std::uint32_t>& ids, std::uint32_t id);

// The header's state text and whether the call is established, by the
// session's call state; `reason` is a failed call's own text.
std::pair<std::string, bool> call_state_text(model::CallPhase phase, std::string_view reason);

// Who left a call, in the words of the call: the call is over ("Звонок
// завершён — собеседник Борис вышел"), or it goes on, with the people still
// in it named when the call view no longer shows it. An empty name says
// "собеседник" alone.
std::string call_over_text(std::string_view who);
std::string left_call_text(std::string_view who, const std::vector<std::string>& still_in = {});
// The same for someone whose link was lost ("Звонок завершён — связь с
// собеседником Борис потеряна", "Связь с собеседником Борис потеряна").
std::string lost_over_text(std::string_view who);
std::string lost_call_text(std::string_view who, const std::vector<std::string>& still_in = {});

// The 32-bit number of a target that is a device ID (9 digits; blanks and
// hyphens between them).
std::optional<std::uint32_t> device_id_number(std::string_view target);

// A file row's name: without leading "«" and trailing "»".
std::string file_row_name(std::string_view name);
// The badge of a file row: the first 4 characters, in capitals, of what
// follows the last dot (not the first character; 1 to 5 bytes, no blank),
// else "FILE".
std::string file_badge(std::string_view name);

// A session window's transfer in the call chat, by the window's kind (0 a
// file sent, 1 a batch sent, 2 a batch received, 3 a file received):
// "f", "o", "i" or "g" and the number; the first two are this computer's.
struct TransferItemId {
  std::string id;
  bool mine = false;
  bool operator==(const TransferItemId&) const = default;
};
TransferItemId transfer_item_id(model::TransferKind kind, std::uint32_t number);
// A session transfer's state as a call chat file row's.
ui::FileItemState file_state(model::TransferState state);

// The caption while the peer shows its screen: a window's title is cut to 40 characters.
std::string peer_share_caption(std::string_view name, std::string_view window_title);

// One host session of the call's peer as the share notice reads it.
struct ShareRow {
  model::OwnScreen screen = model::OwnScreen::Off;
  std::string caption;  // the shared window's title
  int monitor = 0;
  std::string status;
};
struct ShareNotice {
  std::optional<std::string> source;  // unchanged when none
  std::string notice;
  bool operator==(const ShareNotice&) const = default;
};
ShareNotice share_notice(const std::vector<ShareRow>& rows);

// What is known of a device's presence: the line to show ("в сети",
// "был(а) …"; empty when unknown) and whether it is online now.
struct PeerSeen {
  std::string text;
  bool online = false;
  bool operator==(const PeerSeen&) const = default;
};

// One person of a call hub: ID text (may be empty), name, voice level.
struct Participant {
  std::string id;
  std::string name;
  float level = 0;
};

// The book's name for a peer: the one for its ID first (the name a peer
// sends is its computer's, "vm"; the book's is the person's), else the one
// for a name that is an ID, else the name as it is.
std::string book_label(std::string_view name, std::string_view id, const BookPairs& book);

// A row of the call's people: the ID with blanks, the book's name or the
// one the peer sent, and whether the voice is above 0.02.
struct ParticipantRow {
  std::string label;
  std::string name;
  bool speaking = false;
  bool operator==(const ParticipantRow&) const = default;
};
struct ParticipantRows {
  std::vector<ParticipantRow> rows;
  bool speaking = false;  // somebody speaks
  bool operator==(const ParticipantRows&) const = default;
};
ParticipantRows participant_rows(const std::vector<Participant>& people, const BookPairs& book);

// The call being placed as its header reads it.
struct PlacedCall {
  std::string label;
  std::string target;
  std::string check_code;
  int seconds = 0;
  PeerSeen seen;  // the called computer's presence
};

// What one pass of the header shows of the call. What is left out (none)
// the view keeps as it was.
struct HeaderView {
  std::string peer_name;
  std::string peer_detail;  // the ID when it is not the name
  std::string initials;
  std::string route_text;
  int seconds = 0;
  std::optional<std::string> link_status;
  std::optional<bool> connected;
  std::optional<bool> mic_on;
  std::optional<PeerSeen> presence;  // while it rings
  // Whose hub lists the people: the viewer's (true) or the host's; none: no list.
  std::optional<bool> people_of_viewer;
  bool chat_available = true;
  bool files_available = true;
  std::optional<std::string> files_note;
  bool can_share_screen = false;
  bool can_add_participant = false;
  std::string verification_code;
  bool operator==(const HeaderView&) const = default;
};

// The facts one pass reads for the header.
struct HeaderFacts {
  Phase phase;
  std::optional<PlacedCall> placed;           // Outgoing
  std::span<const model::CallState> windows;  // the viewer calls
  std::span<const model::CallState> hosts;    // every host call, in the call or not
  std::span<const model::CallState> added;    // the added people's calls under way
  int connected_seconds = 0;                  // of a host or an added call
  bool viewer_mic_on = true;                  // the viewer hub's switch
  const BookPairs* book = nullptr;
};
// Nothing when the phase has no call to show (no window for the key): the
// header keeps what it showed.
std::optional<HeaderView> header_of(const HeaderFacts& facts);

// Where the word on someone who left a call goes: on the call's status line
// while the call view's call goes on, else on the main window. One whose
// link was lost did not leave: the word says the link was lost.
struct LeftWord {
  bool on_status_line = false;
  std::string text;
  bool operator==(const LeftWord&) const = default;
};
LeftWord left_word(std::string_view who, const std::vector<std::string>& still_in, bool call_goes_on,
                   model::CallEnd how);
// The main window's word on the end of the call the call view showed: the
// lost link's, or who left; with the people still in it when anyone is.
std::string end_word(std::string_view who, const std::vector<std::string>& still_in, model::CallEnd how);

// Where the call's status shows: `info_text` holds it always; while the
// call is placed its ringing line draws it, in a call its notice line
// (`note_text`), which is empty with no call or while it rings.
struct StatusLines {
  std::string info_text;
  std::string note_text;
  bool operator==(const StatusLines&) const = default;
};
StatusLines status_lines(PhaseKind kind, std::string_view status);

// The picture size the stage asks the peer for: the stage's size in the
// window's pixels, rounded, at most 65,535; none while either side is
// under 64.
std::optional<model::PictureSize> stage_picture_size(double width, double height, double scale);

// A host call's route as its path goes now: the path's word in place of
// the one the session was admitted with ("доверенное, через сервер" turns
// "доверенное, напрямую"); the admitted words while the path is not known.
std::string route_now(std::string_view admitted, model::CallLink link);

}  // namespace zavc::ui::calls_ui
