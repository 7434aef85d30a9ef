// zavc-server: the local stand-in for the service's server. Prints the
// variables a client needs ("NAME=value" lines, the last
// "ZAVC_SERVER_READY=1"), takes fault rules on standard input
// ("fault <rule>", answered "ok" or "error: …"; "stats", answered with the
// relay's counts), stops on SIGINT/SIGTERM.
#include <asio/signal_set.hpp>

#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "cli.hpp"
#include "rdv_mount.hpp"
#include "server.hpp"
#include "update_site.hpp"
#include "zavc/core/bands.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log_setup.hpp"

namespace {

void print(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

// The protocol services on the QUIC endpoint, by label.
zavc::server::AlpnTable protocol_services() { return {{zavc::server::k_rdv_alpn, zavc::server::rdv_factory()}}; }

// Reads the control lines until end of input or until stopped: it waits
// on standard input and on a pipe the owner writes to, so it can always be
// joined, also while no line comes.
class ControlReader {
 public:
  explicit ControlReader(std::function<bool(const std::string&)> on_line) {
    if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this, on_line = std::move(on_line)] { run(on_line); });
  }
  ~ControlReader() {
    if (wake_[1] >= 0) {
      const char b = 1;
      (void)!::write(wake_[1], &b, 1);
    }
    thread_.join();
    for (int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
  }
  ControlReader(const ControlReader&) = delete;
  ControlReader& operator=(const ControlReader&) = delete;

 private:
  void run(const std::function<bool(const std::string&)>& on_line) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int n = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(got));
      for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        if (!on_line(line)) return;
      }
    }
  }

  int wake_[2] = {-1, -1};
  std::thread thread_;
};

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
  // Freed memory stays with the process until a burst is over (the server
  // trims then): trimming on every large free shrinks a thread's heap, and
  // each shrink stops every other thread's CPU to flush its page tables.
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);

  // A thread per core it may run on: the QUIC endpoint and the rendezvous
  // serve each connection on a strand of its own, and a busy client should
  // cost only its own.
  core::Runtime rt(static_cast<int>(std::max<std::size_t>(2, core::usable_cpus())), "zavc-server");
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
  if (cli->update_key) {
    auto key = server::prepare_local_site(*cli->options.update_dir, *cli->update_key, *(*srv)->update_url());
    if (!key) {
      std::fprintf(stderr, "zavc-server: %s\n", key.error().full().c_str());
      rt.shutdown();
      return 1;
    }
    banner += "ZAVC_UPDATE_KEY=" + *key + "\n";
  }
  // The signals are caught before anyone is told the server is ready.
  std::promise<int> done;
  auto finished = done.get_future();
  std::once_flag once;
  auto finish = [&](int sig) { std::call_once(once, [&] { done.set_value(sig); }); };
  asio::signal_set signals(rt.io(), SIGINT, SIGTERM);
  signals.async_wait([&](const asio::error_code& ec, int sig) {
    if (!ec) finish(sig);
  });

  print(banner + "ZAVC_SERVER_READY=1\n");

  // The control lines. The reader is joined before the server goes: a
  // fault line during shutdown must not reach a freed server.
  auto* server = srv->get();
  std::optional<ControlReader> control;
  control.emplace([server, &finish](const std::string& line) {
    if (line.rfind("fault ", 0) == 0) {
      auto r = server->apply_fault(line.substr(6));
      print(r ? "ok\n" : "error: " + r.error().full() + "\n");
    } else if (line == "stats") {
      print(server->relay_counts() + "\n");
    } else if (line == "stop") {
      finish(0);
      return false;
    } else if (!line.empty()) {
      print("error: неизвестная команда\n");
    }
    return true;
  });

  finished.wait();
  control.reset();
  asio::error_code ignore;
  signals.cancel(ignore);
  (*srv)->stop();
  srv->reset();
  rt.shutdown();
  std::fprintf(stderr, "zavc-server: остановлен\n");
  std::fflush(stderr);
  // Everything of the server is torn down by now; the process ends at once,
  // as it did before the stop (a signal repeated during a normal exit would
  // otherwise meet the default action).
  std::_Exit(0);
}
