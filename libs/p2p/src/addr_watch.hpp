// Local interface addresses and a watch on their changes (rtnetlink).
#pragma once

#include <asio.hpp>

#include <functional>
#include <memory>
#include <vector>

#include "zavc/core/runtime.hpp"
#include "zavc/core/task_group.hpp"

namespace zavc::p2p::detail {

// Addresses of interfaces that are up; IPv6 link-local ones left out,
// loopback addresses last.
std::vector<asio::ip::address> interface_addresses();

class AddrWatch {
 public:
  // on_change runs on the executor after each address change.
  static std::unique_ptr<AddrWatch> start(core::Executor ex, std::function<void()> on_change);
  ~AddrWatch();

 private:
  struct State;
  std::shared_ptr<State> state_;
  // The netlink read loop; cancelled when the watch goes.
  core::TaskGroup tasks_;
};

}  // namespace zavc::p2p::detail
