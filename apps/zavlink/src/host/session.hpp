// The records every part of the host shares: the registry of running
// sessions (HostSessions) with its notes, hooks and observer, the shared
// state of one session (HostSession), the copy the user interface draws
// from (HostSessionInfo) and the events posted to it (HostEvent).
// The registry and each session guard their state with one private lock
// each, and neither holds it while calling the other or outside code.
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

#include "zavc/files/host_receive.hpp"
#include "zavc/files/host_send.hpp"
#include "host/texts.hpp"
#include "host/workers.hpp"
#include "zavc/audio/io.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/rate.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/core/threads.hpp"
#include "zavc/core/test_hooks.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/wire/host_msg.hpp"

namespace zavc::session_calls {
struct HostCall;
}
namespace zavc::calls {
struct CallLinkHandle;
}

namespace zavc::host {

using Key32 = std::array<std::uint8_t, 32>;
using MsgQueue = core::MpscQueue<wire::HostMsg>;

using wire::AdminMode;
using wire::CallStatus;
using wire::CloseCode;
using wire::ControlReply;
using wire::InputApplied;
using wire::ShareStatus;

// The session's call: what a leg on the call hub is made from, the leg
// while it runs, and the call state. A plain value: the session hands
// copies to the call port and stores the result.
struct SessionCall {
  p2p::Connection conn;
  std::shared_ptr<audio::AudioIo> audio;  // the test tones or the devices
  std::string peer_id;
  std::string peer_name;
  // The roster forwarders the call code calls for this viewer.
  std::function<void(const std::vector<wire::CallPeer>&)> roster;
  std::function<void(const std::vector<std::string>&)> roster_names;
  std::shared_ptr<session_calls::HostCall> link;     // the session's leg of the call hub
  std::shared_ptr<const calls::CallLinkHandle> leg;  // the running leg, for the viewer's audio and lists
  CallStatus state = CallStatus::NoCall;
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

// What the user interface and the messages need of a session's call.
struct CallSnapshot {
  CallStatus state = CallStatus::NoCall;
  bool sound = false;           // the computer's sound goes to the viewer
  bool sound_excluded = false;  // ... without this program's own sound
  bool has_leg = false;
  bool operator==(const CallSnapshot&) const = default;
};

class CallPort;

// Call-state changes a viewer may make: a few at once, then one a second.
// Past that a change that would ask or start a call is dropped, as input
// without control is: a viewer toggling its call in a loop would otherwise
// put a question to the person at the host each time.
inline constexpr std::size_t k_call_changes_burst = 4;
inline constexpr auto k_call_change_every = std::chrono::seconds(1);

// One running session, shared by its task, its threads and the operations.
// Its changing state sits behind one private lock that is never held while
// anything outside the session runs: the call port, hooks and the input
// channel are called with copies taken under the lock.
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

  // The input thread's channel; none before it starts and after the end.
  void set_input(std::optional<InputSender> input);
  // Hands one event to the input thread; false when there is none.
  bool send_input(InputEvent event);
  // Asks the input thread to let go of held keys, without waiting.
  void release_keys();

  // The accepted batches (the offer answers enter them, the item streams
  // find and remove them) and the accept-files-without-asking flag.
  const std::shared_ptr<IncomingFiles> incoming = std::make_shared<IncomingFiles>();

  // The session's own threads (capture, input, clipboard) and the tasks it
  // waits on (the questions to the user, the offers); its end stops and
  // joins the threads and cancels and awaits the tasks.
  core::ThreadGroup threads;
  core::TaskGroup tasks;

  // The last refused control request, for the pause before the next question.
  void note_control_refusal();
  void forget_control_refusal();
  std::optional<core::SteadyTime> last_control_refusal() const;

  // The input state last told to the viewer; set_input_state is false
  // when nothing changed. forget_input_state makes the next tick tell it.
  bool set_input_state(InputApplied state, const std::string& reason);
  void forget_input_state();
  std::optional<InputApplied> input_state() const;
  // Why the desktop refuses injected input, when it does.
  void set_input_problem(std::optional<std::string> problem);
  std::optional<std::string> input_problem() const;

  // The session limit: none removes it; the deadline is now + limit, never
  // past created + 8 hours for an untrusted viewer.
  void set_limit(std::optional<core::Duration> limit);
  // Restarts the deadline with the same limit; the limit, or nothing without one.
  std::optional<core::Duration> extend_limit();
  // Time until the deadline (zero once passed) and the limit; nothing without one.
  std::optional<TimeLeft> time_left() const;

