/*
 * Prepares what the share picker shows and where its window goes, working from the arguments alone
 * and keeping no state between calls. Monitors become parallel lists of sources and tile rows,
 * which lists_changed compares and find_source searches. Both rest on same_source, which goes by
 * monitor number or window id and not by title. Placement first tries the middle of a monitor,
 * then the free spaces beside the rectangles that stay on top; placed_well tells whether a given
 * place still holds.
 */
#include "ui/picker/logic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/capture_plan.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"

namespace zavc::ui::picker {

// No labels give an empty string and two or more give only their count; the name lookup is used
// for a single label.
std::string audience_label(const std::vector<std::string>& labels, const area::BookName& book_name) {
  if (labels.empty()) return {};
  if (labels.size() > 1) return std::to_string(labels.size()) + " собеседникам";
  return area::peer_name_and_id(labels[0], book_name);
}

namespace {

constexpr std::string_view k_log = "zavlink_poc::share_pick";

// White space (the Unicode property) off both ends.
std::string trimmed(const std::string& s) {
  // Works on whole UTF-8 characters: decode_one moves its own index i, and begin follows only when
  // the character was white space.
  std::size_t begin = 0, end = s.size();
  while (begin < end) {
    std::size_t i = begin;
    if (!text::is_white_space(text::decode_one(s, i))) break;
    begin = i;
  }
  while (end > begin) {
    // Steps back over continuation bytes (10xxxxxx) to the character's first byte before decoding.
    // A no-break space, C2 A0, is thus read from C2 and removed as a whole.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    if (!text::is_white_space(text::decode_one(s, i))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

template <class Row>
bool same_titles(const std::vector<Row>& a, const std::vector<Row>& b) {
  // With both ends given, lists of different length compare unequal instead of being read past the
  // shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Row& x, const Row& y) { return x.title == y.title; });
}

bool same_sources(const std::vector<ShareSource>& a, const std::vector<ShareSource>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_source);
}

}  // namespace

// A window's title is left out, so a window that renames itself is still the same source. A screen
// and a window never match, whatever their numbers.
bool same_source(const ShareSource& a, const ShareSource& b) {
  if (const auto* sa = std::get_if<ShareSource::Screen>(&a.what)) {
    const auto* sb = std::get_if<ShareSource::Screen>(&b.what);
    return sb != nullptr && sa->monitor == sb->monitor;
  }
  const auto* wb = std::get_if<ShareSource::Window>(&b.what);
  return wb != nullptr && std::get<ShareSource::Window>(a.what).id == wb->id;
}

// The owner is added only when it says something new: an owner equal to the title after trimming
// is dropped. With one of the two empty the other stands alone, and with both empty the result is
// empty.
std::string window_label(const std::string& title, const std::string& owner) {
  const std::string t = trimmed(title), o = trimmed(owner);
  if (t.empty()) return o;
  if (o.empty() || o == t) return t;
  return t + " — " + o;
}

std::string source_label(const ShareSource& source) {
  if (const auto* s = std::get_if<ShareSource::Screen>(&source.what))
    return "Монитор " + std::to_string(static_cast<int>(s->monitor) + 1);
  const std::string& title = std::get<ShareSource::Window>(source.what).title;
  // Counts characters, not bytes, so Cyrillic titles get the same length as Latin ones. At 40 the
  // title stays whole; at 41 it becomes the first 40 and an ellipsis. The loop below needs no end
  // check because the title is known to be longer than 40.
  if (text::count_chars(title) <= 40) return "окно «" + title + "»";
  std::string head;
  std::size_t i = 0;
  for (int n = 0; n < 40; ++n) text::append_utf8(head, text::decode_one(title, i));
  return "окно «" + head + "…»";
}

// The size limits are inclusive: a window of 80 × 60 is kept, one of 79 × 60 is not.
bool keep_window(const macos::WindowInfo& w, std::int64_t own_pid) {
  // NaN fails both comparisons.
  return w.layer == 0 && w.owner_pid != own_pid && w.width >= 80 && w.height >= 60;
}

// Appends to the lists without clearing them. A failed monitor listing is logged and leaves them
// as they were.
void add_screens(SourceLists& out, const Desktop& desktop, const std::optional<ShareSource>& current) {
  if (!desktop.monitors) {
    ZLOG_WARN(k_log, "список мониторов недоступен", log::kv("error", desktop.monitors.error().full()));
    return;
  }
  const auto& monitors = *desktop.monitors;
  // The monitor number is stored in eight bits, so 256 entries (0 to 255) are the most that can be
  // told apart; number 256 would wrap to 0.
  const std::size_t n = std::min<std::size_t>(monitors.size(), 256);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& m = monitors[i];
    TileRow row;
    row.title = "Монитор " + std::to_string(i + 1) + (m.primary ? " · основной" : "");
    row.subtitle = std::to_string(m.width) + " × " + std::to_string(m.height);
    if (m.refresh_hz != 0) row.subtitle += " · " + std::to_string(m.refresh_hz) + " Гц";
    if (current) {
      if (const auto* cs = std::get_if<ShareSource::Screen>(&current->what)) row.is_current = cs->monitor == i;
    }
    // Source and row are pushed together, so one index serves both lists.
    out.screens.push_back(ShareSource{ShareSource::Screen{static_cast<std::uint8_t>(i)}});
    out.screen_rows.push_back(std::move(row));
  }
}

// Titles are compared besides the sources because same_source ignores them: a renamed window must
// still count as a change. Subtitles and the current mark do not count.
bool lists_changed(const SourceLists& before, const SourceLists& after) {
  return !same_sources(before.screens, after.screens) || !same_sources(before.windows, after.windows) ||
         !same_titles(before.window_rows, after.window_rows) || !same_titles(before.screen_rows, after.screen_rows);
}

std::optional<std::pair<PickerTab, int>> find_source(const SourceLists& lists, const ShareSource& selected) {
  auto find_in = [&](const std::vector<ShareSource>& list) -> std::optional<int> {
    for (std::size_t i = 0; i < list.size(); ++i) {
      // An index too large for int is returned as -1, not wrapped to some other row.
      if (same_source(list[i], selected)) return i <= 0x7FFFFFFF ? std::optional<int>(static_cast<int>(i)) : -1;
    }
    return std::nullopt;
  };
  if (auto i = find_in(lists.screens)) return std::pair{PickerTab::Screens, *i};
  if (auto i = find_in(lists.windows)) return std::pair{PickerTab::Windows, *i};
  return std::nullopt;
}

// Window id 0 means that no window is shared. A share paused with the closed caption has nothing
// left to mark, so it must be caught before the fall back to the monitor.
std::optional<ShareSource> shown_source(const host::HostSessionInfo& first) {
  if (first.window_id != 0) return ShareSource{ShareSource::Window{first.window_id, first.window_title}};
  if (first.share_status == host::ShareStatus::Paused && first.share_caption == host::k_caption_closed)
    return std::nullopt;
  return ShareSource{ShareSource::Screen{first.monitor}};
}

namespace {

// Edges are 64-bit so that adding a position and a size from 32-bit rectangles cannot overflow.
// Boxes that only touch do not meet: one ending at x 10 and one starting there are apart.
struct Box {
  std::int64_t x = 0, y = 0, w = 0, h = 0;
  std::int64_t right() const { return x + w; }
  std::int64_t bottom() const { return y + h; }
  bool meets(const Box& o) const { return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom(); }
};

// Negative sizes become 0, so right() and bottom() never lie before the origin.
Box box_of(const Rect& r) { return {r.x, r.y, std::max(r.width, 0), std::max(r.height, 0)}; }

Box centred_in(const Box& space, std::int64_t w, std::int64_t h) {
  return {space.x + (space.w - w) / 2, space.y + (space.h - h) / 2, w, h};
}

Rect rect_of(const Box& b) {
  return {static_cast<std::int32_t>(b.x), static_cast<std::int32_t>(b.y), static_cast<std::int32_t>(b.w),
          static_cast<std::int32_t>(b.h)};
}

}  // namespace

std::optional<Rect> place_picker(const std::vector<macos::MonitorChoice>& monitors, const std::vector<Rect>& on_top,
                                 Size want, Size least, std::int32_t gap) {
  constexpr std::int64_t k_max = std::numeric_limits<std::int32_t>::max();
  std::vector<Box> screens;
  std::optional<std::size_t> primary;
  for (const auto& m : monitors) {
    if (m.width == 0 || m.height == 0 || m.width > k_max || m.height > k_max) continue;
    // The index is into screens, not monitors: skipped monitors would otherwise shift it.
    if (m.primary && !primary) primary = screens.size();
    screens.push_back({m.x, m.y, m.width, m.height});
  }
  if (screens.empty()) return std::nullopt;
  std::size_t chosen = primary.value_or(0);
  // The first rectangle whose centre lies on a monitor picks that monitor, ahead of the primary,
  // so the order of on_top matters. The far edges are exclusive, which gives a centre on the
  // border of two adjoining monitors to just one of them.
  for (const auto& r : on_top) {
    const Box b = box_of(r);
    const std::int64_t cx = b.x + b.w / 2, cy = b.y + b.h / 2;
    const auto on = std::find_if(screens.begin(), screens.end(), [&](const Box& s) {
      return s.x <= cx && cx < s.right() && s.y <= cy && cy < s.bottom();
    });
    if (on == screens.end()) continue;
    chosen = static_cast<std::size_t>(on - screens.begin());
    break;
  }
  const Box screen = screens[chosen];
  // Monitors of zero size were skipped above, so the upper bound is at least 1, as std::clamp
  // requires.
  const std::int64_t w = std::clamp<std::int64_t>(want.width, 1, screen.w);
  const std::int64_t h = std::clamp<std::int64_t>(want.height, 1, screen.h);
  const Box centred = centred_in(screen, w, h);

  // What stays on top of it on this monitor.
  std::vector<Box> above;
  for (const auto& r : on_top) {
    const Box b = box_of(r);
    // An empty box covers nothing, yet meets() would still report one lying inside another box, so
    // it is dropped here.
    if (b.w == 0 || b.h == 0 || !b.meets(screen)) continue;
    const std::int64_t x0 = std::max(b.x, screen.x), y0 = std::max(b.y, screen.y);
    const std::int64_t x1 = std::min(b.right(), screen.right()), y1 = std::min(b.bottom(), screen.bottom());
    above.push_back({x0, y0, x1 - x0, y1 - y0});
  }
  const auto covers = [&](const Box& placed) {
    return std::ranges::any_of(above, [&](const Box& a) { return a.meets(placed); });
  };
  if (!covers(centred)) return rect_of(centred);

  // The spaces beside each of them keep `gap` from the monitor's edges too;
  // one that meets another of them is no space.
  const std::int64_t top = screen.y + gap, bottom = screen.bottom() - gap;
  const std::int64_t left = screen.x + gap, right = screen.right() - gap;
  std::optional<Box> best;
  // Take a 1920 × 1080 monitor at 0,0, gap 20, a wanted 800 × 800 and a box at 480,34 of 960 ×
  // 148. Centred at y 140 the picker would be covered. Below, the space starts at y 202 and is 858
  // high, so the picker fits whole at 560,231. Above, the height is -6 and the space is skipped.
  // Right and left are 440 wide, so they hold less at best, and below wins.
  for (const Box& a : above) {
    const Box spaces[] = {
        {left, a.bottom() + gap, right - left, bottom - a.bottom() - gap},  // below
        {left, top, right - left, a.y - gap - top},                         // above
        {a.right() + gap, top, right - a.right() - gap, bottom - top},      // right
        {left, top, a.x - gap - left, bottom - top},                        // left
    };
    for (const Box& space : spaces) {
      // Differences can be negative when a box lies near an edge; the tests against 0 hold even if
      // least is 0.
      if (space.w < least.width || space.h < least.height || space.w <= 0 || space.h <= 0) continue;
      const Box placed = centred_in(space, std::min(w, space.w), std::min(h, space.h));
      if (covers(placed)) continue;
      // Only a larger area replaces the best, so on a tie the earlier one stays: below, above,
      // right, left, in the order of on_top.
      if (!best || placed.w * placed.h > best->w * best->h) best = placed;
    }
  }
  // With no usable space the picker is centred even though something covers part of it.
  return rect_of(best.value_or(centred));
}

// The place must lie whole on one monitor; lying across two is not enough. Touching a monitor's
// edge or a rectangle on top is allowed. The widths are widened to 64 bits before the sum, so a
// monitor at a negative x adds up correctly.
bool placed_well(const std::vector<macos::MonitorChoice>& monitors, const std::vector<Rect>& on_top, const Rect& at) {
  const Box b = box_of(at);
  const bool inside = std::ranges::any_of(monitors, [&](const macos::MonitorChoice& m) {
    return m.x <= b.x && m.y <= b.y && b.right() <= m.x + std::int64_t{m.width} &&
           b.bottom() <= m.y + std::int64_t{m.height};
  });
  return inside && std::ranges::none_of(on_top, [&](const Rect& r) { return box_of(r).meets(b); });
}

TickStep tick_step(std::uint32_t tick) {
  // Multiples of 12 are also multiples of 4, so this test must come first. Ticks 0 and 12 give
  // Listing, 4 and 8 give Previews, and those between give None.
  if (tick % 12 == 0) return TickStep::Listing;
  if (tick % 4 == 0) return TickStep::Previews;
  return TickStep::None;
}

}  // namespace zavc::ui::picker
