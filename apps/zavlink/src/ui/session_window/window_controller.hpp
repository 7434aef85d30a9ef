// One viewer session window and its session: the controller owns the
// window with its facade and chat rows, the session's ports, the picture
// slot, the timers and the window's event filter. Everything that reaches
// it from elsewhere (pictures, host events, timers, the window's signals)
// holds it weakly, so a closed window's late work finds nothing. Its
// member functions are split by concern: window_controller.cpp (opening,
// closing, the background), picture.cpp, input.cpp, host_events.cpp,
// chat.cpp, files.cpp, own_share.cpp. The window's actions no handler takes yet get the
// stand-in logger of every window's facade.
#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <optional>
#include <string>

#include "clip/clip.hpp"
#include "zavc/files/item_link.hpp"
#include "zavc/files/send.hpp"
#include "zavc/files/viewer_items.hpp"
#include "model/call.hpp"
#include "model/session_registry.hpp"
#include "ui/session_window/logic.hpp"
#include "settings/settings.hpp"
#include "zavc/viewer/frame_loop.hpp"
#include "zavc/viewer/records.hpp"
#include "zavc/viewer/session.hpp"
#include "zavc/core/error.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/session_window.hpp"
#include "zavc/ui/window.hpp"
#include "zavc/wire/viewer_msg.hpp"

class QObject;
class QTimer;

namespace zavc::model {
class CallRegistry;
class CallViewRequests;
class PickerRequests;
class PictureRequests;
class SettingsModel;
class SessionRegistry;
class TrayRequests;
}  // namespace zavc::model

namespace zavc::ui::session_window {

// What the caller knows of the session it opens a window for.
using SessionWindowRequest = model::SessionRequest;

// The call as this computer's call hub has it: its participants, the own
// voice level and whether the own voice goes into the call.
struct CallRows {
  std::vector<ui::CallParticipantItem> rows;
  double own_level = 0;
  bool mic_on = true;
};

// Called once when the window closes: the reason (none: closed here) and
// how long the window was open.
using OnClosed = model::SessionClosed;

using PeerKey = std::array<std::uint8_t, 32>;
// Starts showing this computer's screen (as the user picked it) to a peer:
// the invitation to send it over the session, or the reason it failed.
using OwnShareStart =
    std::function<Result<wire::vm::ShareInvite>(const PeerKey& peer, const std::string& name, const std::string& id)>;

// The application's side of the windows; every hook may be empty.
struct SessionHooks {
  std::function<void()> show_main_window;
  // A desktop notification; empty: the system's.
  std::function<void(const std::string& title, const std::string& text)> notify;
  // Showing this computer's screen to a window's peer: the picker (owned by
  // "w:<key>", for `audience`) hands its pick over as a start; the host's
  // session for that peer is asked about, ended, or control taken back.
  std::function<void(std::uint64_t key, const std::string& audience, std::function<void(OwnShareStart)> chosen)>
      pick_own_source;
  std::function<bool(const PeerKey&)> has_session;
  std::function<bool(const PeerKey&)> peer_has_control;
  std::function<void(const PeerKey&)> end_session;
  std::function<void(const PeerKey&)> take_control;
  // The call's rows for every window; empty: no rows.
  std::function<CallRows()> call_rows;
  // The call's voice settings as they are, and new ones the running call's
  // sound takes at once.
  std::function<settings::VoiceSettings()> current_voice;
  std::function<void(const settings::VoiceSettings&)> apply_voice;
  // The people the add-to-call pop-up offers. Blocking (reads the book): run on the pool.
  std::function<std::vector<ui::CallInviteRow>()> invite_candidates;
  // Calls the ID given in the add-to-call pop-up into the call.
  std::function<void(const std::string& id)> call_contact;
};

// What a window needs of its running session. The real one comes from
// viewer::start_session; tests hand in a queue of their own.
struct SessionPorts {
  viewer::PeerLink link;
  std::shared_ptr<viewer::RecvCounters> counters;
  viewer::Flag input_gate;                     // input records pass while set
  std::function<p2p::PathStats()> path_stats;  // empty: no statistics of the path
  std::function<void()> end;                   // release keys, close with "bye"
  std::function<void(bool on)> set_mic;        // a call's microphone; empty: no call audio
  // Joining or leaving the host's call, and the host's computer sound on or
  // off. Blocking (they open and close sound devices): run on the pool.
  std::function<void(bool on)> set_call_joined;
  std::function<void(bool on)> set_remote_sound;
  // Whether this computer can take part in a call: a microphone and a
  // sound output open. Blocking: run on the pool. Empty: taken as yes.
  std::function<bool()> call_devices;
  // Item streams to the host for the files this window sends, and how their
  // sending tasks run on the session's runtime; without them nothing is sent.
  std::shared_ptr<files::ItemLink> items;
  std::function<void(core::Task<void>)> spawn;
  // The stops of the batches the host sends here; none: they cannot be stopped.
  std::shared_ptr<viewer::ItemStops> item_stops;
  // Runs blocking work (a folder walk, the disk) off the UI thread; required.
  std::function<void(std::move_only_function<void()>)> pool;
  // Starts the session's clipboard thread over texts from the host and the
  // enabled flag; empty: no clipboard exchange.
  std::function<bool(clip::TextReceiver, std::shared_ptr<std::atomic<bool>>)> start_clipboard;
};

// The decoder's picture (RGB32 words) as an image for the window, taking
// the words over without a copy; null when they do not make width × height pixels.
QImage rgb_to_image(viewer::DecodedFrame&& frame);

// A session's picture sink: converts on the calling (pool) thread, keeps
// the newest picture in the slot and posts `present` to the UI thread once
// per picture the slot had room for.
viewer::FrameSink picture_sink(std::shared_ptr<viewer::PictureSlot<QImage>> slot, std::function<void()> present);
// A session's event sink: posts each event to `apply` on the UI thread.
viewer::EventSink event_sink(std::function<void(viewer::ViewerEvent)> apply);

// The platform window of a session window, holding its facade and chat rows.
class SessionWindowHandle : public ui::UiWindow {
 public:
  static Result<std::shared_ptr<SessionWindowHandle>> create();
  SessionWindowFacade& facade() { return *facade_; }
  ui::ChatMessageModel& chat_rows() { return *chat_; }

