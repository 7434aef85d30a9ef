// The records every part of the host shares: the registry of running
// sessions (HostSessions) with its notes, hooks and observer, the shared
// state of one session (HostSession), the copy the user interface draws
// from (HostSessionInfo) and the events posted to it (HostEvent).
// Lock order: the registry lock first, then one session lock at a time.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "files/host_receive.hpp"
#include "host/texts.hpp"
#include "host/workers.hpp"
#include "zavc/audio/io.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/wire/host_msg.hpp"

namespace zavc::app_audio {
struct HostCall;
}

namespace zavc::host {

using Key32 = std::array<std::uint8_t, 32>;
using MsgQueue = core::MpscQueue<wire::HostMsg>;

// Call state bytes of a session.
inline constexpr std::uint8_t k_call_none = 0;
inline constexpr std::uint8_t k_call_asking = 1;
inline constexpr std::uint8_t k_call_running = 2;
inline constexpr std::uint8_t k_call_declined = 3;
inline constexpr std::uint8_t k_call_failed = 4;

// Administrator-mode states of a session.
inline constexpr std::uint8_t k_admin_unavailable = 0;
inline constexpr std::uint8_t k_admin_entering = 1;
inline constexpr std::uint8_t k_admin_on = 2;
inline constexpr std::uint8_t k_admin_needs_control = 3;
inline constexpr std::uint8_t k_admin_off = 4;

// The session's call audio, under the session's call lock.
struct SessionCall {
  p2p::Connection conn;
  std::shared_ptr<audio::AudioIo> audio;  // the test tones or the devices
  std::string peer_id;
  std::string peer_name;
  // The roster forwarders the call code calls for this viewer.
  std::function<void(const std::vector<wire::CallPeer>&)> roster;
  std::function<void(const std::vector<std::string>&)> roster_names;
  std::shared_ptr<app_audio::HostCall> link;     // the session's leg of the call hub
  std::optional<audio::SystemSound> sound;       // computer sound sent to the viewer
  std::uint8_t state = k_call_none;
};

// Cancels a pending call question; the waiting task sees it once.
struct CallQuestion {
  core::Notify cancelled;
  std::atomic<bool> done{false};
  void cancel() {
    if (!done.exchange(true)) cancelled.notify_one();
  }
};

struct SessionDeadline {
  core::SteadyTime deadline;
  core::Duration limit;
};

struct TimeLeft {
  core::Duration left;
  core::Duration limit;
};

// One running session, shared by its task, its threads and the operations.
class HostSession {
 public:
  struct Setup {
    std::vector<Monitor> monitors;
    SessionRights rights;
    bool trusted = false;
    Key32 viewer_key{};
    std::uint64_t id = 0;  // the session id: its connection's
    core::Clock* clock = nullptr;
  };
  explicit HostSession(Setup setup);

  const SessionRights rights;
  const bool trusted;
  const Key32 viewer_key;
  const std::uint64_t id;
  core::Clock& clock() const { return *clock_; }
  // When the record was made; an untrusted viewer's deadline never passes
  // 8 hours after it, however often the limit is set or extended.
  const core::SteadyTime created;

  // What the session shows and how; shared with the capture and input threads.
  const std::shared_ptr<CaptureControl> view;
  // Messages for the viewer; a push onto a closed queue is dropped.
  const std::shared_ptr<MsgQueue> queue = std::make_shared<MsgQueue>();
  void push(wire::HostMsg msg) const { queue->push(std::move(msg)); }

  std::mutex input_mutex;
  std::optional<InputSender> input;
  // Hands one event to the input thread; false when there is none.
  bool send_input(InputEvent event);

  mutable std::mutex call_mutex;
  std::optional<SessionCall> call;

  std::mutex question_mutex;
  std::shared_ptr<CallQuestion> call_question;

  // The accepted batches (the offer answers enter them, the item streams
  // find and remove them) and the accept-files-without-asking flag.
  const std::shared_ptr<IncomingFiles> incoming = std::make_shared<IncomingFiles>();

  std::mutex refusal_mutex;
  std::optional<core::SteadyTime> last_control_refusal;

