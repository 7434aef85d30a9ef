/*
 * Turns a snapshot of running windows, call legs and host sessions into the tray menu's lines, and
 * reads a clicked line's number back from its id. The build runs top to bottom in display order,
 * so the order of the blocks is the order the user sees. Each action line takes the next number
 * from a counter the caller keeps between builds, and the same number keys the action map;
 * headings and separators carry 0 and have no map entry. While adding lines it also counts calls
 * and sessions, which decides the bulk lines at the end.
 */
#include "ui/tray/menu.hpp"

#include <algorithm>
#include <charconv>

#include "zavc/account/forms.hpp"

namespace zavc::ui::tray {

namespace {

// Keeps entries and the action map in step: an action line goes into both under one number. It
// holds references, so the menu and the counter must outlive it.
class Builder {
 public:
  Builder(TrayMenu& menu, std::uint32_t& next) : menu_(menu), next_(next) {}
  void action(std::string text, TrayAction a) {
    const std::uint32_t n = next_++;
    if (next_ == 0) next_ = 1;  // 0 marks a line without an action
    menu_.entries.push_back({shown(text), n});
    menu_.actions.emplace(n, a);
  }
  void title(std::string text) { menu_.entries.push_back({shown(text), 0}); }
  void separator() { menu_.entries.push_back({"", 0}); }

 private:
  // The peers' labels keep the stored ID form; the menu writes IDs as every window does.
  static std::string shown(std::string_view text) { return account::forms::ids_with_spaces(text); }

  TrayMenu& menu_;
  std::uint32_t& next_;
};

}  // namespace

// Without a second separator the cut position is npos and substr returns the whole label: "Аня ·
// 1" stays as it is, "Аня · 1 · 2 · 3" becomes "Аня · 1".
std::string short_label(std::string_view label) {
  constexpr std::string_view k_sep = " · ";
  const auto first = label.find(k_sep);
  if (first == std::string_view::npos) return std::string(label);
  const auto second = label.find(k_sep, first + k_sep.size());
  return std::string(label.substr(0, second));
}

TrayMenu build_tray_menu(const TrayInputs& in, std::uint32_t& next_number) {
  if (next_number == 0) next_number = 1;
  TrayMenu menu;
  Builder b(menu, next_number);
  int end_calls = 0;
  if (!in.write_problem.empty()) {
    b.title("⚠ " + in.write_problem);
    b.separator();
  }
  if (in.call_running) {
    b.action("Открыть звонок", {ActionKind::OpenCalls});
    b.separator();
  }
  // The peers of call windows whose end takes this computer's screen shown
  // back to them along.
  std::vector<std::string_view> ending_with_a_call;
  for (const auto& v : in.viewers) {
    const bool call_window = v.in_call && v.with_call;
    if (call_window && !v.peer_key.empty()) ending_with_a_call.push_back(v.peer_key);
    // Such a window gets no lines, yet it still counts as a session below because the total uses
    // the size of the whole list.
    if (v.in_call_view && !v.with_call) continue;
    b.title(std::string(v.in_call || v.with_call ? "☎" : "🖥") + " " + v.name);
    if (v.can_reopen && !v.in_call_view) b.action("    Открыть окно", {ActionKind::OpenWindow, v.id});
    if (v.in_call) {
      b.action("    Завершить звонок", {ActionKind::EndViewerCall, v.id});
      ++end_calls;
    }
    if (!call_window) b.action("    Отключиться", {ActionKind::CloseViewer, v.id});
  }
  for (const auto& leg : in.legs) {
    b.action("☎ " + leg.name + " — завершить звонок", {ActionKind::EndLeg, leg.id});
    ++end_calls;
  }
  std::size_t hosts_apart = 0;
  if (!in.hosts.empty()) {
    if (in.panel_hidden) b.action("Показать панель сеанса", {ActionKind::ShowPanel});
    for (const auto& h : in.hosts) {
      // Counts only hosts that no listed call window would end. A call window and a host sharing
      // key "ab" make 1 + 0 = 1 session and no bulk line; with host key "cd" it is 1 + 1 = 2.
      if (std::ranges::find(ending_with_a_call, h.peer_key) == ending_with_a_call.end()) ++hosts_apart;
      const bool in_call = h.call_state == wire::CallStatus::Running;
      b.title("← " + short_label(h.label));
      // A call session's call ends with the session: its one line is the
      // disconnect below.
      if (in_call && !h.call_right) {
        b.action("    Завершить звонок", {ActionKind::HostEndCall, h.key});
        ++end_calls;
      }
      switch (h.share_state) {
        case wire::ShareStatus::Showing:
        case wire::ShareStatus::PictureOff:
          b.action("    Сменить экран или окно…", {ActionKind::SwitchSource});
          b.action("    Прекратить демонстрацию экрана", {ActionKind::HostShare, h.key, false});
          break;
        case wire::ShareStatus::Paused:
          b.action("    Продолжить демонстрацию экрана", {ActionKind::HostShare, h.key, true});
          break;
        case wire::ShareStatus::NoShare:
          if (h.call_right && in_call) {
            b.action("    Начать демонстрацию экрана…", {ActionKind::HostStartShare, h.key});
          }
          break;
        default:
          break;
      }
      b.action(h.call_right ? "    Завершить звонок и отключить" : "    Отключить от этого компьютера",
               {ActionKind::HostClose, h.key});
      // The disconnect line ends this call too, so it counts here; a host without the call right
      // was counted at its own end line.
      if (in_call && h.call_right) ++end_calls;
    }
  }
  const std::size_t sessions = in.viewers.size() + in.legs.size() + hosts_apart;
  if (sessions > 1 || end_calls > 1) {
    b.separator();
    if (end_calls > 1) b.action("Завершить все звонки", {ActionKind::EndAllCalls});
    if (sessions > 1) b.action("Завершить все сеансы", {ActionKind::CloseAll});
  }
  return menu;
}

std::optional<std::uint32_t> parse_item_id(std::string_view id) {
  if (!id.starts_with('i')) return std::nullopt;
  id.remove_prefix(1);
  if (id.starts_with('+')) id.remove_prefix(1);
  // Requiring a digit here turns away "i", "i+" and "i-1" before the conversion.
  if (id.empty() || id.front() < '0' || id.front() > '9') return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
  // A number above 4294967295 sets ec, and trailing text as in "i1x" leaves end short of the last
  // character; both give nothing.
  if (ec != std::errc{} || end != id.data() + id.size()) return std::nullopt;
  return n;
}

std::string describe(const TrayAction& a) {
  // Indexed by the enumerator's value, so the names must keep the order of ActionKind and grow
  // with it.
  static constexpr std::string_view k_names[] = {
      "OpenCalls",      "OpenWindow",   "EndViewerCall", "CloseViewer", "EndLeg",      "HostEndCall", "HostShare",
      "HostStartShare", "SwitchSource", "ShowPanel",     "HostClose",   "EndAllCalls", "CloseAll"};
  std::string out(k_names[static_cast<std::size_t>(a.kind)]);
  switch (a.kind) {
    case ActionKind::OpenWindow:
    case ActionKind::EndViewerCall:
    case ActionKind::CloseViewer:
    case ActionKind::EndLeg:
    case ActionKind::HostEndCall:
    case ActionKind::HostStartShare:
    case ActionKind::HostClose:
      out += "(" + std::to_string(a.id) + ")";
      break;
    case ActionKind::HostShare:
      out += "(" + std::to_string(a.id) + ", " + (a.on ? "true" : "false") + ")";
      break;
    default:
      break;
  }
  return out;
}

}  // namespace zavc::ui::tray
