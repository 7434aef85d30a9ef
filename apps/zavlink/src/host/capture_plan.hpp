// The capture thread's decisions, free of threads and devices: frame rate,
// picture size, where a shared window is, bit rate, the change hash and the
// acknowledgement pacing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "host/capture_control.hpp"
#include "zavc/core/clock.hpp"

namespace zavc::host {

struct PixelRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

struct PixelSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};

// Frames per second: the choice (0: the preset's automatic rate), capped by
// the codec (144 H.264, 60 JPEG), by the monitor's refresh rate when it is 24
// or more (0: unknown or no monitor), by 60 once the thread's first H.264
// encoder exists, and raised to 5.
std::uint32_t capture_frame_rate(std::uint8_t choice, std::uint8_t quality, bool h264, std::uint32_t refresh_hz,
                                 bool encoder_started);

// The largest picture: the preset's, within the viewer's area (when both of
// its sides are 64 or more), within the codec's limits. H.264 never exceeds
// what the encoder takes (3840×2160), and 1920×1080 once an encoder exists.
PixelSize largest_picture(std::uint8_t quality, std::uint32_t view_area, bool h264, bool encoder_started);

// The picture size for a crop of crop_w × crop_h: scaled down to fit, never
// up; even sides of at least 16; a scaled width of 64 or more a multiple of 8.
PixelSize output_size(std::uint32_t crop_w, std::uint32_t crop_h, PixelSize largest);

// Where a shared window can be shown, by the window's state and the
// monitors: what of it is on the screen, whole across monitor edges.
struct WindowOnMonitor {
  std::size_t monitor = 0;  // of its centre, else of most of it
  Monitor area;             // the part shown, on the combined desktop
  // The same part in the window's own picture, and the window's size.
  PixelRect in_window;
  PixelSize window;
};
struct WindowCaption {
  std::string text;  // why nothing is shown
};
struct WindowClosedNow {};
using WindowPlace = std::variant<WindowOnMonitor, WindowCaption, WindowClosedNow>;

inline constexpr const char* k_caption_hidden = "Окно свёрнуто — покажется, когда его развернут";
inline constexpr const char* k_caption_off_screen = "Окно за краем экрана";
inline constexpr const char* k_caption_closed = "Окно закрыли — показ на паузе";

WindowPlace place_window(const macos::WindowState& state, const std::vector<Monitor>& monitors);

// Where a monitor share goes when the monitor list changes: the monitor
// it showed at its new place (known by its id), else the main monitor.
struct MonitorMove {
  std::uint8_t monitor = 0;
  bool gone = false;  // the monitor shown is no longer there
};
MonitorMove follow_monitor(const std::vector<Monitor>& before, std::uint8_t selected,
                           const std::vector<Monitor>& after);

// The crop within a display of display_w × display_h: a window's rectangle
// clipped to it, or the whole display (no rectangle, or nothing left).
PixelRect crop_within(const std::optional<PixelRect>& window, std::uint32_t display_w, std::uint32_t display_h);

struct ScreenPoint {
  double x = 0, y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// A point of the combined pixel desktop in screen points: on the display
// whose columns hold px (else the first for negative px, the last
// otherwise), at most its last column and row; unchanged without displays.
ScreenPoint pixel_to_point(std::int64_t px, std::int64_t py, const std::vector<macos::DisplayInfo>& displays);

std::uint32_t h264_bitrate(std::uint32_t width, std::uint32_t height, std::uint32_t fps, const QualityPreset& preset);

// FNV-1a over the picture's complete little-endian 64-bit words.
std::uint64_t picture_hash(std::span<const std::uint8_t> bytes);

// How many pictures may be on their way to the viewer, from the delays of
// its acknowledgements: grows by 1/window per timely acknowledgement up to
// 12, shrinks by a third (not below 1) when the delays rise well above the
// lowest delay of the last half minute.
class AckPacer {
 public:
  explicit AckPacer(core::SteadyTime start);

  // Takes the acknowledgements (only once the viewer reported its
  // capabilities) and says whether a picture may go now. With pacing off,
  // or while the oldest picture waits more than 3 s, every picture may go.
  bool admit(bool caps_received, std::uint32_t acked, core::SteadyTime now, bool pacing);
  // A picture went: it gets the next frame number.
  void sent(core::SteadyTime now);

  double window() const { return window_; }
  std::size_t in_flight() const { return in_flight_.size(); }
  std::uint32_t frame_number() const { return frame_number_; }

  struct Delays {
    core::Duration sum{};
    std::uint32_t count = 0;
    core::Duration max{};
  };
  const Delays& delays() const { return delays_; }
  void reset_delays() { delays_ = {}; }

 private:
  void acknowledged(core::Duration delay, core::SteadyTime now);

  struct InFlight {
    std::uint32_t number;
    core::SteadyTime sent;
  };
  std::deque<InFlight> in_flight_;
  std::uint32_t frame_number_ = 0;
  double window_ = 3.0;
  std::optional<core::Duration> period_min_;
  std::deque<core::Duration> period_minima_;
  core::SteadyTime period_start_;
  core::SteadyTime last_decrease_;
  Delays delays_;
};

}  // namespace zavc::host