  // The call. set_call installs its record at the start; take_call removes it.
  void set_call(SessionCall call);
  std::optional<SessionCall> take_call();
  bool has_call() const;
  std::optional<CallSnapshot> call_snapshot() const;
  // The running leg (a copy), for the viewer's audio and call lists.
  std::shared_ptr<const calls::CallLinkHandle> call_leg() const;
  // Sets the names the call shows for the viewer and the roster forwarders;
  // renames a running leg.
  void set_call_peer(CallPort& calls, std::string peer_id, std::string peer_name,
                     std::function<void(const std::vector<wire::CallPeer>&)> roster,
                     std::function<void(const std::vector<std::string>&)> roster_names);
  // Starts or stops the computer's sound towards the viewer.
  void set_computer_sound(CallPort& calls, bool on);
  // Marks the call as asked about and tells the viewer; false without a call.
  bool ask_call(CallPort& calls, std::shared_ptr<CallQuestion> question);
  // The viewer joins: the leg joins the hub. With from_question the call
  // must still be the one asked about. Tells the viewer the outcome.
  bool start_call(CallPort& calls, bool from_question);
  // The question was answered no (the call still asked about): state 3.
  bool decline_call(CallPort& calls);
  // The leg leaves the hub for `why`, a pending question is cancelled;
  // state 0, told to the viewer. Nothing when there is no call in progress.
  void end_call(CallPort& calls, zavc::calls::LegEnd why);
  // Tells the viewer the call state as it stands (when it runs, with only_running).
  void push_call_state(CallPort& calls, bool only_running = false);
  // Forgets the question when it is still the pending one.
  void drop_call_question(const std::shared_ptr<CallQuestion>& question);
  bool has_call_question() const;
  // Counts one change that asks or starts a call; false when the viewer
  // has made too many of late (see k_call_changes_burst).
  bool take_call_change();

  std::atomic<bool> control_granted{false};
  std::atomic<bool> control_request_pending{false};
  std::atomic<bool> viewer_joined_call{false};
  std::atomic<bool> viewer_takes_files{false};     // capability bit 1
  std::atomic<bool> viewer_takes_batches{false};   // capability bit 2
  std::atomic<bool> viewer_share_state{false};     // capability bit 4
  std::atomic<bool> viewer_admin_messages{false};  // capability bit 6
  std::atomic<bool> test_send_started{false};      // the start-up's test send went to this viewer
  std::atomic<AdminMode> admin_state{AdminMode::Off};

 private:
  void restart_deadline(core::Duration limit);  // under mutex_
  core::Clock* clock_;

  mutable std::mutex mutex_;
  std::optional<InputSender> input_;
  std::optional<SessionCall> call_;
  std::optional<audio::SystemSound> sound_;
  // Raised by every change of the call's leg; a leg started meanwhile is stale.
  std::uint64_t call_turn_ = 0;
  std::shared_ptr<CallQuestion> call_question_;
  core::TokenBucket call_changes_{k_call_changes_burst, k_call_change_every};
  std::optional<core::SteadyTime> last_control_refusal_;
  std::optional<InputApplied> input_state_ = InputApplied::Applied;
  std::string input_reason_;
  std::optional<std::string> input_problem_;
  std::optional<SessionDeadline> deadline_;
};

// The details of an admitted viewer that wait for its session.
struct AdmissionNote {
  std::string id_text;
  std::string name;  // empty when the viewer only gave its ID
  std::string via;   // the route; the trust is `trusted`
  std::optional<ShareSource> source;
  std::uint8_t quality = 1;
  bool trusted = false;
  core::SteadyTime noted{};
};

// Who a session's viewer is, as its admission named them: the label the
// windows read is made from it, with the trust the trusted list gives now.
struct PeerNaming {
  std::string id_text;
  std::string name;      // none when it only said its ID
  std::string via;       // the route, without the trust
  bool trusted = false;  // at the admission
};

struct HostSessionEntry {
  p2p::Connection conn;
  std::string label;  // as admitted (the logs and the console)
  std::shared_ptr<HostSession> session;
  std::optional<PeerNaming> naming;  // none: `label` as it is
};

struct HostSessionInfo {
  std::string label;
  std::string window_title;
  std::string share_caption;
  std::uint64_t session_id = 0;
  std::uint64_t window_id = 0;
  Key32 viewer_key{};
  bool input_possible = false;
  bool control_granted = false;
  bool control_enabled = false;
  bool view = false, clipboard = false, files = false, call_only = false;
  bool viewer_takes_files = false, viewer_takes_batches = false;
  bool accept_files_without_asking = false;
  bool computer_sound = false;
  bool mic_muted = true;
  bool secure_not_viewable = false;
  CallStatus call_state = CallStatus::NoCall;
  ShareStatus share_status = ShareStatus::NoShare;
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
  std::uint64_t session_id = 0;  // as HostSessionInfo named it
  // The link was lost: the viewer did not end the session (nor its call).
  bool lost = false;
};
}  // namespace event

