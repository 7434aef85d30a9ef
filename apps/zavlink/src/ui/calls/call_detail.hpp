// Small helpers the call controller's files share.
#pragma once

#include <QString>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/call.hpp"
#include "ui/calls/logic.hpp"

namespace zavc::ui::calls_ui::detail {

inline QString q(const std::string& s) { return QString::fromStdString(s); }

// A call with someone in it (asked or running), not one being placed.
inline bool in_a_call(PhaseKind k) {
  return k == PhaseKind::ViewerCall || k == PhaseKind::HostCall || k == PhaseKind::AddedCall;
}

inline const model::CallState* find_call(const std::vector<model::CallState>& windows, std::uint64_t key) {
  for (const auto& w : windows) {
    if (w.id == key) return &w;
  }
  return nullptr;
}

inline std::optional<int> index_of(const std::vector<std::string>& ids, const std::string& id) {
  auto i = std::find(ids.begin(), ids.end(), id);
  if (i == ids.end()) return std::nullopt;
  return static_cast<int>(i - ids.begin());
}

}  // namespace zavc::ui::calls_ui::detail
