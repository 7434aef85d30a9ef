// The windowed program's network: the node started as the console starts it
// (device key, server configuration, host accept loop), then a loop that
// mirrors the server session, this computer's ID and the local services
// into the main window. Everything reaches the window through the sink,
// whose functions post to the UI thread themselves.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "area/network_view.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/test_hooks.hpp"
#include "zavc/net/client.hpp"

namespace zavc::calls {
class CallHub;
}
namespace zavc::host {
class HostSessions;
}

namespace zavc::gui {

// The pairing's known viewers, whose requests strangers never push out: keys
// on the trusted list, and keys a session pinned (computers this one
// connected to); a mail sender's pin does not count. The pins are the
// node's, read when it starts.
class KnownViewers {
 public:
  explicit KnownViewers(std::function<bool(const net::Key32&)> trusted) : trusted_(std::move(trusted)) {}
  void set_pins(std::shared_ptr<const net::KeyPins> pins);
  bool contains(const net::Key32& key) const;

 private:
  std::function<bool(const net::Key32&)> trusted_;
  mutable std::mutex mutex_;
  std::shared_ptr<const net::KeyPins> pins_;
};

struct NetworkInputs {
  std::filesystem::path data_dir;
  bool lan = true;
  bool ip = false;
  core::TestHooks hooks;  // the start-up's switches
  std::shared_ptr<host::HostSessions> sessions;
  std::shared_ptr<area::NodeSlot> node_slot;
  std::shared_ptr<net::IncomingRequestHandler> requests;
  // Keys on the trusted list; empty: none.
  std::function<bool(const net::Key32&)> trusted_viewer;
  // The call hubs whose rosters name this computer once its ID is known.
  std::vector<std::shared_ptr<calls::CallHub>> hubs;
  // The areas' hooks for the started node.
  std::vector<std::function<void(const std::shared_ptr<net::NetNode>&)>> node_started;
  // Set when the run ends: the node's closing is no news for windows that
  // go with it (nor for the log).
  std::shared_ptr<const std::atomic<bool>> run_ending;
};

// Runs for the whole run; ends after a fatal failure or when the node's
// status channels close.
core::Task<void> start_network(NetworkInputs in, area::NetworkSink sink);

// Closes the node's endpoint and waits at most 2 seconds.
void shutdown_network(core::Runtime& runtime, const std::shared_ptr<net::NetNode>& node);

// A run in which no area asks the person at this computer: every request
// is refused at once, as when its question cannot be posted, with nothing
// logged and nothing recorded.
class RefuseAll final : public net::IncomingRequestHandler {
 public:
  core::Task<net::RequestAnswer> ask(net::IncomingRequest request) override;
};

}  // namespace zavc::gui
