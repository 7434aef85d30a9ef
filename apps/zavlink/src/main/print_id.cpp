#include "main/print_id.hpp"

#include <cstdio>

#include "main/server_config.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::main {

namespace {

// Refuses every request at once: nobody is there to ask.
class RefuseAll final : public net::IncomingRequestHandler {
 public:
  core::Task<net::RequestAnswer> ask(net::IncomingRequest) override { co_return net::RequestAnswer{}; }
};

core::Task<std::optional<sign::DeviceId>> wait_for_id(net::NetNode& node,
                                                      core::Watch<std::optional<sign::DeviceId>>::Receiver& changes) {
  for (;;) {
    if (auto id = node.my_id()) co_return id;
    if (!co_await changes.changed()) co_return std::nullopt;
  }
}

}  // namespace

core::Task<Result<std::string>> fetch_own_id(std::filesystem::path data_dir, PrintIdTimings timings) {
  auto key = net::identity::load_or_create(data_dir / "device.key");
  if (!key) co_return fail(std::move(key.error()));
  auto server = server_config();
  if (!server) co_return fail(std::move(server.error()));

  net::NodeConfig config;
  config.server = std::move(*server);
  config.device_key = std::make_shared<const sign::DeviceKey>(std::move(*key));
  config.request_handler = std::make_shared<RefuseAll>();
  auto started = co_await net::client::start(std::move(config));
  if (!started) co_return fail(std::move(started.error()));
  net::NetNode node = std::move(*started);

  auto changes = node.status.own_id->subscribe();
  auto& clock = core::system_clock();
  auto id = co_await core::with_timeout(clock, timings.id_wait, wait_for_id(node, changes));
  co_await core::with_timeout(clock, timings.close_wait, node.endpoint.close_and_wait());

  if (id && *id) co_return sign::device_id::fmt(**id);
  co_return fail(Error("сервер не ответил"));
}

int print_id() {
  const std::filesystem::path dir = macos::data_dir();
  Result<std::string> outcome = fail(Error("сервер не ответил"));
  {
    core::Runtime runtime(2, "");
    outcome = core::block_on(runtime.executor(), fetch_own_id(dir));
    runtime.shutdown();
  }
  if (outcome) {
    std::printf("ID %s\n", outcome->c_str());
    std::fflush(stdout);
    return 0;
  }
  std::printf("ERR %s\n", outcome.error().full().c_str());
  std::fflush(stdout);
  return 1;
}

}  // namespace zavc::main
