/*
 * Forwards a viewer session's call events to one shared SessionCall through the session_calls
 * functions; of the snapshot only the phase is passed on, and datagrams go without it.
 */
#include "selftest/call_media.hpp"

namespace zavc::selftest {

void SelftestCallMedia::apply(const viewer::CallSnapshot& state) {
  session_calls::apply_host_call_state(*call_, state.phase);
}

void SelftestCallMedia::datagram(std::span<const std::uint8_t> bytes, const viewer::CallSnapshot&) {
  session_calls::receive_datagram(*call_, bytes);
}

void SelftestCallMedia::roster(std::vector<wire::CallPeer> peers) { session_calls::apply_host_roster(*call_, peers); }

void SelftestCallMedia::names(std::vector<std::string> names) {
  session_calls::apply_host_speakers(*call_, std::move(names));
}

}  // namespace zavc::selftest
