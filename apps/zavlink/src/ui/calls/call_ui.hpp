// The call view's controller: one record (CallUi) behind the re-entry
// guard, the update pass that turns the registry's calls, the host sessions
// and the call being placed into the main window's UiState, and the call
// view's actions (hang-up, microphone, chat) on those calls. It reaches the
// rest of the program through the run's registries, requests and models,
// and the main window, the call hubs and the screen through narrow ports
// (CallPorts), so tests run it on the real registries and fakes of those.
#pragma once

#include <QImage>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "area/controller.hpp"
#include "area/services.hpp"
#include "model/call.hpp"
#include "ui/calls/logic.hpp"
#include "ui/calls/outgoing_call.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/ui/guard.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui {
class UiState;
}
namespace zavc::model {
class AddressBook;
class CallRegistry;
class SessionRegistry;
class SettingsModel;
}  // namespace zavc::model

namespace zavc::ui::calls_ui {

using model::in_host_call;

struct Participant {
  std::string id;
  std::string name;
  float level = 0;
};

// The voice controls of the call's sound pop-up.
struct VoiceChoice {
  float mic_gain = 1.0f;
  float volume = 1.0f;
  bool noise = true;
  bool agc = true;
  bool echo = true;
  bool operator==(const VoiceChoice&) const = default;
};

// A thumbnail of this computer's shown screen: RGBA, 4 bytes a pixel.
struct Thumbnail {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// What is known of a device's presence: the line to show ("в сети",
// "был(а) …"; empty when unknown) and whether it is online now.
struct PeerSeen {
  std::string text;
  bool online = false;
};

// The main window as the call view reaches it: its call page, full screen,
// its place in front, the stage's focus, whether it is in sight, and the
// notice it shows of who left a call.
class CallWindow {
 public:
  virtual ~CallWindow() = default;
  virtual void show_call_page() = 0;
  virtual void raise() = 0;
  virtual void set_full_screen(bool full) = 0;
  // The main window's focus on the call's stage.
  virtual bool screen_focus() const = 0;
  virtual void set_screen_focus(bool on) = 0;
  // On screen (not minimised).
  virtual bool in_sight() const = 0;
  // The call view is its shown page in the focused window.
  virtual bool call_view_in_sight() const = 0;
  // The notice over its pages of who left a call (and with whom it goes on).
  virtual void call_ended_notice(const std::string& text) = 0;
};

// The program's call hubs as the call view uses them, with the sound
// devices behind them: the people and the microphone's level on the
// viewer's or the host's hub, the voice settings the running calls take at
// once, and whether someone is in a call already.
class CallSound {
 public:
  virtual ~CallSound() = default;
  virtual std::vector<Participant> participants(bool viewer) const = 0;
  virtual float mic_level(bool viewer) const = 0;
  // The microphone switch of the viewer's or the host's hub.
  virtual bool mic_on(bool viewer) const = 0;
  virtual void set_mic(bool viewer, bool on) = 0;
  virtual void apply_voice(const VoiceChoice& v) = 0;
  // Any thread.
  virtual bool in_call(const std::string& target) const = 0;
};

struct CallPorts {
  // The run's calls (the viewer calls of the session windows, the host
  // calls) and session windows; the call view acts on them.
  std::shared_ptr<model::CallRegistry> calls;
  std::shared_ptr<model::SessionRegistry> session_list;
  // The other areas' answers: the connect card while a call placed from it
  // connects, the one more computer added to a call, the picker.
  area::Requests requests;
  // The names the rest of the program shows, and whom to invite.
  std::shared_ptr<model::AddressBook> book;
  // Where the voice settings are stored.
  std::shared_ptr<model::SettingsModel> settings;
  // None: no main window; the call view counts as in sight.
  std::shared_ptr<CallWindow> window;
  std::shared_ptr<CallSound> sound;
  // The network's word on the presence of the computer being called, for
  // the line under its name.
  std::function<PeerSeen(std::uint32_t device_id)> presence;
  // The screen: a thumbnail of the shown window (id not 0) or display (blocking).
  std::function<std::optional<Thumbnail>(std::uint64_t window, int monitor)> grab_preview;
  // The pool, the timers, the clock, the file dialog, folders and notices;
  // none: nothing of these runs and the clock is the system's.
  std::shared_ptr<area::Services> services;
};

// What the log says of a call of `side` ended by the call view's button.
std::string_view ended_here_text(model::CallSide side);

// The book's names by ID (any thread; the book is held in memory).
BookPairs book_of(const model::AddressBook& book);
// The book's entries that are device IDs, but not those in a call already.
std::vector<CallInviteRow> invite_rows(const model::AddressBook& book, const CallSound* sound);
// The size text of a file (blocking); empty when it is no readable file.
std::string file_size_text(const std::string& path);

// Everything the controller knows about the current call.
struct CallUi {
  Phase phase;
  std::vector<std::string> file_ids;
  std::vector<std::string> deferred_files;
  std::optional<std::string> received_files_dir;
  std::optional<core::SteadyTime> waiting_since;
  std::optional<core::SteadyTime> preview_started;
  bool preview_pending = false;
  bool one_shot = false;
  bool open_chat_pending = false;
  std::optional<VoiceChoice> voice_unsaved;
  std::uint64_t voice_serial = 0;
  std::optional<std::uint64_t> call_session;
  std::shared_ptr<OutgoingCall> outgoing;
  std::uint64_t outgoing_serial = 0;
  std::vector<std::string> chat_ids;
  std::vector<std::string> deferred_texts;
  std::string status_text;
  std::uint64_t status_serial = 0;  // which status a timer may clear
  std::optional<std::pair<core::SteadyTime, BookPairs>> book_cache;
  bool book_reading = false;
  std::optional<core::SteadyTime> connected_since;
  std::optional<bool> mic_choice;
  std::uint64_t echo_skip = 0;
  std::uint32_t unread = 0;
  ShareCode last_share_code = ShareCode::None;
  std::uint32_t item_seq = 0;
  std::vector<std::uint32_t> recent_call_ids;
  // The call of the last pass, for what its end takes along: the peer of a
  // viewer call and whether this computer's screen was shown to it, the
  // peers of a host call, and whether the call was connected.
  std::string call_peer_key;
  bool own_screen_shown = false;
  std::vector<std::string> host_call_peers;
  bool call_running = false;
  // The call was ended from this side (the hang-up button).
  bool ended_here = false;
  // The people this computer added to its calls, as the registry last
  // listed them (by the leg's id: its name, and whether it was answered),
  // and those whose call this side ended: the others left by themselves.
  struct LegSeen {
    std::string name;
    bool running = false;
  };
  std::map<std::uint64_t, LegSeen> legs;
  std::vector<std::uint64_t> legs_ended_here;
  // For each session window the call view shows: whether the main window
  // was in sight when the pass last told that window.
  std::map<std::uint64_t, bool> peer_marks;
};

class CallController : public std::enable_shared_from_this<CallController> {
 public:
  static std::shared_ptr<CallController> create(UiState* state, CallPorts ports);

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
  // Every chat line the call's session window shows, its own included: the
  // own lines the pass sent for the queue are already in the chat.
  void mirror_session_chat_line(std::uint64_t window_key, bool mine, const std::string& text);
  // A transfer row of the call's session window ("f", "o", "i" or "g" and
  // its number): added once, then updated in place. State 1 of the peer's
  // row means a file was received (into the downloads folder).
  void push_file_item(std::uint64_t window_key, const std::string& transfer_id, bool mine, const std::string& name,
                      const std::string& status, float progress, FileItemState state);
  // A picture of a session window: the call view shows the one of its session.
  void show_session_frame(std::uint64_t window_key, const QImage& picture);
  void host_chat_received(const std::string& author, const std::string& text);
  // A new line in the call chat: counted unread unless it is own or the
  // chat is open in sight; the first unread one with the window away notifies.
  void note_new_chat_message(bool mine);
  // The pass: reads the windows, the host sessions and the record into UiState.
  void refresh();

