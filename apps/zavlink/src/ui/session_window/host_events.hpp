// What the host tells the session window (session information, control and
// administrator answers, the input state, the time limit, the owner's mouse,
// the share state and its toast, clipboard texts), handed on to the part of
// the window each is for, and the requests the window sends the host.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "clip/clip.hpp"
#include "ui/session_window/window_core.hpp"
#include "zavc/viewer/records.hpp"
#include "zavc/wire/host_msg.hpp"
#include "zavc/wire/session_codes.hpp"

namespace zavc::ui::session_window {

class CallSound;
class SessionChat;
class SessionFiles;
class SessionInput;
class SessionPicture;
class ViewerCall;

// A session's event sink: posts each event to `apply` on the UI thread.
viewer::EventSink event_sink(std::function<void(viewer::ViewerEvent)> apply);

// The parts of the window the host's events are handed to.
struct HostEventParts {
  // The window: a request's handler runs only while it lives, and holds it.
  std::weak_ptr<const void> window;
  ViewerCall& call;
  SessionFiles& files;
  SessionChat& chat;
  SessionInput& input;
  CallSound& sound;
  SessionPicture& picture;
};

class HostEvents {
 public:
  HostEvents(WindowCore& core, HostEventParts parts) : core_(core), parts_(std::move(parts)) {}

  // The facade's requests to the host.
  void connect();
  // Every event but the session's end.
  void apply(viewer::ViewerEvent event);
  // The clipboard thread, with the session's clipboard right.
  void start_clipboard();
  // The window closes: the clipboard thread ends once its last sender is gone.
  void stop() { clipboard_.reset(); }

 private:
  void apply_info(const wire::hm::SessionInfo& info);
  void apply_control_answer(const wire::hm::ControlAnswer& answer);
  void apply_share_state(const wire::hm::ShareState& state);
  bool in_view() const;

  WindowCore& core_;
  HostEventParts parts_;
  // The clipboard thread's incoming texts (dropping it ends the thread).
  std::optional<clip::TextSender> clipboard_;
  // The peer's share states so far: whether one came, and the last one.
  bool share_seen_ = false;
  wire::ShareStatus last_share_state_ = wire::ShareStatus::NoShare;
  // The size of the monitor the host shows, from its last session info.
  std::string monitor_size_;
};

}  // namespace zavc::ui::session_window
