// What one host session shows and how: the fields of the session record that
// the session loop, the viewer's messages and the user interface change, and
// that the capture thread, the input thread and the shared-area frames read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zavc/core/thread_channel.hpp"
#include "zavc/platform/displays.hpp"
#include "zavc/wire/frame.hpp"

namespace zavc::host {

// One entry of the session's monitor list, and the screen area of a shared
// window (empty name, refresh 0, not primary).
using Monitor = macos::MonitorChoice;

struct ShareSource {
  struct Screen {
    std::uint8_t monitor = 0;
  };
  struct Window {
    std::uint64_t id = 0;
    std::string title;
  };
  std::variant<Screen, Window> what;
};

struct QualityPreset {
  std::uint32_t max_width, max_height;
  std::uint32_t auto_fps_h264, auto_fps_jpeg;
  std::uint8_t jpeg_quality;
  std::uint8_t max_qp;
  double bits_per_pixel;
  std::uint32_t max_bitrate;
};
// Presets 0..2; a larger index reads as 2.
const QualityPreset& quality_preset(std::uint8_t quality);

using FrameSender = core::ThreadChannel<wire::EncodedFrame>::Sender;
using FrameReceiver = core::ThreadChannel<wire::EncodedFrame>::Receiver;
// The frame channel between the capture thread and the session loop: one frame deep.
inline std::pair<FrameSender, FrameReceiver> make_frame_channel() {
  return core::ThreadChannel<wire::EncodedFrame>::make(1);
}

// The session's screen-sharing fields. The session record owns one; every
// thread of the session reads the atomics without a lock, a change takes
// effect on their next pass. Locks here are never held while calling out.
class CaptureControl {
 public:
  explicit CaptureControl(std::vector<Monitor> monitors = {});

  // The host's monitors as offered to this viewer; the capture thread
  // replaces them when the desktop's monitors change.
  std::vector<Monitor> monitors() const;
  std::optional<Monitor> monitor_at(std::size_t index) const;
  void set_monitors(std::vector<Monitor> monitors);

  std::atomic<std::uint8_t> monitor{0};     // index into monitors()
  std::atomic<std::uint64_t> window_id{0};  // the shared window; 0: a monitor is shown

  std::atomic<bool> sharing{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> viewer_picture_off{false};
  std::atomic<bool> secure_display{false};
  std::atomic<bool> control_enabled{false};  // remote input is applied now

  // What the viewer reported (ViewerCaps).
  std::atomic<bool> viewer_caps_received{false};
  std::atomic<bool> viewer_h264{false};  // capability bit 0; clear: JPEG
  std::atomic<bool> viewer_secure_display{false};

  std::atomic<bool> key_frame_wanted{false};
  std::atomic<std::uint8_t> quality{1};     // 0..2
  std::atomic<std::uint8_t> frame_rate{0};  // 0: automatic
  std::atomic<std::uint32_t> view_area{0};  // width << 16 | height
  std::atomic<std::uint32_t> frames_acked{0};
  std::atomic<bool> capture_running{false};
  // The capture thread could not start capturing, the last time it tried.
  std::atomic<bool> capture_failing{false};

  // Raises the acknowledged-frame count, never lowers it.
  void ack_frames(std::uint32_t count);

  // Sharing on, not paused, picture on, and secure display only towards a
  // viewer that can show it: the screen is shown now.
  bool shows() const;
  // Remote input may be applied: control enabled, a monitor (not a window)
  // shown, and shows().
  bool input_applies() const;

  std::string window_title() const;
  void set_window_title(std::string title);

  std::optional<Monitor> shared_area() const;
  // Stores the area; true when it differed from the one stored.
  bool replace_shared_area(const std::optional<Monitor>& area);

  std::string share_caption() const;
  // True when the caption changed.
  bool set_share_caption(const std::string& text);
  // Clears the caption when it is `text`; true when it was.
  bool clear_share_caption(std::string_view text);

  // The frame sender, put here at session start and taken once by spawn_capture.
  void put_frame_sender(FrameSender sender);
  std::optional<FrameSender> take_frame_sender();

 private:
  mutable std::mutex monitors_mutex_;
  std::vector<Monitor> monitors_;
  mutable std::mutex source_mutex_;
  std::string window_title_;
  mutable std::mutex area_mutex_;
  std::optional<Monitor> shared_area_;
  mutable std::mutex caption_mutex_;
  std::string caption_;
  std::mutex sender_mutex_;
  std::optional<FrameSender> frame_sender_;
};

bool same_area(const Monitor& a, const Monitor& b);

// The first monitor marked primary (0 when none is, or past index 255).
std::uint8_t primary_index(const std::vector<Monitor>& monitors);

// Applies a share source to a session; true when the share caption changed.
// A monitor index beyond the list only clears the caption. The caller then
// queues the session information and the share state.
bool set_session_share_source(CaptureControl& session, const ShareSource& source);

}  // namespace zavc::host
