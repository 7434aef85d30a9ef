// The call items of the host's session panel: who is in the call and who
// speaks, the add-to-call form (its contacts read off the UI thread, the
// call placed as one more participant of this computer's calls), the
// microphone, the call's sound and its meter, the end of the call. UI
// thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/panel/panel_core.hpp"

namespace zavc::ui::panel {

// The call block's rows: the name with the ID before it (with spaces), or
// the ID alone for someone named by it; speaking above 0.02.
std::vector<PanelParticipant> participant_rows(const std::vector<zavc::calls::CallParticipant>& people);
// The add-to-call form's contacts from the book's (target, name) pairs:
// device IDs only, shown as "482 913 053" and called as "482-913-053",
// unnamed ones by their ID.
std::vector<CallInviteRow> contact_rows(const std::vector<std::pair<std::string, std::string>>& book);

// How long a notice stays in the add-to-call form (one that ends in "…"
// stays until the next).
inline constexpr auto k_call_notice_for = std::chrono::seconds(6);

class PanelCall {
 public:
  explicit PanelCall(PanelCore& core) : core_(core) {}
  ~PanelCall() { *alive_ = false; }
  PanelCall(const PanelCall&) = delete;
  PanelCall& operator=(const PanelCall&) = delete;

  // The window just made: its meter follows the host's microphone.
  void attach();
  // The participants from the call's hub, while a call runs.
  void refresh_participants();
  // A drop-down opened or closed: the add-to-call one reads the book again.
  void menu_changed(PanelMenu open_menu);
  // The meter reads the level only while the sound drop-down is open on a
  // shown panel; closed, it rests at 0.
  void follow_meter();
  // The add-to-call form's ID, checked here first (a typo shows at once).
  void call_peer(const std::string& typed);
  void set_mic_muted(bool muted);
  void voice_settings_changed();
  void end_call();

 private:
  void load_contacts();
  void show_notice(const std::string& text);

  PanelCore& core_;
  bool contacts_loading_ = false;
  std::uint64_t notice_turn_ = 0;  // the notice a clearing timer may still clear
  // Gone with this part: what comes back from the pool or a timer finds nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zavc::ui::panel
