// Presence changes to UI refreshes, and the periodic presence step.
#include "zavc/net/presence_ui.hpp"

#include "zavc/net/presence.hpp"

namespace zavc::net::presence_ui {

// Turns presence changes into list refreshes posted through the hooks, and queries the server
// again every k_query_every ticks. The flag is shared by all change loops in the process: while a
// posted refresh has not yet run, further changes post nothing.
std::atomic<bool>& refresh_pending() {
  static std::atomic<bool> flag{false};
  return flag;
}

void start(std::shared_ptr<NetClient> client, std::shared_ptr<Hooks> hooks) {
  if (hooks->apply_presence_update) hooks->post(hooks->apply_presence_update);
  client->tasks().spawn(client->executor(), change_loop(client->presence_signal->subscribe(), hooks, client->clock()));
}

core::Task<void> change_loop(core::Watch<std::uint64_t>::Receiver changes, std::shared_ptr<Hooks> hooks,
                             core::Clock& clock) {
  for (;;) {
    if (!co_await changes.changed()) co_return;
    if (!refresh_pending().exchange(true)) {
      auto h = hooks;
      hooks->post([h] {
        // Cleared before the refresh, so a change that arrives while the lists are being rebuilt
        // posts another one.
        refresh_pending().store(false, std::memory_order_release);
        if (h->refresh_peer_lists) h->refresh_peer_lists();
      });
    }
    // Changes during the pause collapse into one wake-up.
    co_await clock.sleep(k_pause);
  }
}

void periodic_refresh(std::uint32_t& ticks, const Hooks& hooks, const std::shared_ptr<NetClient>& client) {
  ++ticks;
  if (hooks.apply_presence_update) hooks.apply_presence_update();
  // The first query comes at tick k_query_every, since ticks is incremented before this test.
  if (ticks % k_query_every == 0 && client) presence::refresh(client);
  if (hooks.refresh_peer_lists) hooks.refresh_peer_lists();
}

}  // namespace zavc::net::presence_ui
