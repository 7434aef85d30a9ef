/*
 * Turns call participants, placement settings and monitor geometry into plain values: rows, a
 * decision and a window position. Only SpeakingHold has memory, carrying each person's last loud
 * moment from one call of `rows` to the next. The other functions depend on their arguments alone,
 * and time is passed in too.
 */
#include "ui/call_overlay/logic.hpp"

#include <algorithm>

namespace zavc::ui::call_overlay {

std::vector<Row> SpeakingHold::rows(const std::vector<Participant>& people, Clock::time_point now) {
  std::vector<Row> out;
  out.reserve(people.size());
  for (const auto& p : people) {
    // The ID may be empty, so the name is in the key too; people without an ID who share a name
    // share one hold.
    const std::string key = p.id + "|" + p.name;
    if (p.level > k_speaking_level) last_loud_[key] = now;
    const auto loud = last_loud_.find(key);
    const bool speaking = loud != last_loud_.end() && now - loud->second < k_speaking_hold;
    out.push_back({p.id, p.name, speaking});
  }
  // Keeps the map from growing. The 5 s limit is far beyond the 450 ms hold, so erasing never cuts
  // a hold short.
  std::erase_if(last_loud_, [now](const auto& e) { return now - e.second >= k_forget_after; });
  return out;
}

void tell_namesakes_apart(std::vector<Row>& rows) {
  const auto shown = [](const Row& r) { return r.name.empty() ? r.label : r.name; };
  std::map<std::string, int> times;
  // Counted before any row is renamed, so both of two "vm" rows get their ID, not just one.
  for (const auto& r : rows) ++times[shown(r)];
  for (auto& r : rows) {
    if (r.name.empty() || r.label.empty() || times[shown(r)] < 2) continue;
    r.name += " · " + r.label;
  }
}

std::vector<Participant> preview_people(std::int64_t unix_ms) {
  const bool blink = (unix_ms / 700) % 2 == 0;
  return {{"", "Пример: Анна", blink ? 0.3f : 0.0f}, {"", "Пример: Иван", 0.0f}};
}

Decision decide(const Placement& p, bool present, bool preview, bool app_in_view, bool other_way_back) {
  if (p.enabled && present && (p.always || preview || !app_in_view)) return Decision::Show;
  if (present && !app_in_view && !other_way_back) return Decision::Show;
  // A call still on (the program in front) or a preview keeps the window;
  // once nobody is left it goes with the call.
  if ((p.enabled && present) || preview) return Decision::Keep;
  return Decision::Drop;
}

std::pair<std::int64_t, std::int64_t> overlay_position(const std::vector<macos::MonitorChoice>& monitors,
                                                       const Placement& p, std::int64_t width, std::int64_t height) {
  std::int64_t mx = 0, my = 0, mw = 1920, mh = 1080;
  const macos::MonitorChoice* m = nullptr;
  // Monitors count from 1. Zero or a number past the list falls back to the primary, then the
  // first, then 1920×1080 at the origin.
  if (p.monitor >= 1 && p.monitor <= monitors.size()) {
    m = &monitors[p.monitor - 1u];
  } else {
    const auto main = std::find_if(monitors.begin(), monitors.end(), [](const auto& c) { return c.primary; });
    if (main != monitors.end()) {
      m = &*main;
    } else if (!monitors.empty()) {
      m = &monitors.front();
    }
  }
  if (m) {
    mx = m->x;
    my = m->y;
    mw = m->width;
    mh = m->height;
  }
  if (width < 0) width = 250;
  if (height < 0) height = 60;
  const bool right = p.corner % 2 == 1;
  const bool bottom = p.corner > 1;
  // Corner 3 on 1920×1080 at the origin, with a 250×60 window and offsets of 16, gives x = 1654
  // and y = 1004.
  const std::int64_t x = right ? mx + mw - width - p.offset_x : mx + p.offset_x;
  const std::int64_t y = bottom ? my + mh - height - p.offset_y : my + p.offset_y;
  return {x, y};
}

}  // namespace zavc::ui::call_overlay
