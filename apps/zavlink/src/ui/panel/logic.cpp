/*
 * Turns host session snapshots and file events into the texts and flags a panel shows, and
 * computes where that panel sits on the screen. The functions keep no state: each answer depends
 * only on its arguments, so they can be called in any order. One file event goes through both
 * stopped_notice and received_note, which PanelArea::start calls in that order, so a single
 * failure can give a notice and a footer line. Screen arithmetic is done in 64 bits and narrowed
 * at the end, while scaled lengths pass through to_px first.
 */
#include "ui/panel/logic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "area/byte_size.hpp"
#include "zavc/core/text.hpp"

namespace zavc::ui::panel {

namespace {

int share_state_of(const host::HostSessionInfo& s) { return static_cast<int>(s.share_status); }

// t(v): truncated toward zero, saturating, NaN 0.
std::int32_t to_px(double v) {
  // NaN has to go first: it fails both range checks below, and casting it, or a value out of
  // range, to an integer is undefined.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// A file refused by the person here: they know why.
bool refused_here(const host::FileReceived& f) { return f.text.starts_with("отклонено"); }

// " — why" after a batch's count, when an entry said why it failed.
std::string batch_reason(const host::BatchReceived& b) { return b.reason.empty() ? std::string() : " — " + b.reason; }

}  // namespace

std::string source_label(const host::HostSessionInfo& s) {
  if (s.window_title.empty()) return "Монитор " + std::to_string(static_cast<int>(s.monitor) + 1);
  if (text::count_chars(s.window_title) <= 16) return "«" + s.window_title + "»";
  std::string head;
  std::size_t i = 0;
  // The count above was over 16, so there are 16 characters to decode; cutting by characters, not
  // bytes, keeps Cyrillic titles valid UTF-8.
  for (int n = 0; n < 16; ++n) text::append_utf8(head, text::decode_one(s.window_title, i));
  return "«" + head + "…»";
}

namespace {

// A session's peer and its rights; " · звук" while `sound` says so.
std::string peer_line_of(const host::HostSessionInfo& s, bool sound, const area::BookName& book_name) {
  std::string line = area::peer_label(s.label, book_name);
  if (s.clipboard) line += " · буфер обмена";
  if (s.files) line += s.accept_files_without_asking ? " · файлы без подтверждения" : " · файлы";
  if (sound) line += " · звук";
  return line;
}

}  // namespace

PanelValues panel_values(const std::vector<host::HostSessionInfo>& sessions, const area::BookName& book_name) {
  PanelValues v;
  // The defaults must stand for an empty list: back() below would be undefined, and the flags that
  // start true would report a call with nobody there.
  if (sessions.empty()) return v;
  bool sound = false;
  for (const auto& s : sessions) sound = sound || s.computer_sound;
  // The headline names the last session but mentions sound if any session has it; the viewer lines
  // each use their own flag.
  v.peer_line = peer_line_of(sessions.back(), sound, book_name);
  for (const auto& s : sessions) v.viewers.push_back({s.session_id, peer_line_of(s, s.computer_sound, book_name)});

  bool in_call = false, all_muted = true, granted = false, enabled = false, both = false, screen_or_call = false;
  bool all_calls = true, incomplete = false;
  for (const auto& s : sessions) {
    in_call = in_call || s.call_state == host::CallStatus::Running;
    all_muted = all_muted && s.mic_muted;
    // While one window is shown nobody controls this computer, whatever was granted.
    const bool window = s.window_id != 0;
    granted = granted || (s.control_granted && !window);
    enabled = enabled || (s.control_enabled && !window);
    // Both rights must meet in one session. If A is only granted and B only enabled, the two flags
    // above are true, yet not_controlled stays true.
    both = both || (s.control_granted && s.control_enabled && !window);
    screen_or_call = screen_or_call || s.view || s.call_only;
    all_calls = all_calls && s.call_only;
    incomplete = incomplete || (share_state_of(s) != 3 && s.secure_not_viewable);
  }
  v.call_state = in_call ? ui::CallStatus::Running : ui::CallStatus::NoCall;
  // Left unset outside a call, so "not muted" and "no call" stay distinct.
  if (in_call) v.mic_muted = all_muted;
  v.viewer_count = static_cast<int>(std::min<std::size_t>(sessions.size(), std::numeric_limits<int>::max()));
  v.control_granted = granted;
  v.control_enabled = enabled;
  v.not_controlled = !both;
  v.files_only = !screen_or_call;
  v.call_only = all_calls;
  v.protection_incomplete = incomplete;

  // The first session in list order whose state isn't 3 wins, then the first call-only one; with
  // neither, `chosen` stays empty.
  auto chosen = std::find_if(sessions.begin(), sessions.end(), [](const auto& s) { return share_state_of(s) != 3; });
  if (chosen == sessions.end())
    chosen = std::find_if(sessions.begin(), sessions.end(), [](const auto& s) { return s.call_only; });
  if (chosen != sessions.end()) {
    v.chosen = ChosenValues{share_state_of(*chosen), chosen->quality, chosen->frame_rate, chosen->share_caption,
                            source_label(*chosen)};
  }
  return v;
}

std::optional<ReceivedNote> received_note(const host::FileEvent& event) {
  if (const auto* f = std::get_if<host::FileReceived>(&event)) {
    if (!f->ok) {
      // On failure `text` holds the reason, on success the file's name, so it must not become the
      // note's name here.
      std::string status = refused_here(*f) || f->text.empty() ? "Файл не принят" : "Файл не принят: " + f->text;
      return ReceivedNote{{}, std::nullopt, std::move(status), false};
    }
    return ReceivedNote{f->text, std::nullopt,
                        fmt::format("Получен файл «{}» ({})", f->text, area::format_size(f->size))};
  }
  if (const auto* b = std::get_if<host::BatchReceived>(&event)) {
    // With 3 received and 2 failed this reads "Получено 3 из 5"; the size appears only when
    // nothing failed.
    std::string status = b->failed > 0 ? fmt::format("Получено {} из {}: {} → {}{}", b->ok, b->ok + b->failed,
                                                     b->items_label, b->dest_label, batch_reason(*b))
                                       : fmt::format("Получено: {} ({}) → {}", b->items_label,
                                                     area::format_size(b->bytes), b->dest_label);
    // A batch with nothing received leaves the name empty but still points the folder at its
    // destination.
    return ReceivedNote{b->ok > 0 ? b->items_label : std::string(), b->dest, std::move(status)};
  }
  return std::nullopt;
}

std::optional<std::string> stopped_notice(const host::FileEvent& event) {
  if (const auto* f = std::get_if<host::FileReceived>(&event)) {
    if (f->ok || refused_here(*f)) return std::nullopt;
    return "Файл не принят: " + f->text;
  }
  if (const auto* b = std::get_if<host::BatchReceived>(&event)) {
    if (b->failed == 0) return std::nullopt;
    return fmt::format("Файлы приняты не все ({} из {}): {}{}", b->ok, std::uint64_t{b->ok} + b->failed, b->items_label,
                       batch_reason(*b));
  }
  return std::nullopt;
}

std::optional<Point> place_panel(const std::vector<macos::MonitorChoice>& monitors, std::optional<Point> saved,
                                 int width, int height, double scale, const std::vector<Rect>& keep_clear) {
  const std::int32_t w = to_px(width * scale);
  const std::int32_t h = to_px(height * scale);
  constexpr std::int64_t k_max = std::numeric_limits<std::int32_t>::max();
  if (saved) {
    for (const auto& m : monitors) {
      if (m.width > k_max || m.height > k_max) continue;
      const std::int64_t x = m.x, y = m.y, mw = m.width, mh = m.height;
      // The range starts a panel height above the monitor, so a point slightly over its top edge
      // still matches. Where two monitors match, the first listed wins.
      if (!(x <= saved->x && saved->x < x + mw && y - h <= saved->y && saved->y < y + mh)) continue;
      const std::int64_t margin = to_px(25 * scale);
      // The saved x is the panel's centre. On a 1920-wide monitor at 0, a 400-wide panel saved at
      // 1900 would start at 1700 and is pulled back to 1520. The max keeps the bounds ordered for
      // a panel wider than the monitor, as std::clamp requires.
      const std::int64_t left = std::clamp<std::int64_t>(saved->x - w / 2, x, std::max(x, x + mw - w));
      const std::int64_t top = std::clamp<std::int64_t>(saved->y, y + margin, std::max(y + margin, y + mh - h));
      return Point{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)};
    }
  }
  auto primary = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
  // With no monitor marked primary the first one serves; an empty list is caught by the next
  // check.
  if (primary == monitors.end()) primary = monitors.begin();
  if (primary == monitors.end() || primary->width > k_max || primary->height > k_max) return std::nullopt;
  const std::int64_t x = primary->x + (static_cast<std::int64_t>(primary->width) - w) / 2;
  const std::int64_t margin = to_px(34 * scale);
  const std::int64_t top = primary->y + margin;
  const std::int64_t bottom = primary->y + static_cast<std::int64_t>(primary->height) - margin - h;
  // Strict comparisons let the panel touch a rectangle's edge without covering it, and rectangles
  // with no area are ignored.
  const auto covers = [&](std::int64_t y) {
    return std::ranges::any_of(keep_clear, [&](const Rect& r) {
      return r.width > 0 && r.height > 0 && x < r.x + static_cast<std::int64_t>(r.width) && r.x < x + w &&
             y < r.y + static_cast<std::int64_t>(r.height) && r.y < y + h;
    });
  };
  // The top, else the bottom, else the first place just below one of them
  // (a full-height main window leaves room under its header and the
  // stage's own-share row only); covering all, the top.
  std::vector<std::int64_t> places{top, bottom};
  for (const Rect& r : keep_clear) places.push_back(r.y + static_cast<std::int64_t>(r.height) + to_px(8 * scale));
  // Only the added places are sorted, highest first; top and bottom keep their priority at the
  // front.
  std::sort(places.begin() + 2, places.end());
  const std::int64_t lowest = primary->y + static_cast<std::int64_t>(primary->height) - h;
  // Scale 1, height 1080, panel height 100: top is 34 and bottom 946. With a header over 0–60 and
  // a bar over 900–1080 both are covered; 68, just below the header, is taken, while 1088 exceeds
  // the lowest start, 980.
  const auto free = std::ranges::find_if(places, [&](std::int64_t y) { return y >= top && y <= lowest && !covers(y); });
  const std::int64_t y = free != places.end() ? *free : top;
  return Point{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

Point saved_point(Point top_left, int width) {
  // Inverse of the centring in place_panel: x 760 with width 400 saves 960. The unsigned sum wraps
  // back correctly for monitors left of the origin: -500 gives -300.
  return Point{static_cast<std::int32_t>(top_left.x + static_cast<std::uint32_t>(width) / 2), top_left.y};
}

bool lies_on_a_monitor(const std::vector<macos::MonitorChoice>& monitors, const Rect& r) {
  // One monitor must hold the whole rectangle, edges included; one spanning two adjacent monitors
  // doesn't count.
  return std::ranges::any_of(monitors, [&](const macos::MonitorChoice& m) {
    const std::int64_t x = m.x, y = m.y;
    return r.x >= x && r.y >= y && r.x + std::int64_t{r.width} <= x + static_cast<std::int64_t>(m.width) &&
           r.y + std::int64_t{r.height} <= y + static_cast<std::int64_t>(m.height);
  });
}

// Trimmed first, so spaces pasted around an ID don't reach the parser; PanelCall::call_peer shows
// the error and places no call.
Result<sign::DeviceId> call_id(std::string_view typed) { return sign::device_id::parse(text::trim(typed)); }

}  // namespace zavc::ui::panel
