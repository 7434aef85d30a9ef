/*
 * Brings up a real network node, waits for its ID and takes the node down again. print_id owns the
 * runtime and the output, fetch_own_id does the work as a coroutine on it, and wait_for_id polls
 * the node. Setup failures return before a node exists; once it has started, it is closed whatever
 * the wait brought.
 */
#include "main/print_id.hpp"

#include <cstdio>
#include <variant>

#include "main/server_config.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/net/server_loop.hpp"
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

// The ID, or the server's key problem: a server that proves another key
// will not answer however long we wait.
using IdOrProblem = std::variant<sign::DeviceId, std::string>;

// Looks every 100 ms and has no time limit of its own; the caller's with_timeout sets it. The ID
// is checked first, so it wins over a link problem present at the same moment. A closed endpoint
// gives nullopt.
core::Task<std::optional<IdOrProblem>> wait_for_id(net::NetNode& node) {
  for (;;) {
    if (auto id = node.my_id()) co_return IdOrProblem(*id);
    if (node.status.link_problem->get() == net::client::k_server_key_mismatch) {
      co_return IdOrProblem(std::string(net::client::k_server_key_mismatch));
    }
    if (node.endpoint.is_closed()) co_return std::nullopt;
    co_await core::system_clock().sleep(std::chrono::milliseconds(100));
  }
}

}  // namespace

core::Task<Result<std::string>> fetch_own_id(std::filesystem::path data_dir, PrintIdOptions options) {
  // This reference stays valid across the co_awaits because `options` is taken by value and so
  // lives in the coroutine frame.
  const PrintIdTimings& timings = options.timings;
  if (auto made = core::create_data_dir(data_dir); !made) co_return fail(std::move(made.error()));
  auto key = net::identity::load_or_create(data_dir / "device.key");
  if (!key) co_return fail(std::move(key.error()));
  auto server = server_config();
  if (!server) co_return fail(std::move(server.error()));

  net::NodeConfig config;
  config.server = std::move(*server);
  config.device_key = std::make_shared<const sign::DeviceKey>(std::move(*key));
  config.request_handler = std::make_shared<RefuseAll>();
  config.no_relay = options.no_relay;
  auto started = co_await net::client::start(std::move(config));
  if (!started) co_return fail(std::move(started.error()));
  net::NetNode node = std::move(*started);

  auto& clock = core::system_clock();
  // Two optionals are nested here: the outer is empty when id_wait ran out, the inner when the
  // endpoint closed. Both end in the same "no answer" error below.
  auto got = co_await core::with_timeout(clock, timings.id_wait, wait_for_id(node));
  // Closing has its own limit, so a slow close cannot hold back an answer already in hand.
  co_await core::with_timeout(clock, timings.close_wait, net::client::close(node));

  if (got && *got) {
    if (auto* id = std::get_if<sign::DeviceId>(&**got)) co_return sign::device_id::fmt(*id);
    co_return fail(Error(std::get<std::string>(**got)));
  }
  co_return fail(Error("сервер не ответил"));
}

int print_id(const core::TestHooks& hooks) {
  const std::filesystem::path dir = macos::data_dir();
  Result<std::string> outcome = fail(Error("сервер не ответил"));
  {
    // The inner block ends the runtime before anything is printed; `outcome` is declared outside
    // to survive it.
    core::Runtime runtime(2, "");
    outcome = core::block_on(runtime.executor(), fetch_own_id(dir, {{}, hooks.no_relay}));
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
