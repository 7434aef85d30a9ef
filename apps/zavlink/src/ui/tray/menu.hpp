// The tray menu's content, free of Qt: one line per running session window,
// host session and bulk action, each action line under a number that is
// never given twice in a run, so a click in a menu built earlier can only
// miss, never hit another line's action.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/platform/tray.hpp"
#include "zavc/wire/session_codes.hpp"

namespace zavc::ui::tray {

enum class ActionKind : std::uint8_t {
  OpenCalls,
  OpenWindow,
  EndViewerCall,
  CloseViewer,
  EndLeg,
  HostEndCall,
  HostShare,
  HostStartShare,
  SwitchSource,
  ShowPanel,
  HostClose,
  EndAllCalls,
  CloseAll,
};

struct TrayAction {
  ActionKind kind = ActionKind::OpenCalls;
  std::uint64_t id = 0;  // window id, leg id or session key
  bool on = false;       // HostShare: resume (true) or stop
  bool operator==(const TrayAction&) const = default;
};

// One open session window of this computer as a viewer.
struct ViewerRow {
  std::string name;
  std::uint64_t id = 0;
  bool in_call = false;
  bool can_reopen = false;
  bool with_call = false;  // opened for a call: ending the call closes it
  bool in_call_view = false;
  std::string peer_key;  // hex; empty when not known
  bool operator==(const ViewerRow&) const = default;
};

// A call connection opened to bring a participant into a call.
struct LegRow {
  std::string name;
  std::uint64_t id = 0;
  bool operator==(const LegRow&) const = default;
};

// One host session: another computer sees or controls this one.
struct HostRow {
  std::string label;
  std::uint64_t key = 0;
  bool call_right = false;
  wire::CallStatus call_state = wire::CallStatus::NoCall;
  wire::ShareStatus share_state = wire::ShareStatus::NoShare;
  std::string peer_key;  // the viewer's key, hex
  bool operator==(const HostRow&) const = default;
};

struct TrayInputs {
  bool call_running = false;
  std::vector<ViewerRow> viewers;
  std::vector<LegRow> legs;
  std::vector<HostRow> hosts;
  bool panel_hidden = false;
  // The data folder's notice heading while it cannot be written; empty: none.
  std::string write_problem;
  bool operator==(const TrayInputs&) const = default;
};

struct TrayMenu {
  std::vector<mac_tray::TrayMenuEntry> entries;
  std::map<std::uint32_t, TrayAction> actions;
};

// Numbers are taken from `next_number` on, which moves past them. No two
// lines do the same: a call window's "Завершить звонок" closes it (no
// "Отключиться" beside it), a call session's end is its disconnect, and the
// bulk lines come only where they do more than one line does (a screen
// shown back to a call window's peer ends with that call).
TrayMenu build_tray_menu(const TrayInputs& in, std::uint32_t& next_number);

// "i" and a decimal u32 (a leading "+" allowed); nothing for any other id.
std::optional<std::uint32_t> parse_item_id(std::string_view id);

// A peer label cut to its first two " · " parts.
std::string short_label(std::string_view label);

// The action as the log shows it: "HostClose(7)".
std::string describe(const TrayAction& action);

}  // namespace zavc::ui::tray
