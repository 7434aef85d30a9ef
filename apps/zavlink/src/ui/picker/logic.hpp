// The share picker's plain rules: the sources it offers (displays and
// program windows) with their tiles' texts, whether a new listing changed
// anything, where the selection went, and the refresh ticks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/capture_control.hpp"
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
// name · way in"): one peer by name and ID, several by their count. A name
// that only repeats the ID is not shown twice.
std::string audience_label(const std::vector<std::string>& labels);

// A new listing changed something: sources (count or identity) or titles.
bool lists_changed(const SourceLists& before, const SourceLists& after);
// Where `selected` is in the new lists: (tab, index), screens first.
std::optional<std::pair<PickerTab, int>> find_source(const SourceLists& lists, const ShareSource& selected);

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
