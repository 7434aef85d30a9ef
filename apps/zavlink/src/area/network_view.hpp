// What the windowed run's network start reports to the windows: the server
// session and this computer's ID, the local services, a fatal failure; and
// the slot that holds the started node.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "zavc/ui/states.hpp"

namespace zavc::net {
struct NetNode;
}

namespace zavc::area {

struct ServerView {
  std::string id_text;                                  // "482 913 053", empty while no ID is known
  ui::ServerState state = ui::ServerState::Connecting;  // Connecting: not told yet
  std::string id_problem;                               // why the server gave no ID
  std::string link_problem;                             // why there is no server session
  bool operator==(const ServerView&) const = default;
};

struct LocalServices {
  std::string fallback_code;
  bool lan_visible = false;
  std::string lan_text;
  bool ip_accept = false;
  std::string ip_text;
};

// Each function may be empty; whoever fills one posts to its own thread.
struct NetworkSink {
  std::function<void(ServerView)> server;
  std::function<void(LocalServices)> services;
  std::function<void(std::string)> failed;  // a fatal start-up failure
};

// The started node, filled once; empty while the network starts.
class NodeSlot {
 public:
  bool set(std::shared_ptr<net::NetNode> node);
  std::shared_ptr<net::NetNode> get() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<net::NetNode> node_;
};

}  // namespace zavc::area
