// The viewer's session windows: one window per open viewer session, kept in
// a registry of the UI thread under a key that is never given twice. The
// controller opens a window over a running session, hands decoded pictures
// and host messages to it on the UI thread, turns the window's callbacks
// into messages for the host, and closes, hides and reopens it.
#pragma once

#include <QImage>
#include <QPointF>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/session_window/logic.hpp"
#include "ui/session_window/session_window.hpp"
#include "viewer/frame_loop.hpp"
#include "viewer/records.hpp"
#include "viewer/session.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/window.hpp"

class QTimer;

namespace zavc::session_win {

// What the caller knows of the session it opens a window for.
struct SessionWindowRequest {
  std::string title;      // "Zavlink — …" follows from peer_name
  std::string peer_name;  // the peer's name or ID; IDs are shown with spaces
  std::string subtitle;   // the header's detail after the clock
  std::string verification_code;
  bool control_right = false;
  bool clipboard_right = false;
  bool files_right = false;
  bool files_only = false;
  bool call = false;
  bool mirrored = false;  // shown in the main window's call view: not shown here
};

// Called once when the window closes: the reason (none: closed here) and
// how long the window was open.
using OnClosed = std::function<void(std::optional<std::string> reason, std::chrono::steady_clock::duration open_for)>;

// The application's side of the windows; every hook may be empty.
struct SessionHooks {
  std::function<bool()> keep_in_background;  // a closed window keeps its session running
  std::function<void()> rebuild_tray_menu;
  std::function<void()> show_main_window;
  std::function<void()> change_source;
  // A desktop notification; empty: the system's.
  std::function<void(const std::string& title, const std::string& text)> notify;
  // The main window's call view: every presented picture (it shows the one
  // of the session it shows) and, for a call shown there, the peer's chat lines.
  std::function<void(std::uint64_t key, const QImage& picture)> call_view_picture;
  std::function<void(std::uint64_t key, const std::string& text)> call_view_chat;
};

// What a window needs of its running session. The real one comes from
// viewer::start_session; tests hand in a queue of their own.
struct SessionPorts {
  viewer::PeerLink link;
  std::shared_ptr<viewer::RecvCounters> counters;
  viewer::Flag input_gate;                     // input records pass while set
  std::function<p2p::PathStats()> path_stats;  // empty: no statistics of the path
  std::function<void()> end;                   // release keys, close with "bye"
};

// The decoder's picture (RGB32 words) as an image for the window, taking
// the words over without a copy; null when they do not make width × height pixels.
QImage rgb_to_image(viewer::DecodedFrame&& frame);

class SessionWindowHandle;

class SessionWindows {
 public:
  // The registry of the calling (UI) thread.
  static SessionWindows& instance();
  ~SessionWindows();

  void set_hooks(SessionHooks hooks) { hooks_ = std::move(hooks); }

  // Opens a window over a session that connect() returned: starts its
  // tasks with the window as their sink. The key of the window, or the
  // error ("Окно сеанса не открылось: " is the caller's prefix).
  Result<std::uint64_t> open_session_window(core::Executor ex, viewer::ViewerSession session,
                                            const SessionWindowRequest& request, OnClosed on_closed = {});
  // The same over ports of a session already running.
  Result<std::uint64_t> open_with_ports(const SessionWindowRequest& request, SessionPorts ports,
                                        std::shared_ptr<viewer::PictureSlot<QImage>> slot, OnClosed on_closed = {});

  // The picture sink of the window `key`: converts on the calling (pool)
  // thread, keeps the newest picture and posts one presentation at a time.
  static viewer::FrameSink frame_sink(std::uint64_t key, std::shared_ptr<viewer::PictureSlot<QImage>> slot);
  // The event sink of the window `key`: posts each event to the UI thread.
  static viewer::EventSink event_sink(std::uint64_t key);

  void present_frame(std::uint64_t key);
  void apply_event(std::uint64_t key, viewer::ViewerEvent event);
  void stats_tick(std::uint64_t key);
  void view_size_tick(std::uint64_t key);
  // A key of the window's keyboard, sent while input is allowed.
  void apply_key(std::uint64_t key, std::uint8_t vk, bool pressed);
  // The window lost the focus: the host lets go of every key and button.
  void release_keys(std::uint64_t key);
  // Files dragged over the window at `at` (window coordinates): the host's
  // pointer follows them every 40 ms while control is on; none: the drag
  // left or was dropped.
  void drag_hover(std::uint64_t key, std::optional<QPointF> at);
  void drag_hover_tick(std::uint64_t key);

  void close_session_window(std::uint64_t key, std::optional<std::string> reason = {});
  void close_all_windows();
  // The window's close button: hides it into the background when the
  // application keeps sessions there, else disconnects.
  void on_close_requested(std::uint64_t key);
  void reopen_session_window(std::uint64_t key);
  // Flips relayout_toggle now and back 250 ms later.
  static void nudge_redraw(SessionWindow& window);

  // Keys of the open windows, in opening order.
  std::vector<std::uint64_t> keys() const;
  SessionWindow* facade(std::uint64_t key) const;
  SessionWindowHandle* window(std::uint64_t key) const;

  struct Entry;

 private:
  std::shared_ptr<Entry> find(std::uint64_t key) const;
  Result<std::uint64_t> attach(std::shared_ptr<SessionWindowHandle> window, std::uint64_t key,
                               const SessionWindowRequest& request, SessionPorts ports,
                               std::shared_ptr<viewer::PictureSlot<QImage>> slot, OnClosed on_closed);
  void connect_callbacks(const std::shared_ptr<Entry>& entry);
  void apply_info(Entry& e, const wire::hm::SessionInfo& info);
  void take_down(const std::shared_ptr<Entry>& entry, std::optional<std::string> reason);
  void windows_changed();
  void send_view_size(Entry& e, std::uint16_t width, std::uint16_t height);

  std::vector<std::shared_ptr<Entry>> entries_;
  std::uint64_t next_key_ = 1;
  SessionHooks hooks_;
  bool background_notice_shown_ = false;
};

// The platform window of a session window, holding its facade and chat rows.
class SessionWindowHandle : public ui::UiWindow {
 public:
  static Result<std::shared_ptr<SessionWindowHandle>> create();
  SessionWindow& facade() { return *facade_; }
  ui::ChatMessageModel& chat_rows() { return *chat_; }

 private:
  SessionWindowHandle() = default;
  SessionWindow* facade_ = nullptr;
  ui::ChatMessageModel* chat_ = nullptr;
};

}  // namespace zavc::session_win
