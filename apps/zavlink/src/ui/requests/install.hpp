// Wiring of the host's questions into the windowed program: the trusted list
// read from trusted.txt, the question windows, the host sessions' call,
// control and files hooks, and the connection-request handler for the node.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "host/session.hpp"
#include "ui/requests/handler.hpp"
#include "ui/requests/questions.hpp"
#include "zavc/account/trust.hpp"

namespace zavc::model {
class AddressBook;
}

namespace zavc::ui::requests {

struct InstallDeps {
  std::filesystem::path trusted_path;        // <data folder>/trusted.txt
  std::shared_ptr<model::AddressBook> book;  // the run's book: the askers' names; empty: none
  std::shared_ptr<const sign::DeviceKey> device_key;
  std::shared_ptr<std::atomic<bool>> trusted_switch;  // the "trusted" setting; null: on
  std::shared_ptr<host::HostSessions> sessions;       // gets the three hooks; may be null
  core::Clock* clock = nullptr;
  // On the UI thread, with a fresh sorted list (the trusted-devices page).
  std::function<void(std::vector<zavc::account::trust::TrustedDevice>)> refresh_trusted_page;
  QuestionsDeps questions;
};

struct Installed {
  std::shared_ptr<zavc::account::trust::TrustList> trust;
  std::shared_ptr<Questions> questions;
  // The node's request handler (net::NodeConfig::request_handler).
  std::shared_ptr<RequestHandler> handler;
};

// On the UI thread, before the node starts (it reads trusted.txt, a small
// file). The windowed run then hands `handler` to the node:
//   auto requests = ui::requests::install({data_dir / "trusted.txt", device_key, trusted_switch, sessions});
//   config.request_handler = requests.handler;
// and keeps `requests` alive until the UI loop ends.
Installed install(InstallDeps deps);

}  // namespace zavc::ui::requests
