// The capture thread's desktop: displays, windows, their changes and the
// streams of the platform layer (XShm of a display, a window's own pixmap).
#include "host/capture.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::host {
namespace {

// Adapts one platform stream to the CaptureSource interface. It owns the stream, moved in at
// construction, so the stream lives exactly as long as the source; displays and windows both use
// this class, as the difference lies only in how the stream was started.
class X11Source final : public CaptureSource {
 public:
  explicit X11Source(mac_capture::CaptureStream stream) : stream_(std::move(stream)) {}

  void configure(std::uint32_t width, std::uint32_t height, std::optional<mac_capture::SourceRect> crop) override {
    stream_.update_configuration(width, height, crop);
  }

  // Has three outcomes: a failed copy carries the stream's error, a call that took no picture
  // returns the default Taken, and a picture brings its size, age and damage. The pixels
  // themselves go into target, not into the result.
  Taken take(std::chrono::steady_clock::time_point deadline,
             const std::function<bool(std::uint32_t, std::uint32_t)>& accept, std::vector<std::uint8_t>& target,
             bool target_kept) override {
    Taken out;
    auto taken = stream_.take_into(target, target_kept, deadline, accept);
    if (!taken) {
      out.kind = Taken::CopyFailed;
      out.error = taken.error();
      return out;
    }
    if (!*taken) return out;
    out.kind = Taken::Picture;
    out.width = stream_.width;
    out.height = stream_.height;
    // Counted from the start of the grab, so the age includes the time spent copying.
    out.age = std::chrono::steady_clock::now() - stream_.grab_started;
    out.damage.reserve(stream_.damage.size());
    for (const auto& r : stream_.damage) out.damage.push_back({r.x, r.y, r.width, r.height});
    return out;
  }

  bool follows_damage() const override { return stream_.follows_damage(); }

 private:
  mac_capture::CaptureStream stream_;
};

class X11Backend final : public CaptureBackend {
 public:
  std::vector<macos::DisplayInfo> list_displays() override { return macos::list_displays(); }
  macos::WindowState window_state(std::uint64_t window) override { return macos::window_state(window); }
  bool capture_allowed() override { return mac_capture::screen_capture_access(); }
  void notify(const std::string& title, const std::string& text) override { macos::notify(title, text); }

  // The display is found by its id; index only serves the error message. A failure at any step
  // returns before a source is made.
  Result<std::unique_ptr<CaptureSource>> start(std::size_t index, const macos::DisplayInfo& display,
                                               std::uint32_t width, std::uint32_t height, std::uint32_t fps) override {
    auto content = mac_capture::shareable_content_cached();
    if (!content) return std::unexpected(content.error());
    auto target = mac_capture::find_display(**content, display.id);
    if (!target) return fail("монитор " + std::to_string(index) + " недоступен для захвата");
    auto stream = mac_capture::start_stream(**content, *target, width, height, fps);
    if (!stream) return std::unexpected(stream.error());
    return std::unique_ptr<CaptureSource>(new X11Source(std::move(*stream)));
  }

  Result<std::unique_ptr<CaptureSource>> start_window(std::uint64_t window, std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t fps) override {
    // The id is narrowed to 32 bits below. Without this test 0x100000005 would become 5 and could
    // name a different window.
    if (window > 0xFFFFFFFFu) return fail("окна больше нет");
    // Only the window's id counts for its stream; no fresh listing needed.
    mac_capture::ContentWindow target;
    target.window_id = static_cast<std::uint32_t>(window);
    auto stream = mac_capture::start_stream(mac_capture::ShareableContent{}, target, width, height, fps);
    if (!stream) return std::unexpected(stream.error());
    return std::unique_ptr<CaptureSource>(new X11Source(std::move(*stream)));
  }

  Result<std::vector<Monitor>> monitors() override { return macos::monitor_choices(); }
  std::uint64_t display_changes() override { return macos::display_changes(); }

  std::string name() const override { return "XShm"; }
};

}  // namespace

// The backend is made on the first call, which the language makes thread-safe, and every caller
// shares it. It has no fields of its own, so calls share no state through it.
CaptureBackend& desktop_capture() {
  static X11Backend backend;
  return backend;
}

}  // namespace zavc::host