  std::mutex input_state_mutex;
  std::uint8_t input_state = 0;
  std::string input_reason;

  std::mutex problem_mutex;
  std::optional<std::string> input_problem;

  std::mutex limit_mutex;
  std::optional<SessionDeadline> deadline;
  // Sets the deadline to now + limit (capped for an untrusted viewer);
  // the caller holds the limit lock.
  void restart_deadline_locked(core::Duration limit);

  std::atomic<bool> control_granted{false};
  std::atomic<bool> control_request_pending{false};
  std::atomic<bool> viewer_joined_call{false};
  std::atomic<bool> viewer_takes_files{false};     // capability bit 1
  std::atomic<bool> viewer_takes_batches{false};   // capability bit 2
  std::atomic<bool> viewer_share_state{false};     // capability bit 4
  std::atomic<bool> viewer_admin_messages{false};  // capability bit 6
  std::atomic<std::uint8_t> admin_state{k_admin_off};

 private:
  core::Clock* clock_;
};

// The details of an admitted viewer that wait for its session.
struct AdmissionNote {
  std::string id_text;
  std::string name;
  std::string via;
  std::optional<ShareSource> source;
  std::uint8_t quality = 1;
  bool trusted = false;
  core::SteadyTime noted{};
};

struct HostSessionEntry {
  p2p::Connection conn;
  std::string label;
  std::shared_ptr<HostSession> session;
};

// Share status of a session for the user interface and the viewer.
inline constexpr std::uint8_t k_share_showing = 0;
inline constexpr std::uint8_t k_share_paused = 1;
inline constexpr std::uint8_t k_share_picture_off = 2;
inline constexpr std::uint8_t k_share_none = 3;

struct HostSessionInfo {
  std::string label;
  std::string window_title;
  std::string share_caption;
  std::uint64_t session_id = 0;
  std::uint64_t window_id = 0;
  Key32 viewer_key{};
  bool input_possible = false;
  bool control_enabled = false;
  bool view = false, clipboard = false, files = false, call_only = false;
  bool viewer_takes_files = false, viewer_takes_batches = false;
  bool accept_files_without_asking = false;
  bool computer_sound = false;
  bool mic_muted = true;
  bool secure_not_viewable = false;
  std::uint8_t call_state = 0;
  std::uint8_t share_status = k_share_none;
  std::uint8_t monitor = 0, quality = 1, frame_rate = 0;
};

namespace event {
struct ChatReceived {
  std::string peer_name;
  std::string text;
};
struct PeerItemReceipt {
  std::string text;
  std::uint32_t id = 0;
  std::uint8_t saved = 0;
};
struct CallStateChanged {};
struct PeerShowsScreen {
  std::string peer_label;
  Key32 peer_key{};
  wire::vm::ShareInvite record;
};
struct SessionEnded {
  std::string id;
  std::string who;
  std::string via;
  std::string rights;
  std::uint64_t ended_unix = 0;
  std::uint64_t seconds = 0;
  std::uint8_t flag = 1;
};
}  // namespace event

using HostEvent = std::variant<event::ChatReceived, event::PeerItemReceipt, event::CallStateChanged,
                               event::PeerShowsScreen, event::SessionEnded>;
using EventCallback = std::function<void(HostEvent)>;
// A question to the person at the host; the hook posts it and returns at
// once, the answer comes once through the reply (dropped: no).
using QuestionHook = std::function<void(std::string label, core::Oneshot<bool>::Sender reply)>;
using Observer = std::function<void(std::vector<HostSessionInfo>)>;

// What the registry's sessions use of the machine; tests replace parts.
struct HostEnv {
  core::Clock* clock = nullptr;  // nullptr: the system clock
  std::function<Result<std::vector<Monitor>>()> monitors;
  std::shared_ptr<SessionWorkers> workers;
  std::shared_ptr<CallPort> calls;
  // The test tones when they are on, else nothing (the devices are used).
  std::function<std::shared_ptr<audio::AudioIo>()> test_audio;
  std::function<std::shared_ptr<audio::AudioIo>()> devices;
  std::function<void(std::string_view)> print;  // standard output
  // Where accepted batches go; unset: macos::downloads_dir().
  std::function<std::filesystem::path()> downloads_dir;
  std::function<std::filesystem::path()> data_dir;
  // One line of the administrator audit log.
  std::function<void(std::string_view label, const Key32& key, std::string_view what)> audit;
  bool selftest = false;  // no clipboard thread
};

// The registry of running host sessions.
class HostSessions : public std::enable_shared_from_this<HostSessions> {
 public:
  explicit HostSessions(HostEnv env);
  static std::shared_ptr<HostSessions> create(HostEnv env = {});

