// The UI side of presence: turns presence changes into peer-list refreshes
// on the UI thread and runs the 30-second presence step. The UI supplies
// its posting function and its two actions as hooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "zavc/core/clock.hpp"
#include "zavc/net/client_state.hpp"

namespace zavc::net::presence_ui {

struct Hooks {
  // Runs a job on the UI thread (dropped while its loop is not running).
  std::function<void(std::function<void()>)> post;
  // Hands visibility, allowed list and watch list to presence.
  std::function<void()> apply_presence_update;
  // Rebuilds the chat list, recent computers and contacts.
  std::function<void()> refresh_peer_lists;
};

inline constexpr auto k_period = std::chrono::seconds(30);
inline constexpr std::uint32_t k_query_every = 20;
inline constexpr auto k_pause = std::chrono::milliseconds(300);

// Set while a refresh job is queued; further changes post nothing.
std::atomic<bool>& refresh_pending();

// Posts one apply step and starts the change loop; the caller's UI timer
// calls periodic_refresh every k_period.
void start(std::shared_ptr<NetClient> client, std::shared_ptr<Hooks> hooks);
core::Task<void> change_loop(core::Watch<std::uint64_t>::Receiver changes, std::shared_ptr<Hooks> hooks,
                             core::Clock& clock);
// One step of the UI timer (UI thread); every 20th also queries the server.
void periodic_refresh(std::uint32_t& ticks, const Hooks& hooks, const std::shared_ptr<NetClient>& client);

}  // namespace zavc::net::presence_ui