// The file traffic (files and batches received, and the progress of what
// goes to the viewers) comes through the same callback as the rest.
using HostEvent =
    std::variant<event::ChatReceived, event::PeerItemReceipt, event::CallStateChanged, event::PeerShowsScreen,
                 event::SessionEnded, FileReceived, BatchReceived, FileSendUpdate, BatchSendUpdate>;
using EventCallback = std::function<void(HostEvent)>;

HostEvent host_event(FileEvent event);
// The file traffic among the events; nothing for the other kinds.
std::optional<FileEvent> file_event(const HostEvent& event);
// Who puts a question: its session and the viewer's key. The windows that
// ask are counted by them: one per session and kind, a few per viewer.
struct Asker {
  std::uint64_t session = 0;
  Key32 peer{};
};
// A question to the person at the host; the hook posts it and returns at
// once, the answer comes once through the reply (dropped: no).
using QuestionHook = std::function<void(const Asker& asker, std::string label, core::Oneshot<bool>::Sender reply)>;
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
  core::TestHooks hooks;  // the start-up's test switches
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

  // Whether a viewer's device is on the trusted list now (any thread); the
  // labels follow it. Without a check a label keeps the admission's trust.
  void set_trust_check(std::function<bool(const Key32&)> check);
  std::optional<bool> trusted_now(const Key32& viewer_key) const;

  // The runtime of the last accept loop, and the admission gate of its node.
  void set_runtime(core::Executor ex, std::shared_ptr<net::gate::Gate> gate);
  std::optional<core::Executor> runtime() const;
  std::shared_ptr<net::gate::Gate> gate() const;
  std::atomic<bool> calls_listener_registered{false};

  // Admission notes: an answered request or an invitation leaves one for
  // the session that follows; a note older than 120 seconds is dropped when
  // the next one is written, and the session takes its note once.
  void put_note(const std::string& key_hex, AdmissionNote note);
  std::optional<AdmissionNote> take_note(const std::string& key_hex);
  void remove_note(const std::string& key_hex);

  std::atomic<bool> secure_display{false};
  // Numbers of the files and batches sent to the viewers from here.
  SendCounters send_counters;

  // The running sessions, in start order.
  void add(HostSessionEntry entry);
  void remove(const HostSession& session);
  std::vector<HostSessionEntry> entries() const;
  std::size_t size() const;

  // Calls the observer with a fresh list, outside the lock.
  void notify_observer(std::vector<HostSessionInfo> infos) const;
  void post(HostEvent event) const;
  std::optional<EventCallback> event_callback() const;

 private:
  HostEnv env_;
  // One lock for the registry's own fields; nothing else runs under it.
  mutable std::mutex mutex_;
  std::vector<HostSessionEntry> sessions_;
  std::map<std::string, AdmissionNote> notes_;
  std::optional<core::Executor> runtime_;
  std::shared_ptr<net::gate::Gate> gate_;
  std::shared_ptr<Observer> observer_;
  std::shared_ptr<EventCallback> event_callback_;
  std::shared_ptr<QuestionHook> call_hook_;
  std::shared_ptr<QuestionHook> control_hook_;
  std::shared_ptr<FilesHook> files_hook_;
  std::shared_ptr<std::function<bool(const Key32&)>> trust_check_;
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
// A sink that hands the file traffic to the registry's event callback while
// the registry lives; callable on any thread.
FileEventSink event_sink(std::weak_ptr<const HostSessions> registry);
// Redraws the frames around what the sessions show.
void redraw_share_frames(const HostSessions& registry);
std::optional<EventCallback> event_callback(const HostSessions& registry);

// The title of the shared window; empty while a monitor is shown.
std::string window_title(const HostSession& session);
// True when the caption changed.
bool set_share_caption(HostSession& session, const std::string& text);
// Time until the deadline (zero once passed) and the limit; nothing without one.
std::optional<TimeLeft> session_time_left(const HostSession& session);

// Share status by the session's flags.
ShareStatus share_status(const HostSession& session);
// Lower-case hex of a key (notes and logs).
std::string key_hex(const Key32& key);

}  // namespace zavc::host
