#include "selftest/call_media.hpp"

namespace zavc::selftest {

void SelftestCallMedia::apply(const viewer::CallSnapshot& state) {
  app_audio::apply_host_call_state(*call_, state.phase);
}

void SelftestCallMedia::datagram(std::span<const std::uint8_t> bytes, const viewer::CallSnapshot&) {
  app_audio::receive_datagram(*call_, bytes);
}

void SelftestCallMedia::roster(std::vector<wire::CallPeer> peers) { app_audio::apply_host_roster(*call_, peers); }

void SelftestCallMedia::names(std::vector<std::string> names) {
  app_audio::apply_host_speakers(*call_, std::move(names));
}

}  // namespace zavc::selftest
