// One viewer session window and its session: the controller composes the
// window's parts and owns the window itself (its facade and chat rows, its
// closing, the background, the picture out in a window of its own). Each
// part owns one concern of the window:
//   ViewerCall (viewer_call.cpp, call.cpp): the window's call and its state;
//     it is the model::Call the run's call registry lists.
//   CallSound (call_sound.cpp): the host's computer sound, the voice
//     settings and the add-to-call pop-up.
//   SessionInput (input.cpp): the input gates, pointer, keys, drags.
//   SessionFiles (files.cpp): what the window sends and receives.
//   SessionPicture (picture.cpp): frames, statistics, the viewed size.
//   SessionChat (chat.cpp), OwnShare (own_share.cpp): the chat lines and
//     this computer's screen shown back to the peer.
//   HostEvents (host_events.cpp): the host's session state and requests.
// Everything that reaches the window from elsewhere (pictures, host events,
// timers, the window's signals) holds it weakly, so a closed window's late
// work finds nothing. The controller is the model::Session the run's
// session list holds. The window's actions no handler takes yet get the
// stand-in logger of every window's facade.
#pragma once

#include <QImage>
#include <QMargins>
#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "model/call.hpp"
#include "model/session_registry.hpp"
#include "ui/session_window/call_sound.hpp"
#include "ui/session_window/host_events.hpp"
#include "ui/session_window/input.hpp"
#include "ui/session_window/files.hpp"
#include "ui/session_window/own_share.hpp"
#include "ui/session_window/picture.hpp"
#include "ui/session_window/viewer_call.hpp"
#include "ui/session_window/window_core.hpp"
#include "zavc/core/error.hpp"
#include "zavc/viewer/frame_loop.hpp"
#include "zavc/viewer/session.hpp"

namespace zavc::ui::session_window {

// Makes the folder of received files when nothing has arrived yet; false
// (logged) when it cannot be made.
bool ensure_received_folder(const std::filesystem::path& folder);

class SessionWindowController final : public model::Session,
                                      public std::enable_shared_from_this<SessionWindowController> {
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
  ~SessionWindowController() override;

  const WindowCore& core() const { return *core_; }
  const std::shared_ptr<ViewerCall>& call() const { return call_; }
  CallSound& sound() { return sound_; }
  SessionInput& input() { return input_; }
  SessionFiles& files() { return files_; }
  SessionPicture& picture() { return picture_; }
  SessionChat& chat() { return chat_; }
  OwnShare& own_share() { return own_share_; }

  // Host events; a closing event closes the window.
  void apply_event(viewer::ViewerEvent event);
  // Ends the session and hides the window; the end hook runs once.
  // With a reason the peer's side ended the session, or its link was lost (how).
  void close(std::optional<std::string> reason = {}, model::CallEnd how = model::CallEnd::Left);
  // The window's close button: hides it into the background when the
  // application keeps sessions there, else disconnects.
  void close_requested();
  // The window itself in front again (out of the background too).
  void show_again();
  // The window's timers that run now (tests: an idle window runs none but
  // its clock).
  int running_timers() const;

  // The window as the run's session list reads it.
  model::SessionEntry entry() const override;
  // Its view back: the call view for a call shown there, the picture back
  // from its own window, else the window; a share toast about it goes.
  void reopen() override;
  void close_session() override { close(); }
  // The picture out in a window of its own (this one hides, leaving full
  // screen first), or back in this window.
  void set_picture_out(bool out) override;
  void set_out_size(model::PictureSize size) override;

  // Runs fn(*this) for a signal of the facade while this controller lives.
  template <class F>
  auto weakly(F fn) {
    return [weak = weak_from_this(), fn](auto... args) {
      if (auto self = weak.lock()) fn(*self, args...);
    };
  }

 private:
  SessionWindowController(std::uint64_t key, const SessionWindowRequest& request, SessionPorts ports,
                          std::shared_ptr<viewer::PictureSlot<QImage>> slot, OnClosed on_closed,
                          std::shared_ptr<WindowsShared> shared, std::shared_ptr<SessionWindowHandle> handle);
  Result<void> attach();
  void show_request();
  // The window's own buttons: disconnect, full screen, the main window.
  void connect_window();
  // On a screen under 1400 × 900 pixels a screen session opens maximised
  // (may_maximise); otherwise, or where the screen's free area cannot hold
  // the window at its least size, the window goes within that area.
  void size_for_screen(bool may_maximise);
  // Sizes the window for its screen again once the window manager framed it.
  void follow_frame();

  std::shared_ptr<WindowCore> core_;
  OnClosed on_closed_;
  std::shared_ptr<ViewerCall> call_;
  CallSound sound_;
  SessionInput input_;
  SessionFiles files_;
  SessionPicture picture_;
  SessionChat chat_;
  OwnShare own_share_;
  // Made once the call is: the host's events go to it.
  std::optional<HostEvents> host_;
  bool picture_out_ = false;  // the picture is in a window of its own
  QMargins placed_margins_;   // the title bar and borders it was sized with
  bool first_show_done_ = true;
};

}  // namespace zavc::ui::session_window
