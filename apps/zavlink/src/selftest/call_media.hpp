// A self-test viewer's call audio: the viewer session's call state handed to
// the calls code's SessionCall on the test hub, with its datagrams pumped
// onto the session's connection.
#pragma once

#include <memory>
#include <mutex>

#include "zavc/session_calls/session_call.hpp"
#include "zavc/viewer/call_state.hpp"
#include "zavc/viewer/peer_link.hpp"

namespace zavc::selftest {

using viewer::LinkSlot;

class SelftestCallMedia final : public viewer::CallMedia {
 public:
  SelftestCallMedia(std::shared_ptr<session_calls::SessionCall> call) : call_(std::move(call)) {}
  void apply(const viewer::CallSnapshot& state) override;
  void datagram(std::span<const std::uint8_t> bytes, const viewer::CallSnapshot& state) override;
  void roster(std::vector<wire::CallPeer> peers) override;
  void names(std::vector<std::string> names) override;

 private:
  std::shared_ptr<session_calls::SessionCall> call_;
};

}  // namespace zavc::selftest
