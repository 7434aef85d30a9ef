#include "area/screen_monitors.hpp"

#include <cmath>

namespace zavc::area {

std::vector<macos::MonitorChoice> root_monitors(const std::vector<macos::DisplayInfo>& displays) {
  auto out = macos::monitor_choices_of(displays);
  for (std::size_t i = 0; i < out.size() && i < displays.size(); ++i) {
    out[i].x = static_cast<std::int32_t>(std::lround(displays[i].x * displays[i].scale));
    out[i].y = static_cast<std::int32_t>(std::lround(displays[i].y * displays[i].scale));
  }
  return out;
}

Result<std::vector<macos::MonitorChoice>> screen_monitors() {
  auto displays = macos::list_displays();
  if (displays.empty()) return fail(Error("список мониторов недоступен"));
  return root_monitors(displays);
}

}  // namespace zavc::area
