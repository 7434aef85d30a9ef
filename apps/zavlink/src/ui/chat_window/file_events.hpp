// The host's file traffic as the person at the host sees it: the rows of
// the chat window for a choice sent to the peers, their status while the
// files go and when the peers answer, and the call chat's items for the
// same traffic while a call runs. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zavc/files/host_send.hpp"
#include "area/peer_label.hpp"
#include "host/session.hpp"
#include "ui/chat_window/chat_controller.hpp"

namespace zavc::ui::chat_window {

// One item of the call chat that stands for files: keyed "f<file id>" or
// "b<batch id>" (pushed again, it updates the earlier one), or new each time.
struct CallFileItem {
  std::optional<std::string> key;
  bool mine = true;
  std::string name;  // empty: the earlier name stays
  std::string size;  // empty: the earlier size stays
  float progress = 0;
  std::string status;
  int kind = 0;  // 0 sending, 1 done, 2 failed, 3 the peer's answer awaited
  bool operator==(const CallFileItem&) const = default;
};
// Pushes the item into the call chat; the call side drops it outside a call.
using CallItemPort = std::function<void(const CallFileItem&)>;

// One chat-window row of a sent choice, with what finds it again.
struct SentRow {
  std::string body;
  std::string detail;
  struct Batch {
    std::uint32_t id = 0;
    std::uint32_t first_file = 0;
    std::uint32_t files = 0;
    bool operator==(const Batch&) const = default;
  };
  std::optional<std::uint32_t> file;  // a single file's id
  std::optional<Batch> batch;
  bool operator==(const SentRow&) const = default;
};

using SendResult = Result<std::vector<host::OutgoingSend>>;

// The header's name and the attach buttons: a peer counts only where a send
// would go, its session holding the files right and its viewer taking files.
// `book_name` gives the address book's name for an ID text (empty: none):
// the header then shows it in place of the name the peer's computer sent.
ChatPeers chat_peers(const std::vector<host::HostSessionInfo>& sessions,
                     const std::function<std::string(std::string_view id)>& book_name = {});
// The header names the peer as the panel does.
using area::peer_label;

// The first character in its upper case, by the full Unicode mapping
// ("ß" gives "SS"); the rest unchanged.
std::string capitalized(const std::string& text);

std::vector<SentRow> sent_rows(const SendResult& sent);
std::vector<CallFileItem> sent_call_items(const SendResult& sent);

// The sent choice: call items first, then the rows and their entries; the
// list scrolls to its end.
void write_sent(ChatController& chat, const CallItemPort& call, const SendResult& sent);
// Files and batches received, and the progress of what goes out.
void apply_file_event(ChatController& chat, const CallItemPort& call, const host::FileEvent& event);
// The peer's answer about one file (alone or in a batch).
void apply_answer(ChatController& chat, const CallItemPort& call, std::uint32_t file_id, bool saved,
                  const std::string& error);

}  // namespace zavc::ui::chat_window
