// The session's capture thread "zavc-capture": turns what the session shows
// into encoded pictures (JPEG until the viewer offers H.264) for the session
// loop, at the preset's size and rate, skipping unchanged pictures and
// holding back while too many wait for the viewer's acknowledgement.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/capture_control.hpp"
#include "host/thread_clock.hpp"
#include "zavc/codec/h264.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/threads.hpp"
#include "zavc/platform/capture.hpp"
#include "zavc/platform/displays.hpp"

namespace zavc::host {

// A running capture of one display, or of one window's own picture.
class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  // Later pictures show the crop (display or window pixels; none: all of
  // it) at width × height.
  virtual void configure(std::uint32_t width, std::uint32_t height, std::optional<mac_capture::SourceRect> crop) = 0;

  struct Taken {
    enum Kind { Nothing, Picture, CopyFailed } kind = Nothing;
    std::uint32_t width = 0, height = 0;
    std::optional<Error> error;  // CopyFailed
    // How long ago its grab began.
    std::chrono::steady_clock::duration age{};
    // What changed since the picture before it; empty: not known.
    std::vector<codec::PictureArea> damage;
  };
  // Waits until the deadline for a picture newer than the last one seen.
  // A picture that accept(width, height) refuses counts as seen and is
  // passed over. A taken picture is copied into target (RGBA, rows packed);
  // with target_kept the target holds the picture taken before and only
  // what changed may be written.
  virtual Taken take(std::chrono::steady_clock::time_point deadline,
                     const std::function<bool(std::uint32_t, std::uint32_t)>& accept, std::vector<std::uint8_t>& target,
                     bool target_kept) = 0;
  // True when a picture comes only after the screen changed (the server's
  // damage reports); otherwise pictures come on a tick and may repeat the last.
  virtual bool follows_damage() const { return false; }
};

// What the capture thread uses of the desktop.
class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual std::vector<macos::DisplayInfo> list_displays() = 0;
  virtual macos::WindowState window_state(std::uint64_t window) = 0;
  // Whether this program may capture the screen.
  virtual bool capture_allowed() = 0;
  virtual void notify(const std::string& title, const std::string& text) = 0;
  // A stream of the display with this index at width × height.
  virtual Result<std::unique_ptr<CaptureSource>> start(std::size_t index, const macos::DisplayInfo& display,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t fps) = 0;
  // A stream of the window's own picture, whatever lies over it.
  virtual Result<std::unique_ptr<CaptureSource>> start_window(std::uint64_t window, std::uint32_t width,
                                                              std::uint32_t height, std::uint32_t fps) = 0;
  // The desktop's monitors as the sessions list them.
  virtual Result<std::vector<Monitor>> monitors() = 0;
  // Grows whenever the monitors may have changed.
  virtual std::uint64_t display_changes() = 0;
  // Names the capture in log lines.
  virtual std::string name() const = 0;
};

// The share caption while the screen cannot be captured; the reason follows.
inline constexpr std::string_view k_no_capture_note = "Экран не захватывается: ";

// X11 (XShm) on $DISPLAY.
CaptureBackend& desktop_capture();

// What the capture thread tells the session about. Called on the capture
// thread; they queue messages and never block.
struct CaptureCallbacks {
  std::function<void()> send_session_info;  // the selected monitor changed
  std::function<void()> send_share_state;   // the share caption or the pause changed
};

// The screen stream's H.264 encoder as the capture thread drives it.
class StreamEncoder {
 public:
  virtual ~StreamEncoder() = default;
  virtual Result<codec::EncodedH264> encode(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                            std::uint32_t height) = 0;
  // The last encoded picture again, without encoding; empty data: none.
  virtual codec::EncodedH264 repeat() = 0;
  // The last encoded picture with these areas of rgba carried exactly,
  // without encoding (codec::H264Encoder::patch); empty data: none.
  virtual codec::EncodedH264 patch(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                   std::span<const codec::PictureArea> areas) {
    (void)rgba, (void)width, (void)height, (void)areas;
    return {};
  }
  virtual void force_key_frame() = 0;
  // A picture coded at this quantiser or finer gets no better.
  virtual int best_qp() const = 0;
};
using EncoderMaker = std::function<Result<std::unique_ptr<StreamEncoder>>(const codec::EncoderSettings&)>;

struct CaptureEnv {
  CaptureBackend* backend = nullptr;  // null: desktop_capture()
  EncoderMaker make_encoder;          // null: OpenH264
  ThreadClock* clock = nullptr;       // null: the machine's
  // Pacing by acknowledgements; off: every frame at once (the caller's
  // ZAVC_NO_PACING).
  bool pacing = true;
  // The thread's owner ends the loop through it; the loop's sleeps and its
  // wait for room in the frame channel give up at once.
  std::stop_token stop;
};

// The thread body; returns when the frame channel closes, when stop is
// requested, or after the 21st failure in a row to start capturing.
void capture_loop(std::shared_ptr<CaptureControl> session, FrameSender frames, CaptureCallbacks callbacks,
                  std::function<void()> shared_area_hook, CaptureEnv env = {});

// Starts the session's capture thread once in its life, owned by `owner`:
// takes the frame sender from the session (none: does nothing) and a copy
// of the shared-area hook. Fails only when the thread cannot be started.
Result<void> spawn_capture(core::ThreadGroup& owner, std::shared_ptr<CaptureControl> session,
                           CaptureCallbacks callbacks, CaptureEnv env = {});

}  // namespace zavc::host