  const HostEnv& env() const { return env_; }
  core::Clock& clock() const { return *env_.clock; }
  void print(std::string_view text) const;

  // Set by the user interface.
  void set_observer(Observer observer);
  void set_event_callback(EventCallback callback);
  void set_call_hook(QuestionHook hook);
  void set_control_hook(QuestionHook hook);
  void set_files_hook(FilesHook hook);

  std::optional<QuestionHook> call_hook() const;
  std::optional<QuestionHook> control_hook() const;
  std::optional<FilesHook> files_hook() const;

  // The runtime of the last accept loop, and the admission gate of its node.
  void set_runtime(core::Executor ex, std::shared_ptr<net::gate::Gate> gate);
  std::optional<core::Executor> runtime() const;
  std::shared_ptr<net::gate::Gate> gate() const;
  std::atomic<bool> calls_listener_registered{false};

  // Notes: written with the 120-second rule, taken once by the session.
  void put_note(const std::string& key_hex, AdmissionNote note);
  std::optional<AdmissionNote> take_note(const std::string& key_hex);
  void remove_note(const std::string& key_hex);

  std::atomic<bool> secure_display{false};
  std::atomic<std::uint32_t> transfer_counter{0};
  std::atomic<std::uint32_t> batch_counter{0};

  // The running sessions; operations walk them under the lock.
  mutable std::mutex registry_mutex;
  std::vector<HostSessionEntry> sessions;

 private:
  friend void notify_changed(const HostSessions& registry);
  friend void post_event(const HostSessions& registry, HostEvent event);
  friend std::optional<EventCallback> event_callback(const HostSessions& registry);

  HostEnv env_;
  mutable std::mutex notes_mutex_;
  std::map<std::string, AdmissionNote> notes_;
  mutable std::mutex runtime_mutex_;
  std::optional<core::Executor> runtime_;
  std::shared_ptr<net::gate::Gate> gate_;
  mutable std::mutex observer_mutex_;
  Observer observer_;
  mutable std::mutex event_mutex_;
  std::shared_ptr<EventCallback> event_callback_;
  mutable std::mutex hooks_mutex_;
  std::shared_ptr<QuestionHook> call_hook_;
  std::shared_ptr<QuestionHook> control_hook_;
  std::shared_ptr<FilesHook> files_hook_;
};

// Sessions in administrator mode, across the process.
std::atomic<std::uint32_t>& admin_sessions();
// After a refused control request no new question is asked for this long
// (milliseconds; the self-test sets 0).
std::atomic<std::uint32_t>& control_request_cooldown_ms();

// One copy per running session, in registry order.
std::vector<HostSessionInfo> session_infos(const HostSessions& registry);
// Redraws the shared-area frames and hands a fresh list to the observer.
void notify_changed(const HostSessions& registry);
void post_event(const HostSessions& registry, HostEvent event);
// Redraws the frames around what the sessions show.
void redraw_share_frames(const HostSessions& registry);
std::optional<EventCallback> event_callback(const HostSessions& registry);

// The title of the shared window; empty while a monitor is shown.
std::string window_title(const HostSession& session);
// True when the caption changed.
bool set_share_caption(HostSession& session, const std::string& text);
// Time until the deadline (zero once passed) and the limit; nothing without one.
std::optional<TimeLeft> session_time_left(HostSession& session);

// Share status by the session's flags.
std::uint8_t share_status(const HostSession& session);
// Lower-case hex of a key (notes and logs).
std::string key_hex(const Key32& key);

}  // namespace zavc::host
