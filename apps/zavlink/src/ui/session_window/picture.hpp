// The session window's picture: decoded frames into the facade (and the
// call view), the statistics line and the viewed size the host scales its
// frames to. And the chat's lines, which go beside it.
#pragma once

#include <QImage>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/call.hpp"
#include "ui/session_window/window_core.hpp"
#include "zavc/viewer/frame_loop.hpp"
#include "zavc/viewer/session.hpp"

namespace zavc::ui::session_window {

class SessionWindowController;

// The decoder's picture (RGB32 words) as an image for the window, taking
// the words over without a copy; null when they do not make width × height pixels.
QImage rgb_to_image(viewer::DecodedFrame&& frame);

// A session's picture sink: converts on the calling (pool) thread, keeps
// the newest picture in the slot and posts `present` to the UI thread once
// per picture the slot had room for.
viewer::FrameSink picture_sink(std::shared_ptr<viewer::PictureSlot<QImage>> slot, std::function<void()> present);

class SessionPicture {
 public:
  SessionPicture(WindowCore& core, SessionWindowController& window, std::shared_ptr<viewer::PictureSlot<QImage>> slot);

  // The picture sink over this window's slot.
  viewer::FrameSink frame_sink();
  void present_frame();
  void start_timers();
  // Once a second: the clock, the route and the counters.
  void stats_tick();
  // The route line from the path the connection uses (none yet: unchanged).
  void show_route();
  void view_size_tick();
  // The size the main window's call view shows the picture at, which the
  // host is asked for instead of this window's fit box; none: the fit box
  // again. Sent as the window's own, once the size rests.
  void set_shown_size(std::optional<model::PictureSize> size);
  // The picture is out in a window of its own of this physical size, which
  // the host is asked for over the call view's and this window's; none:
  // the picture is back.
  void set_out_size(std::optional<model::PictureSize> size);
  // The viewed size again: the host's session info asks for it anew.
  void send_view_size_again();
  // Nobody sees the figures of a window in the background.
  void pause_stats();
  void resume_stats();
  int running_timers() const;
  void stop();

 private:
  // The viewed size goes once it rests (timers running), else now.
  void size_changed();
  void send_view_size(std::uint16_t width, std::uint16_t height);

  WindowCore& core_;
  SessionWindowController& window_;
  std::shared_ptr<viewer::PictureSlot<QImage>> slot_;
  std::uint64_t frames_seen_ = 0;
  std::uint64_t bytes_seen_ = 0;
  std::array<std::uint16_t, 2> view_size_{0, 0};
  std::optional<model::PictureSize> shown_size_;
  std::optional<model::PictureSize> out_size_;
  std::unique_ptr<QTimer> stats_timer_;
  std::unique_ptr<QTimer> refresh_timer_;
};

class SessionChat {
 public:
  SessionChat(WindowCore& core, SessionWindowController& window) : core_(core), window_(window) {}
  // The host's line.
  void add_line(const std::string& text);
  // A line typed here, to the host, trimmed of its blanks.
  void send_line(const QString& typed);

 private:
  // A line into the call view of a call shown in the main window.
  void mirror(bool mine, const std::string& text);
  // Appends a chat row (the newest 2,000 stay) and brings it into view.
  void append_row(ui::ChatMessage row);

  WindowCore& core_;
  SessionWindowController& window_;
};

}  // namespace zavc::ui::session_window