  // ---- The call view's actions ----
  void on_hang_up();
  // A call or session ended on this side by another route (the tray): the
  // call's end is not the peer's leaving.
  void note_ended_here();
  // A call was hung up through the registry: ended here when it is the call shown.
  void note_hang_up(int side, std::uint64_t id);
  // The registry's calls changed: someone added to the call who left it by
  // themselves is named, on the call view or, without one, on the main window.
  void follow_legs();
  void on_mic_switched(bool on);
  void on_send_chat(const QString& text);
  void on_chat_panel_toggled(bool shown);
  void on_invite_list_requested();
  // The ID typed or chosen in the add-to-call form; the form's message is set before this returns.
  void on_invite(const QString& target);
  void on_attach_files();
  void on_open_files_folder();
  // Where the last batch a host's call received went: its files folder.
  void set_last_received_folder(const std::string& dir);
  void on_fullscreen_toggled(bool full);
  void on_request_control();
  void on_take_control();
  void on_share_from_call();
  void on_change_share_source();
  void on_voice_setting();
  void on_stage_input(const model::StageInput& input);
  // Files dropped or attached; queued while the call is being placed.
  void send_call_files(std::vector<std::string> paths);
  // A file row of a host call ("h:" + id; without an id "h:r" + a number):
  // a new id adds a row, a known one updates it and keeps its time, and its
  // name and size when the new ones are empty. Only in a host call.
  void push_host_item(std::optional<std::string> id, bool mine, const std::string& name, const std::string& size,
                      float progress, const std::string& status, FileItemState state);
  // A thumbnail came back from the pool.
  void on_share_preview(std::optional<Thumbnail> picture);
  // Writes the voice settings not stored yet (the run's end).
  void flush_voice();

