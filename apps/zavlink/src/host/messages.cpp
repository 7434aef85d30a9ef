// Session information, share state, call state and time-left messages.
#include "host/messages.hpp"

#include <algorithm>
#include <limits>

namespace zavc::host {

namespace {

std::uint32_t cap16(std::uint32_t v) { return std::min<std::uint32_t>(v, 65535); }

std::uint32_t whole_seconds_capped(core::Duration d) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (s < 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(s, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

wire::hm::SessionInfo session_info_of(const HostSession& s, bool has_call) {
  const CaptureControl& v = *s.view;
  wire::hm::SessionInfo info;
  std::uint8_t flags = 0b1011'1000;  // chat, caps/acks, offers, typed text
  if (v.control_enabled.load() && v.window_id.load() == 0) flags |= 1;
  if (s.rights.clipboard) flags |= 2;
  if (s.rights.files) flags |= 4;
  if (has_call) flags |= 0x40;
  info.flags = flags;
  info.monitor = v.monitor.load();
  const auto& monitors = v.monitors();
  for (std::size_t i = 0; i < monitors.size() && i < wire::k_max_monitors; ++i) {
    const auto& m = monitors[i];
    info.monitors.push_back(wire::MonitorInfo{cap16(m.width), cap16(m.height), m.primary, m.name});
  }
  info.more_flags = 0b111;
  return info;
}

wire::hm::ShareState share_state_of(const HostSession& s) {
  const CaptureControl& v = *s.view;
  wire::hm::ShareState st;
  bool sharing = v.sharing.load();
  bool secure = v.secure_display.load();
  if (sharing && secure && !v.viewer_secure_display.load()) {
    st.status = ShareStatus::Paused;
    st.caption = std::string(k_secure_note);
  } else {
    st.status = !sharing                      ? ShareStatus::NoShare
                : v.paused.load()             ? ShareStatus::Paused
                : v.viewer_picture_off.load() ? ShareStatus::PictureOff
                                              : ShareStatus::Showing;
    st.caption = v.share_caption();
  }
  st.quality = v.quality.load();
  st.frame_rate = v.frame_rate.load();
  st.title = window_title(s);
  st.flag = secure;
  return st;
}

wire::hm::CallState call_state_of(const CallSnapshot& call, bool mic_muted, CallStatus state) {
  wire::hm::CallState m;
  m.sound = call.sound;
  m.sound_flag = call.sound && call.sound_excluded;
  m.muted = mic_muted;
  m.status = state;
  return m;
}

wire::hm::SessionTime session_time_of(const std::optional<TimeLeft>& left) {
  if (!left) return {std::numeric_limits<std::uint32_t>::max(), 0};
  return {whole_seconds_capped(left->left), whole_seconds_capped(left->limit)};
}

void send_session_info(HostSession& s) { s.push(session_info_of(s, s.has_call())); }

void send_share_state(HostSession& s) {
  if (!s.viewer_share_state.load()) return;
  s.push(share_state_of(s));
}

}  // namespace zavc::host
