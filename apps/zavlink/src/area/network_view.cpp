/*
 * Guards one node pointer with a mutex: once a node is held, further set calls return false.
 */
#include "area/network_view.hpp"

namespace zavc::area {

bool NodeSlot::set(std::shared_ptr<net::NetNode> node) {
  std::lock_guard lock(mutex_);
  if (node_) return false;
  node_ = std::move(node);
  return true;
}

std::shared_ptr<net::NetNode> NodeSlot::get() const {
  std::lock_guard lock(mutex_);
  return node_;
}

}  // namespace zavc::area
