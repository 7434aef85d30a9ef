// A session window's call: it owns the call's state (what every window
// shows of it) and is the model::Call the run's call registry lists. The
// host's call state, the call button, joining and leaving, the participant
// rows (call.cpp), and the actions other windows take on the call, the same
// the window's own buttons reach (viewer_call.cpp). The actions that belong
// to another part of the window (chat, files, input, the own screen) go to
// that part while the window lives.
#pragma once

#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/call.hpp"
#include "ui/session_window/window_core.hpp"
#include "zavc/wire/host_msg.hpp"

namespace zavc::ui::session_window {

class SessionWindowController;

class ViewerCall final : public model::Call {
 public:
  ViewerCall(std::shared_ptr<WindowCore> core, std::weak_ptr<SessionWindowController> window);

  model::CallState state() const override { return call_; }
  // Ends the call: a session opened for the call closes with what was shown
  // in it; in any other session the call ends and the session goes on.
  void hang_up() override;
  void set_mic(bool on) override;
  model::Handed send_chat(const std::string& text) override;
  model::Handed send_files(std::vector<std::string> paths) override;
  void request_control() override;
  void take_control_back() override;
  void show_screen(bool on) override;
  void stage_input(const model::StageInput& input) override;
  // A window the main window's call view shows: whether that view is in
  // sight. Unseen, the host is asked to stop the picture; seen, to send it
  // again (while the user watches the peer's screen).
  void set_seen(bool seen) override;
  // The size the main window's call view shows the picture at.
  void set_shown_size(std::optional<model::PictureSize> size) override;

  const model::CallState& call() const { return call_; }
  // Every change goes through here: the facade shows the new state, and
  // the run's calls hear of every change but the clock's.
  template <class F>
  void change(F change) {
    model::CallState next = call_;
    change(next);
    set(std::move(next));
  }
  // The call's fields from the window's request, shown (call.cpp).
  void start();
  void connect();
  void apply_host_state(const wire::hm::CallState& state);
  // The window's call button: starts the call, or ends it as every
  // "Завершить" does (through the call registry); a call-only window whose
  // call is not under way closes.
  void toggle();
  // Joins the host's call once this computer's sound devices answer; a
  // computer without them says so and the call goes no further.
  void join();
  // A call-only window whose call connected and is over closes, unless
  // the host's screen was shown in it.
  void close_if_over();
  // The participant rows, the own level and microphone from the call hub.
  void refresh_rows();
  bool rows_timer_running() const { return rows_timer_ && rows_timer_->isActive(); }
  // The window closes: nothing runs any more.
  void stop() { rows_timer_.reset(); }

 private:
  void set(model::CallState next);
  void show();
  // Leaves the host's call; the session goes on.
  void leave();
  void rows_follow_state();

  std::shared_ptr<WindowCore> core_;
  std::weak_ptr<SessionWindowController> window_;
  model::CallState call_;
  bool connected_ = false;    // the call reached "running" once
  bool failed_here_ = false;  // no microphone or output here: the host was never asked
  bool seen_in_main_ = true;
  std::unique_ptr<QTimer> rows_timer_;  // the rows' speaking marks, while a call is under way
};

}  // namespace zavc::ui::session_window
