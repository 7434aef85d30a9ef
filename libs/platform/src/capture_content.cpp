// What can be captured (displays, on-screen windows), its short-lived cache,
// the one-shot grab and the picker thumbnails.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "x11.hpp"
#include "zavc/platform/capture.hpp"
#include "zavc/platform/displays.hpp"

namespace zavc::mac_capture {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto k_cache_age = std::chrono::milliseconds(1500);
constexpr auto k_grab_wait = std::chrono::milliseconds(1500);

std::uint32_t round_u32(double v) {
  if (!(v > 0)) return 0;
  v = std::round(v);
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

}  // namespace

Result<ContentPtr> shareable_content() {
  auto reachable = platform::x11::with_query_connection([](platform::x11::Connection&) {});
  if (!reachable) {
    return fail("нет доступа к экрану (" + reachable.error().full() + ") — разрешите «Запись экрана» для Zavlink");
  }
  auto content = std::make_shared<ShareableContent>();
  for (const auto& d : macos::list_displays()) {
    content->displays.push_back(ContentDisplay{d.id, static_cast<std::int32_t>(d.x), static_cast<std::int32_t>(d.y),
                                               static_cast<std::uint32_t>(d.pixel_width),
                                               static_cast<std::uint32_t>(d.pixel_height)});
  }
  for (auto& w : macos::list_windows(macos::k_on_screen_only | macos::k_exclude_desktop, 0)) {
    content->windows.push_back(ContentWindow{w.number, w.x, w.y, w.width, w.height, std::move(w.title), w.owner_pid});
  }
  return ContentPtr(std::move(content));
}

Result<ContentPtr> ContentCache::get(const Now& now, const Fetch& fetch) {
  {
    std::lock_guard lock(mutex_);
    auto t = now();
    if (content_ && (t - fetched_at_ < k_cache_age || fetched_at_ > t)) return content_;
  }
  // Fetched outside the lock: two threads that miss together both fetch, the later store wins.
  ZAVC_ASSIGN_OR_RETURN(ContentPtr fresh, fetch());
  auto t = now();
  std::lock_guard lock(mutex_);
  content_ = fresh;
  fetched_at_ = t;
  return fresh;
}

Result<ContentPtr> shareable_content_cached() {
  static ContentCache cache;
  return cache.get([] { return SteadyClock::now(); }, [] { return shareable_content(); });
}

std::optional<ContentDisplay> find_display(const ShareableContent& content, std::uint32_t display_id) {
  for (const auto& d : content.displays) {
    if (d.display_id == display_id) return d;
  }
  return std::nullopt;
}

std::optional<ContentApplication> own_application(const ShareableContent& content) {
  static const std::int64_t pid = getpid();
  for (const auto& a : content.applications) {
    if (a.process_id == pid) return a;
  }
  return std::nullopt;
}

bool screen_capture_access() {
  return platform::x11::with_query_connection([](platform::x11::Connection&) {}).has_value();
}

std::optional<CapturedFrame> grab_frame(const CaptureTarget& target, const ShareableContent& content,
                                        std::uint32_t width, std::uint32_t height) {
  auto stream = start_stream(content, target, width, height, 10);
  if (!stream) return std::nullopt;
  auto taken = stream->take(SteadyClock::now() + k_grab_wait);
  if (!taken || !*taken || stream->width == 0) return std::nullopt;
  return CapturedFrame{stream->buffer, stream->width, stream->height};
}

std::pair<std::uint32_t, std::uint32_t> fit_thumbnail(std::uint64_t full_w, std::uint64_t full_h, std::uint32_t box_w,
                                                      std::uint32_t box_h) {
  full_w = std::max<std::uint64_t>(full_w, 1);
  full_h = std::max<std::uint64_t>(full_h, 1);
  double s = std::min({double(box_w) / double(full_w), double(box_h) / double(full_h), 1.0});
  auto side = [s](std::uint64_t full) {
    std::uint64_t n = round_u32(s * double(full));
    n = std::max<std::uint64_t>(n, 16);
    n = std::min(n, full) & ~std::uint64_t{1};
    n = std::max<std::uint64_t>(n, 16);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
  };
  return {side(full_w), side(full_h)};
}

std::optional<CapturedFrame> window_thumbnail(std::uint64_t number, std::uint32_t box_w, std::uint32_t box_h) {
  if (number > 0xFFFFFFFFu) return std::nullopt;
  auto content = shareable_content_cached();
  if (!content) return std::nullopt;
  for (const auto& w : (*content)->windows) {
    if (w.window_id != number) continue;
    // X windows are measured in pixels already: no backing scale to apply.
    auto [tw, th] = fit_thumbnail(std::max<std::uint32_t>(round_u32(w.width), 1),
                                  std::max<std::uint32_t>(round_u32(w.height), 1), box_w, box_h);
    return grab_frame(w, **content, tw, th);
  }
  return std::nullopt;
}

std::optional<CapturedFrame> display_thumbnail(std::size_t index, std::uint32_t box_w, std::uint32_t box_h) {
  auto list = macos::list_displays();
  if (index >= list.size()) return std::nullopt;
  const auto& info = list[index];
  auto content = shareable_content_cached();
  if (!content) return std::nullopt;
  auto display = find_display(**content, info.id);
  if (!display) return std::nullopt;
  auto [tw, th] = fit_thumbnail(std::max<std::uint64_t>(info.pixel_width, 1),
                                std::max<std::uint64_t>(info.pixel_height, 1), box_w, box_h);
  return grab_frame(*display, **content, tw, th);
}

}  // namespace zavc::mac_capture
