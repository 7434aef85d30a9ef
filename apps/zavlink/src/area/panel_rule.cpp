/*
 * Decides from the session list alone whether the panel shows; an empty list gives false.
 */
#include "area/panel_rule.hpp"

#include <algorithm>

namespace zavc::area {

bool panel_wanted(const std::vector<host::HostSessionInfo>& sessions) {
  return std::any_of(sessions.begin(), sessions.end(), [](const auto& s) {
    return !s.call_only || s.share_status == host::ShareStatus::Showing ||
           s.share_status == host::ShareStatus::PictureOff;
  });
}

}  // namespace zavc::area