  Phase phase() const;
  // The call view is the shown page of the focused main window.
  bool call_view_visible() const { return !ports_.window || ports_.window->call_view_in_sight(); }
  // For tests and the glue: a copy of the record (empty while it is busy).
  std::optional<CallUi> snapshot();

  static constexpr std::chrono::seconds k_status_time{6};
  static constexpr std::chrono::seconds k_book_age{5};
  static constexpr std::chrono::seconds k_files_wait{12};
  static constexpr std::chrono::seconds k_preview_every{1};
  static constexpr std::chrono::milliseconds k_voice_write_delay{500};
  // Rows kept in the call chat; older ones go with their ids.
  static constexpr std::size_t k_chat_rows_max = 2000;

 private:
  CallController(UiState* state, CallPorts ports);
  void connect_actions();
  core::SteadyTime now() const;
  std::int64_t wall_s() const;
  std::int64_t utc_offset() const;
  std::string now_hhmm() const;
  // The services' pool and UI thread, or nothing without services.
  bool background(std::function<void()> job);
  // A poster back to the UI thread that holds the services.
  std::function<bool(std::function<void()>)> poster() const;
  void after(std::chrono::milliseconds delay, std::function<void()> fn);
  CallChatItem line(const std::string& author, const std::string& text, bool mine, FileItemState state) const;
  CallChatItem notice(const std::string& text) const;
  // A file row: the name without its « », its badge, the time now.
  CallChatItem file_item(bool mine, const QString& author, const std::string& name, const std::string& size,
                         float progress, const std::string& status, FileItemState state) const;
  void append_row(CallChatItem row, std::string id);
  void update_row(const std::string& id, CallChatItem row);
  void fill_size(const std::string& id, const std::string& size);
  void change_phase(const Phase& old_phase, const Phase& wanted, const std::vector<model::CallState>& windows);
  // What the end of the shown call takes along; the phase that follows (the
  // added people's calls end with a call ended here, and the view with them).
  Phase call_over(const Phase& old_phase, const Phase& wanted, const std::vector<model::CallState>& windows,
                  const std::vector<model::CallState>& hosts);
  // Leaves what the call view showed of a call that is over.
  void leave_call(const std::vector<model::CallState>& windows);
  // The calls of the people added to the call that are under way and were
  // not ended here, in the order they came.
  std::vector<model::CallState> added_calls() const;
  // The names of the people added to the call who are in it now.
  std::vector<std::string> legs_in_call() const;
  void note_call(const Phase& wanted, bool same_call, const std::vector<model::CallState>& windows,
                 const std::vector<model::CallState>& hosts);
  void header(const Phase& wanted, const std::vector<model::CallState>& windows,
              const std::vector<model::CallState>& hosts);
  void deliver_deferred(std::uint64_t key, const std::vector<model::CallState>& windows);
  void deliver_files(std::uint64_t key, const std::vector<model::CallState>& windows);
  void track_share(const Phase& wanted, const std::vector<model::CallState>& windows,
                   const std::vector<model::CallState>& hosts);
  void start_preview(const Phase& wanted, const std::vector<model::CallState>& windows,
                     const std::vector<model::CallState>& hosts);
  void remove_row(const std::string& id);
  void trim_rows();
  void pass_notice(const std::string& text);
  void set_own_shown(bool shown);
  void participants(bool viewer);
  // The book's name for the peer's ID (or for a name that is an ID), else `name`.
  std::string host_name(const std::string& name, const std::string& id = {});

  // The registry's calls of one side, in the order they came.
  std::vector<model::CallState> calls_of(model::CallSide side) const;
  std::shared_ptr<model::Call> viewer_call(std::uint64_t key) const;
  // The calls the call view shows now: the call being placed, one viewer
  // call, or every host call of the host's call; the view's actions go to them.
  std::vector<std::shared_ptr<model::Call>> shown_calls();

  QPointer<UiState> state_;
  CallPorts ports_;
  Guarded<CallUi> ui_;
};

}  // namespace zavc::ui::calls_ui
