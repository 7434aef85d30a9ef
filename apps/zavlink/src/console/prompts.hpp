// The console's stand-ins for windows: the connection-request hook with its
// consent step, the server-link watcher, the Ctrl-C wait and the printers
// the connect flow reports through. Everything goes to standard output.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/texts.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/test_hooks.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::console {

// Writes one whole text; texts from several threads never mix inside a line.
using Printer = std::function<void(std::string_view)>;
Printer stdout_printer();

// Decides one request; blocking, run on the blocking pool. The console's is
// host::ask_consent (the ZAVC_AUTO_ALLOW=1 test switch allows).
using ConsentStep = std::function<bool(const host::ConsentRequest&)>;
ConsentStep default_consent(Printer out, const core::TestHooks& hooks);

// "\n  ?  Запрос на подключение от … Код проверки: …\n"
std::string announcement(const host::ConsentRequest& request);

// The console's decision lines. Nobody is asked: the console admits a
// request only under the test switch ZAVC_AUTO_ALLOW=1.
inline constexpr std::string_view k_allowed_line = "     Вы разрешили подключение.\n";
inline constexpr std::string_view k_refused_line =
    "     Запрос отклонён: консоль не принимает входящие подключения. Чтобы к вам подключились, запустите Zavlink с "
    "окном (без --console).\n";

// Announces the request, lets the consent step decide, prints the verdict
// and returns it. A step that throws counts as a refusal.
core::Task<bool> ask_request(host::ConsentRequest request, ConsentStep step, Printer out);

// What the watcher reads of the node, each under the node's own lock.
struct ServerView {
  std::function<bool()> connected;
  std::function<std::optional<sign::DeviceId>()> my_id;
};

// Prints the link-up line once the server session is up and the ID known,
// the link-lost line when a session the user was told about goes away.
// next_change waits for the node's next change signal; false once the
// node is gone, which ends the watcher silently. up_shown: the start-up
// text showed the ID.
core::Task<void> watch_server(ServerView view, std::function<core::Task<bool>()> next_change, Printer out,
                              bool up_shown);

// The end of the run asked for by Ctrl-C or SIGTERM: raised once; seen by
// the main thread's reads (fd) and waits (raised) and by tasks (wait).
class QuitSignal {
 public:
  QuitSignal();
  ~QuitSignal();
  QuitSignal(const QuitSignal&) = delete;
  QuitSignal& operator=(const QuitSignal&) = delete;

  void raise();
  bool raised() const { return raised_.load(std::memory_order_acquire); }
  // Readable once raised.
  int fd() const { return fd_; }
  core::Task<void> wait();

 private:
  std::atomic<bool> raised_{false};
  int fd_ = -1;
  std::shared_ptr<core::Watch<bool>> watch_;
};

// Raises quit on every SIGINT and SIGTERM until the runtime stops.
core::Task<void> watch_quit_signals(std::shared_ptr<QuitSignal> quit);

// Completes on SIGINT, or at once when the signal cannot be watched.
core::Task<void> wait_ctrl_c();

// The connect flow's two printers.
void print_progress(const Printer& out, std::string_view text);
void print_sas_hint(const Printer& out, std::string_view code);

}  // namespace zavc::console
