#include "area/panel_rule.hpp"

#include <algorithm>

namespace zavc::area {

bool panel_wanted(const std::vector<host::HostSessionInfo>& sessions) {
  return std::any_of(sessions.begin(), sessions.end(), [](const auto& s) {
    const int state = static_cast<int>(s.share_status);
    return !s.call_only || state == 0 || state == 2;
  });
}

}  // namespace zavc::area
