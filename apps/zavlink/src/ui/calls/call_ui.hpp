// The call view's controller: the update pass that turns the registry's
// calls, the host sessions and the call being placed into the main window's
// UiState, and the call view's actions on those calls. It composes the
// parts it shares its CallCore with, each one concern of the call view:
//   CallChat (chat.cpp): the chat and file rows, queued lines and files.
//   ShareTracking (share.cpp): whose screen the stage shows, the preview,
//     the stage's pointer, keys and control; StageKeys (stage_keys.cpp)
//     takes the main window's keys for it.
//   CallLifecycle (lifecycle.cpp): a change of the shown call, its end and
//     who left it.
// The header's texts, the rows and the words on who left are pure rules
// (logic.cpp). It reaches the rest of the program through the run's
// registries, requests and models, and the main window, the call hubs and
// the screen through narrow ports (CallPorts), so tests run it on the real
// registries and fakes of those.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/calls/call_core.hpp"
#include "ui/calls/chat.hpp"
#include "ui/calls/lifecycle.hpp"
#include "ui/calls/share.hpp"

namespace zavc::ui::calls_ui {

// What the log says of a call of `side` ended by the call view's button.
std::string_view ended_here_text(model::CallSide side);

// The book's names by ID (any thread; the book is held in memory).
BookPairs book_of(const model::AddressBook& book);
// The book's entries that are device IDs, but not those in a call already.
std::vector<CallInviteRow> invite_rows(const model::AddressBook& book, const CallSound* sound);
// The size text of a file (blocking); empty when it is no readable file.
std::string file_size_text(const std::string& path);

class CallController : public std::enable_shared_from_this<CallController> {
 public:
  static std::shared_ptr<CallController> create(UiState* state, CallPorts ports);

  CallChat& chat() { return chat_; }
  ShareTracking& share() { return share_; }
  CallLifecycle& lifecycle() { return lifecycle_; }

  // ---- Called by the rest of the program (UI thread) ----
  // The connect card starts a call to `typed`.
  void start_outgoing(const std::string& typed);
  // Brings the call view back: the main window in front, on its call page.
  void reopen_call_view();
  // The attempt was cancelled or failed: the call being placed is dropped
  // (with its queued lines unless the call already runs).
  void forget_outgoing_call();
  // The status line of the call everywhere; one that does not end with "…"
  // goes after 6 seconds unless another replaced it.
  void show_status(const std::string& text);
  // The pass: reads the windows, the host sessions and the record into UiState.
  void refresh();

  // ---- The call view's actions ----
  void on_hang_up();
  void on_mic_switched(bool on);
  void on_invite_list_requested();
  // The ID typed or chosen in the add-to-call form; the form's message is set before this returns.
  void on_invite(const QString& target);
  void on_fullscreen_toggled(bool full);
  void on_voice_setting();
  // Writes the voice settings not stored yet (the run's end).
  void flush_voice();

  Phase phase() const { return core_.phase(); }
  // The call view is the shown page of the focused main window.
  bool call_view_visible() const { return core_.call_view_visible(); }
  // For tests and the glue: a copy of the record (empty while it is busy).
  std::optional<CallUi> snapshot();
  // The calls the call view shows now: the call being placed, one viewer
  // call, or every host call of the host's call; the view's actions go to them.
  std::vector<std::shared_ptr<model::Call>> shown_calls();

  // Runs fn(*this, args...) later while this controller lives.
  template <class F>
  auto weakly(F fn) {
    return [weak = weak_from_this(), fn](auto&&... args) {
      if (auto self = weak.lock()) fn(*self, args...);
    };
  }

  static constexpr std::chrono::seconds k_status_time{6};
  static constexpr std::chrono::seconds k_book_age{5};
  static constexpr std::chrono::milliseconds k_voice_write_delay{500};

 private:
  CallController(UiState* state, CallPorts ports);
  void connect_actions();
  // The book's names as last read; a copy older than k_book_age is read
  // again on the pool, and the pass runs once it is there.
  // The status kept and shown in the call view; its serial.
  std::uint64_t set_status(const std::string& text);
  void show_status_lines(PhaseKind kind, const std::string& status);
  BookPairs book();
  // The call being placed as the header shows it; a new ID called goes on
  // the list presence watches.
  std::optional<PlacedCall> placed_call();
  void show_header(const HeaderView& header, const BookPairs& book);
  void show_participants(bool viewer, const BookPairs& book);

  CallCore core_;
  CallChat chat_;
  ShareTracking share_;
  CallLifecycle lifecycle_;
};

}  // namespace zavc::ui::calls_ui
