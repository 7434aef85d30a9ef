// zavc-server: the local stand-in for the service's server. Prints the
// variables a client needs ("NAME=value" lines, the last
// "ZAVC_SERVER_READY=1"), takes fault rules on standard input
// ("fault <rule>", answered "ok" or "error: …"), stops on SIGINT/SIGTERM.
#include <asio/signal_set.hpp>

#include <cstdio>
#include <future>
#include <iostream>
#include <thread>

#include "cli.hpp"
#include "rdv_mount.hpp"
#include "server.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log_setup.hpp"

namespace {

void print(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

// The protocol services on the QUIC endpoint, by label.
zavc::server::AlpnTable protocol_services() {
  return {{zavc::server::k_rdv_alpn, zavc::server::rdv_factory()}};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zavc;
  auto cli = server::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!cli) {
    std::fprintf(stderr, "zavc-server: %s\n\n%s", cli.error().full().c_str(), server::k_usage);
    return 2;
  }
  if (cli->help) {
    print(server::k_usage);
    return 0;
  }
  log::install(std::nullopt, log::filter_from_env());

  core::Runtime rt(2, "zavc-server");
  auto srv = server::Server::start(rt.executor(), cli->options, protocol_services());
  if (!srv) {
    std::fprintf(stderr, "zavc-server: %s\n", srv.error().full().c_str());
    rt.shutdown();
    return 1;
  }
  std::string banner = (*srv)->banner();
  if (cli->ca_out) {
    auto pem = (*srv)->ca_pem();
    auto w = core::write_file_atomic(*cli->ca_out, pem, 0644);
    if (!w) {
      std::fprintf(stderr, "zavc-server: %s\n", w.error().full().c_str());
      rt.shutdown();
      return 1;
    }
    banner += "ZAVC_SERVER_CA=" + cli->ca_out->string() + "\n";
  }
  print(banner + "ZAVC_SERVER_READY=1\n");

  std::promise<int> done;
  auto finished = done.get_future();
  std::once_flag once;
  auto finish = [&](int sig) { std::call_once(once, [&] { done.set_value(sig); }); };
  asio::signal_set signals(rt.io(), SIGINT, SIGTERM);
  signals.async_wait([&](const asio::error_code& ec, int sig) {
    if (!ec) finish(sig);
  });

  // The control lines; the thread may stay blocked in a read at exit.
  auto* server = srv->get();
  std::thread([server, &finish] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.rfind("fault ", 0) == 0) {
        auto r = server->apply_fault(line.substr(6));
        print(r ? "ok\n" : "error: " + r.error().full() + "\n");
      } else if (line == "stop") {
        finish(0);
        return;
      } else if (!line.empty()) {
        print("error: неизвестная команда\n");
      }
    }
  }).detach();

  finished.wait();
  asio::error_code ignore;
  signals.cancel(ignore);
  (*srv)->stop();
  srv->reset();
  rt.shutdown();
  std::fprintf(stderr, "zavc-server: остановлен\n");
  std::fflush(stderr);
  // The control thread may still be inside a read of standard input.
  std::_Exit(0);
}
