// Share tracking: whose screen the call view's stage shows and what follows
// from a change of it (the chat's notices, the stage's focus, the chat making
// room for the preview), the main window's sight told to the windows it
// shows, the preview of this computer's shown screen, and the stage's own
// actions (pointer and key input, control, showing this screen).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/calls/call_core.hpp"

class QImage;

namespace zavc::ui::calls_ui {

class CallController;

class ShareTracking {
 public:
  ShareTracking(CallCore& core, CallController& owner) : core_(core), owner_(owner) {}

  static constexpr std::chrono::seconds k_preview_every{1};

  // The pass's steps after the header: the screen session, the marks, the
  // share code and its notices.
  void track(const Phase& wanted, const std::vector<model::CallState>& windows,
             const std::vector<model::CallState>& hosts);
  // A thumbnail of what this computer shows, at most one at a time and
  // once a second, taken on the pool.
  void start_preview(const Phase& wanted, const std::vector<model::CallState>& windows,
                     const std::vector<model::CallState>& hosts);
  // No call shown: no screen session and no share code.
  void reset();
  // The stage's size changed: the session it shows is asked for pictures
  // of that size.
  void stage_resized();

  // A thumbnail came back from the pool.
  void on_share_preview(std::optional<Thumbnail> picture);
  // A picture of a session window: the call view shows the one of its session.
  void show_session_frame(std::uint64_t window_key, const QImage& picture);

  // ---- The call view's actions ----
  void on_stage_input(const model::StageInput& input);
  void on_request_control();
  void on_take_control();
  void on_share_from_call();
  void on_change_share_source();

 private:
  // The session whose picture the stage shows is asked for the stage's
  // size (once per session and size); the one asked before, when another,
  // goes back to its own window's.
  void size_for(std::optional<std::uint64_t> session);

  CallCore& core_;
  CallController& owner_;
};

}  // namespace zavc::ui::calls_ui