 private:
  SessionWindowHandle() = default;
  SessionWindowFacade* facade_ = nullptr;
  ui::ChatMessageModel* chat_ = nullptr;
};

// UTF-8 as the facade's text.
inline QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A window event (not a facade action) whose handler a later change brings:
// logged as "ещё не сделано в окне сеанса" with its name, nothing else.
void session_stand_in(std::string_view what);

// Makes the folder of received files when nothing has arrived yet; false
// (logged) when it cannot be made.
bool ensure_received_folder(const std::filesystem::path& folder);

// What the windows of one run share: the application's hooks, the notice
// shown once per run, and what a window does when it leaves the list.
struct WindowsShared {
  SessionHooks hooks;
  bool background_notice_shown = false;
  std::function<void(std::uint64_t key)> closed;  // the window left: drop it from the list
  std::function<void()> changed;                  // a window was hidden or shown again
  // How long the peer has to open this computer's screen, and how long the
  // failure notice stays.
  std::chrono::milliseconds own_share_wait{35000};
  std::chrono::milliseconds own_share_failure_shown{20000};
  // The run's settings (computer sound, voice settings); none: not stored.
  std::shared_ptr<model::SettingsModel> settings;
  // The run's calls: a window's "Завершить" ends its call through them.
  std::shared_ptr<model::CallRegistry> calls;
  // The share toast of a peer that started showing while its view is out of sight.
  std::shared_ptr<model::ShareToastRequests> share_toast;
  // The main window's call view, whether it is in sight for a mirrored call.
  std::shared_ptr<model::CallViewRequests> call_view;
  // Whether a closed window keeps its session running (the tray's rule).
  std::shared_ptr<model::TrayRequests> tray;
  // The host's picker, for "change what I show".
  std::shared_ptr<model::PickerRequests> picker;
  // Picture-in-picture: the picture out into a small window and back.
  std::shared_ptr<model::PictureRequests> pictures;
};

class SessionWindowController : public std::enable_shared_from_this<SessionWindowController> {
 public:
  // Sets the window up over the ports and shows it (unless mirrored); a
  // null handle is built here. When the window cannot be built or shown
  // the session is ended.
  static Result<std::shared_ptr<SessionWindowController>> open(std::uint64_t key, const SessionWindowRequest& request,
                                                               SessionPorts ports,
                                                               std::shared_ptr<viewer::PictureSlot<QImage>> slot,
                                                               OnClosed on_closed,
                                                               std::shared_ptr<WindowsShared> shared,
                                                               std::shared_ptr<SessionWindowHandle> handle = nullptr);
  ~SessionWindowController();

  std::uint64_t key() const { return key_; }
  const SessionWindowRequest& request() const { return request_; }
  SessionWindowFacade& facade() { return handle_->facade(); }
  SessionWindowHandle& window() { return *handle_; }

  // Picture (picture.cpp).
  // The picture sink over this window's slot.
  viewer::FrameSink frame_sink();
  void present_frame();
  // Once a second: the clock, the route and the counters.
  void stats_tick();
  // The route line from the path the connection uses (none yet: unchanged).
  void show_route();
  void view_size_tick();
  // The window's timers that run now (tests: an idle window runs none but
  // its clock).
  int running_timers() const;

