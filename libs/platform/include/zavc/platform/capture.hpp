// Screen and window capture streams on X11 (XShm of the root window per
// display, XComposite for single windows, the XFixes cursor drawn in, X
// DAMAGE saying when and where the screen changed), the shareable content
// they pick from, the one-shot grab and the thumbnails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/platform/frame_slot.hpp"

namespace zavc::mac_capture {

struct ContentDisplay {
  std::uint32_t display_id = 0;  // DisplayInfo::id
  std::int32_t x = 0, y = 0;     // on the root window
  std::uint32_t width = 0, height = 0;
};

struct ContentWindow {
  std::uint32_t window_id = 0;
  double x = 0, y = 0, width = 0, height = 0;  // frame on the root window
  std::string title;
  std::int64_t process_id = -1;
};

struct ContentApplication {
  std::int64_t process_id = -1;
  std::string name;
};

// Everything that can be captured now.
struct ShareableContent {
  std::vector<ContentDisplay> displays;
  std::vector<ContentWindow> windows;
  // X cannot leave one program's windows out of a capture, so no application
  // is offered for exclusion: this list stays empty.
  std::vector<ContentApplication> applications;
};
using ContentPtr = std::shared_ptr<const ShareableContent>;

using CaptureTarget = std::variant<ContentDisplay, ContentWindow>;

struct SourceRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const SourceRect&) const = default;
};

// A running capture. Dropping it stops the stream's thread.
//
// Where the server reports damage, a picture is grabbed only when a reader
// asks for one and the screen changed since the last grab, at most once per
// frame interval, and only the changed part is read when that is smaller;
// the cursor's moves count as changes. Without damage reports the stream
// grabs on a steady tick and every picture may be a copy of the last.
class CaptureStream {
 public:
  CaptureStream(CaptureStream&&) noexcept;
  CaptureStream& operator=(CaptureStream&&) noexcept;
  ~CaptureStream();

  // Takes the next picture into buffer (CapturedFrame layout), waiting until
  // the deadline: true when one was taken.
  Result<bool> take(FrameSlot::Clock::time_point deadline);

  using Accept = std::function<bool(std::uint32_t width, std::uint32_t height)>;
  // The same into a buffer of the caller's. With target_kept the target
  // still holds the picture of the previous take and only what changed is
  // written; otherwise the whole picture is. A picture that accept refuses
  // is passed over. Sets width, height, damage and grab_started.
  Result<bool> take_into(std::vector<std::uint8_t>& target, bool target_kept, FrameSlot::Clock::time_point deadline,
                         const Accept& accept = {});

  // Whether pictures come on damage reports (else on the tick).
  bool follows_damage() const;

  // Changes what the following pictures show: output size (at least 2 × 2)
  // and, optionally, the part of the display to show.
  void update_configuration(std::uint32_t width, std::uint32_t height, std::optional<SourceRect> source);

  std::vector<std::uint8_t> buffer;
  std::shared_ptr<FrameSlot> slot;
  std::uint64_t last_seq = 0;
  std::uint32_t width = 0, height = 0;
  // Of the last picture taken: the parts that changed since the picture
  // before it (the whole picture when the server does not say), and when
  // its grab began.
  std::vector<PictureRect> damage;
  FrameSlot::Clock::time_point grab_started{};

  struct Worker;

 private:
  friend Result<CaptureStream> start_stream(const ShareableContent&, const CaptureTarget&, std::uint32_t, std::uint32_t,
                                            std::uint32_t);
  CaptureStream(std::shared_ptr<FrameSlot> s, std::shared_ptr<Worker> w);
  std::shared_ptr<Worker> worker_;
  bool buffer_kept_ = false;
};

// The least time between two grabs of a stream or session whose frame
// interval is this: a little under it, so that the changes of a screen that
// refreshes at about that rate are not held back by its jitter.
std::chrono::nanoseconds min_grab_gap(std::chrono::nanoseconds interval);

// Starts a stream of a display or a window at width × height (each at
// least 2) and at most fps pictures a second. Waits up to 8 s for the start.
Result<CaptureStream> start_stream(const ShareableContent& content, const CaptureTarget& target, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t fps);

// The displays and on-screen windows; the cached variant reuses a fetch for 1.5 s.
Result<ContentPtr> shareable_content();
Result<ContentPtr> shareable_content_cached();
// The cache behind shareable_content_cached: a fetch younger than 1.5 s (or
// stamped in the future) is reused; a failed fetch keeps what was there.
class ContentCache {
 public:
  using Now = std::function<FrameSlot::Clock::time_point()>;
  using Fetch = std::function<Result<ContentPtr>()>;
  Result<ContentPtr> get(const Now& now, const Fetch& fetch);

 private:
  std::mutex mutex_;
  ContentPtr content_;
  FrameSlot::Clock::time_point fetched_at_{};
};

std::optional<ContentDisplay> find_display(const ShareableContent& content, std::uint32_t display_id);
std::optional<ContentApplication> own_application(const ShareableContent& content);

// Whether the screen can be captured at all (the X server is reachable).
bool screen_capture_access();

// One picture of a display or window, or nothing within about 1.5 s.
std::optional<CapturedFrame> grab_frame(const CaptureTarget& target, const ShareableContent& content,
                                        std::uint32_t width, std::uint32_t height);

// Picker thumbnails fitted into a box of box_w × box_h.
std::optional<CapturedFrame> window_thumbnail(std::uint64_t number, std::uint32_t box_w, std::uint32_t box_h);
std::optional<CapturedFrame> display_thumbnail(std::size_t index, std::uint32_t box_w, std::uint32_t box_h);
// The thumbnail size for a picture of full_w × full_h: never enlarged,
// each side even and at least 16.
std::pair<std::uint32_t, std::uint32_t> fit_thumbnail(std::uint64_t full_w, std::uint64_t full_h, std::uint32_t box_w,
                                                      std::uint32_t box_h);

}  // namespace zavc::mac_capture
