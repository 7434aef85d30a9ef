// A session window's ports for tests: a message queue the test may read,
// the host's capabilities as given, input off, an end that does nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/session_window/window_controller.hpp"
#include "zavc/viewer/peer_link.hpp"

namespace zavc::ui::session_window::testing {

struct FakeSession {
  SessionPorts ports;
  viewer::MsgQueue::Receiver sent;  // what the window sent its host
};

inline FakeSession fake_session_ports(std::uint32_t caps = 0x3FF) {
  auto [tx, rx] = viewer::MsgQueue::make();
  auto host_caps = std::make_shared<viewer::HostCaps>();
  host_caps->store(caps);
  FakeSession f{{}, std::move(rx)};
  f.ports.link = viewer::PeerLink(tx, host_caps);
  f.ports.counters = std::make_shared<viewer::RecvCounters>();
  f.ports.input_gate = viewer::make_flag(false);
  f.ports.end = [] {};
  return f;
}

}  // namespace zavc::ui::session_window::testing
