#include "zavc/p2p/route.hpp"

#include <fmt/format.h>

namespace zavc::p2p {

std::optional<EndpointAddr> relay_only_addr(const EndpointAddr& addr) {
  if (!addr.relay_url) return std::nullopt;
  return EndpointAddr{addr.key, addr.relay_url, {}};
}

std::string path_text(const PathStats& stats) {
  if (!stats.selected) return "путь ещё не выбран";
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(stats.rtt).count();
  if (stats.kind == PathKind::Relay) return fmt::format("relay, {} мс", ms);
  return fmt::format("напрямую, {} мс", ms);
}

std::string path_text(const Connection& conn) { return path_text(conn.path_stats()); }

bool link_lost(const CloseReason& reason) {
  return reason.kind == CloseKind::TimedOut || reason.kind == CloseKind::Reset || reason.kind == CloseKind::PeerGone;
}

bool is_online(const RelayView& view) {
  for (const auto& s : view) {
    if (s.state == RelayState::Online) return true;
  }
  return false;
}

bool is_online(const Endpoint& ep) { return is_online(ep.relay_view()); }

bool is_down(const RelayView& view) {
  if (is_online(view)) return false;
  for (const auto& s : view) {
    if (s.state == RelayState::Connecting) return false;
  }
  return true;
}

RelayViewTracker::RelayViewTracker(Endpoint ep) : ep_(std::move(ep)), seen_(ep_.relay_view()) {}

bool RelayViewTracker::changed() {
  auto now = ep_.relay_view();
  if (now == seen_) return false;
  seen_ = std::move(now);
  return true;
}

}  // namespace zavc::p2p
