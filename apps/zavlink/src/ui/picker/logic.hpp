// The share picker's plain rules: the sources it offers (displays and
// program windows) with their tiles' texts, whether a new listing changed
// anything, where the selection went, and the refresh ticks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "area/peer_label.hpp"
#include "host/capture_control.hpp"
#include "host/session.hpp"
#include "zavc/core/error.hpp"
#include "zavc/platform/displays.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::ui::picker {

using host::ShareSource;

// Two sources are the same: screens by index, windows by id; titles never count.
bool same_source(const ShareSource& a, const ShareSource& b);

struct TileRow {
  std::string title;
  std::string subtitle;
  bool is_current = false;
  bool is_window = false;
};

struct SourceLists {
  std::vector<ShareSource> screens;
  std::vector<TileRow> screen_rows;
  std::vector<ShareSource> windows;
  std::vector<TileRow> window_rows;
};

// What a listing reads of the desktop.
struct Desktop {
  Result<std::vector<macos::MonitorChoice>> monitors;
  std::vector<macos::WindowInfo> windows;  // on screen, front to back
  std::int64_t own_pid = -1;
};
inline constexpr std::size_t k_window_cap = 60;

// Displays, then at most 60 windows of other programs at least 80 × 60 on
// the normal layer; `hidden(id)` tells a minimised or off-screen window.
template <class Hidden>
SourceLists list_sources(const Desktop& desktop, const std::optional<ShareSource>& current, Hidden&& hidden);

// The program window's label: "title — owner", or whichever is not empty.
std::string window_label(const std::string& title, const std::string& owner);
// "Монитор N" or "окно «title»" (40 characters, then an ellipsis).
std::string source_label(const ShareSource& source);

// Whom the picker shares to, from the host sessions' peer labels ("ID ·
// name · way in"): one peer by name (the book's, else the one sent) and ID,
// several by their count. A name that only repeats the ID is not shown.
std::string audience_label(const std::vector<std::string>& labels, const area::BookName& book_name = {});

// A new listing changed something: sources (count or identity) or titles.
bool lists_changed(const SourceLists& before, const SourceLists& after);
// Where `selected` is in the new lists: (tab, index), screens first.
std::optional<std::pair<PickerTab, int>> find_source(const SourceLists& lists, const ShareSource& selected);

// The source a change picker marks as shown now, from the first of the
// showing sessions: its window, else its monitor; none while its show is
// paused because the window it showed was closed, which shows nothing.
std::optional<ShareSource> shown_source(const host::HostSessionInfo& first);

// A rectangle on the screen, in pixels.
struct Rect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
struct Size {
  std::int32_t width = 0, height = 0;
};

// Where the picker goes, in pixels, title bar included: on the monitor of
// the first of `on_top` (the program's windows that stay above the others,
// as the session panel does) that lies on one, else on the primary. Centred
// there when that covers none of them; else centred in the largest space
// the monitor leaves below, above, right or left of one of them that covers
// none, `gap` away from it and from the monitor's edges, made smaller down
// to `least` to fit; when there is no such space, centred anyway. At most
// `want` and the monitor's size, never past its edges. None without a
// usable monitor.
std::optional<Rect> place_picker(const std::vector<macos::MonitorChoice>& monitors, const std::vector<Rect>& on_top,
                                 Size want, Size least, std::int32_t gap);

// The picker at `at` lies inside one of the monitors and covers none of
// `on_top`: a change of the monitors leaves it there.
bool placed_well(const std::vector<macos::MonitorChoice>& monitors, const std::vector<Rect>& on_top, const Rect& at);

// The refresh tick: list again every 12th, take previews every 4th.
enum class TickStep { None, Previews, Listing };
TickStep tick_step(std::uint32_t tick);

// Implementation of the template.
bool keep_window(const macos::WindowInfo& w, std::int64_t own_pid);
void add_screens(SourceLists& out, const Desktop& desktop, const std::optional<ShareSource>& current);

template <class Hidden>
SourceLists list_sources(const Desktop& desktop, const std::optional<ShareSource>& current, Hidden&& hidden) {
  SourceLists out;
  add_screens(out, desktop, current);
  for (const auto& w : desktop.windows) {
    if (out.windows.size() >= k_window_cap) break;
    if (!keep_window(w, desktop.own_pid)) continue;
    const std::string label = window_label(w.title, w.owner_name);
    TileRow row;
    row.title = label;
    row.subtitle = hidden(w.number) ? "окно программы · свёрнуто, покажется, когда развернёте" : "окно программы";
    row.is_window = true;
    if (current) {
      if (const auto* cw = std::get_if<ShareSource::Window>(&current->what)) row.is_current = cw->id == w.number;
    }
    out.windows.push_back(ShareSource{ShareSource::Window{w.number, label}});
    out.window_rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace zavc::ui::picker