  // Host events (host_events.cpp); a closing event closes the window.
  void apply_event(viewer::ViewerEvent event);

  // Input (input.cpp).
  // A key of the window's keyboard, sent while input is allowed.
  void apply_key(std::uint8_t vk, bool pressed);
  // A character typed without a key of its own (an on-screen keyboard's),
  // sent as text while input is allowed.
  void type_text(const std::string& text);
  // The window lost the focus: the host lets go of every key and button.
  void release_keys();
  // The window gained the focus: a share toast about it has done its job.
  void came_into_view();
  // Files dragged over the window at `at` (window coordinates): the host's
  // pointer follows them every 40 ms while control is on; none: the drag
  // left or was dropped.
  void drag_hover(std::optional<QPointF> at);
  void drag_hover_tick();
  // A point of the window (scene coordinates) as fractions of the shown
  // picture; none outside it or without a picture.
  std::optional<QPointF> picture_fraction(QPointF scene);

  // Files (files.cpp).
  // Offers the paths to the host (a batch; one by one to a peer before
  // 0.13); point: where on the picture they were dropped.
  void send_files(std::vector<std::filesystem::path> paths, std::optional<wire::OfferPoint> point = std::nullopt);
  // A dropped file: files dropped within 150 ms go together, with the
  // point of the first.
  void queue_dropped_file(std::filesystem::path path, std::optional<wire::OfferPoint> point);
  void flush_dropped_files();
  // Reports of the sending tasks, on the UI thread.
  void apply_file_report(const files::FileSendEvent& report);
  void apply_batch_report(const files::BatchSendEvent& report);
  // "Отменить" on a transfer row: its streams are stopped, the other side
  // learns it from them, and the row says "отменено".
  void cancel_transfer(std::uint32_t row_key);

  // The call (call.cpp).
  // The window's call button: starts the call, or ends it as every
  // "Завершить" does (through the call registry); a call-only window whose
  // call is not under way closes.
  void toggle_call();
  // Joins the host's call once this computer's sound devices answer; a
  // computer without them says so and the call goes no further.
  void join_call();
  // The window's call as the registries read it (viewer_call.cpp). Every
  // change goes through change_call: the facade shows the new state, and
  // the run's calls hear of every change but the clock's.
  const model::CallState& call() const { return call_; }
  template <class F>
  void change_call(F change) {
    model::CallState next = call_;
    change(next);
    set_call(std::move(next));
  }
  void set_call(model::CallState next);
  model::SessionEntry session_entry();
  // The picture out in a window of its own (this one hides, leaving full
  // screen first), or back in this window.
  void set_picture_out(bool out);
  bool picture_out() const { return picture_out_; }
  // Ends the call: a session opened for the call closes with what was shown
  // in it; in any other session the call ends and the session goes on.
  void hang_up();
  void set_mic(bool on);
  // A window the main window's call view shows: whether that view is in
  // sight. Unseen, the host is asked to stop the picture; seen, to send it
  // again (while the user watches the peer's screen).
  void set_seen_in_main(bool seen);
  void ask_for_control();
  void stage_input(const model::StageInput& input);
  void send_chat_line(const QString& text);
  // The pointer over the picture, as fractions of it (input.cpp).
  void pointer_moved(double x, double y);
  void mouse_button(int button, bool pressed);
  void wheel_scrolled(double dx, double dy);
  // A call-only window whose call connected and is over closes, unless
  // the host's screen was shown in it.
  void close_if_call_over();
  // The participant rows, the own level and microphone from the call hub.
  void refresh_call_rows();

  // Ends the session and hides the window; the end hook runs once.
  void close(std::optional<std::string> reason = {});
  // The window's close button: hides it into the background when the
  // application keeps sessions there, else disconnects.
  void close_requested();
  void reopen();

  // Showing this computer's screen to the peer (own_share.cpp).
  // The window's own-screen button: stops a show under way, else opens the picker.
  void toggle_own_screen();
  // The user's pick: the invitation goes to the peer, who has a while to open it.
  void start_own_share(const OwnShareStart& start);
  // The flags and the notice in step with the host sessions.
  void refresh_share_status();
  void take_control_back();

 private:
  // What became of this computer's shown screen, under the own-screen button.
  void set_own_notice(std::string text);
  SessionWindowController(std::uint64_t key, const SessionWindowRequest& request, SessionPorts ports,
                          std::shared_ptr<viewer::PictureSlot<QImage>> slot, OnClosed on_closed,
                          std::shared_ptr<WindowsShared> shared, std::shared_ptr<SessionWindowHandle> handle);
  Result<void> attach();
  void show_request();
  void start_timers();
  void connect_window();
  void connect_input();
  void connect_host_actions();
  void connect_files();
  void install_event_filter();
  void apply_info(const wire::hm::SessionInfo& info);
  void apply_share_state(const wire::hm::ShareState& state);
  // The host's call state, the sound switch and the voice settings (call.cpp).
  void apply_call_state(const wire::hm::CallState& state);
  void connect_call();
  void set_remote_sound(bool on);
  void refresh_sound_status();
  void save_voice_settings();
  void open_add_to_call();
  void call_timer_follows_state();
  bool in_view();
  void add_chat_line(const std::string& text);
  // A line into the call view of a call shown in the main window.
  void mirror_chat(bool mine, const std::string& text);
  // The transfer list as the window shows it (files.cpp).
  void show_transfers();
  bool cancellable(const TransferList::Key& key, const TransferRow& row) const;
  void offer_collected(Result<files::CollectedOffer> collected, std::optional<wire::OfferPoint> point);
  void send_single_files(const std::vector<ChosenPath>& paths);
  void start_batch(OutgoingFiles::AcceptedBatch batch);
  void run_blocking(std::move_only_function<void()> job);
  void start_clipboard();
  // The call's fields of the facade from call_.
  void show_call();
  static void pick_and_send(const std::weak_ptr<SessionWindowController>& weak, bool folders);
  // Leaves the host's call; the session goes on (call.cpp).
  void leave_call();
  // Appends a chat row (the newest 2,000 stay) and brings it into view.
  void append_chat_row(ui::ChatMessage row);
  void send_view_size(std::uint16_t width, std::uint16_t height);
  void maximize_on_small_screen();
  bool input_allowed();
  // Runs fn(*this) for a signal of the facade while this controller lives.
  template <class F>
  auto weakly(F fn) {
    return [weak = weak_from_this(), fn](auto... args) {
      if (auto self = weak.lock()) fn(*self, args...);
    };
  }

  std::uint64_t key_;
  SessionWindowRequest request_;
  model::CallState call_;
  SessionPorts ports_;
  std::shared_ptr<viewer::PictureSlot<QImage>> slot_;
  OnClosed on_closed_;
  std::shared_ptr<WindowsShared> shared_;
  std::shared_ptr<SessionWindowHandle> handle_;
  std::chrono::steady_clock::time_point opened_at_ = std::chrono::steady_clock::now();
  PointerTracker pointer_;
  WheelAccumulator wheel_;
  HeldButtons buttons_;
  std::uint64_t frames_seen_ = 0;
  std::uint64_t bytes_seen_ = 0;
  std::array<std::uint16_t, 2> view_size_{0, 0};
  bool can_send_files_ = false;
  bool peer_takes_folders_ = false;
  TransferList transfers_;
  IncomingFiles incoming_{transfers_};
  OutgoingFiles outgoing_{transfers_};
  // The stops of the sends under way, by file and by batch number.
  std::map<std::uint32_t, std::shared_ptr<files::TransferStop>> file_stops_;
  std::map<std::uint32_t, std::shared_ptr<files::TransferStop>> batch_stops_;
  std::vector<std::filesystem::path> dropped_paths_;
  std::optional<wire::OfferPoint> drop_point_;
  std::unique_ptr<QTimer> drop_timer_;  // the 150 ms flush of a drop
  // The clipboard thread's incoming texts (dropping it ends the thread)
  // and its switch.
  std::optional<clip::TextSender> clipboard_;
  std::shared_ptr<std::atomic<bool>> clipboard_enabled_;
  bool call_connected_ = false;      // the call reached "running" once
  bool call_failed_here_ = false;    // no microphone or output here: the host was never asked
  bool host_sound_flowing_ = false;  // the host sends its computer sound (or it is off here)
  bool host_sound_native_ = false;
  std::unique_ptr<QTimer> call_timer_;  // the rows' speaking marks, while a call is under way
  bool hidden_in_background_ = false;
  bool picture_out_ = false;  // the picture is in a window of its own
  bool seen_in_main_ = true;
  bool first_show_done_ = true;
  bool closed_ = false;
  std::unique_ptr<QTimer> stats_timer_;
  std::unique_ptr<QTimer> refresh_timer_;
  std::unique_ptr<QTimer> drag_timer_;  // runs while files are dragged over the window
  QPointF drag_at_;                     // where they are, in window coordinates
  std::unique_ptr<QObject> event_filter_;
  // The pending attempt to show this computer's screen: when its invitation went.
  std::optional<std::chrono::steady_clock::time_point> share_started_at_;
  // The peer's share states so far: whether one came, and the last one.
  bool share_seen_ = false;
  wire::ShareStatus last_share_state_ = wire::ShareStatus::NoShare;
  void check_own_share_opened(std::chrono::steady_clock::time_point started);
};

}  // namespace zavc::ui::session_window
