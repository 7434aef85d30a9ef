#include "console/prompts.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>

#include <asio/signal_set.hpp>
#include <fmt/format.h>

#include "host/questions.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"

namespace zavc::console {

namespace {

constexpr std::string_view k_log = "zavlink_poc::console";

std::mutex& stdout_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

Printer stdout_printer() {
  return [](std::string_view text) {
    std::lock_guard lock(stdout_mutex());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
}

ConsentStep default_consent(Printer out, const core::TestHooks& hooks) {
  return [out = std::move(out), hooks](const host::ConsentRequest& request) {
    return host::ask_consent(request, out, hooks);
  };
}

std::string announcement(const host::ConsentRequest& r) {
  std::string who = r.device_id ? sign::device_id::fmt(*r.device_id)
                                : fmt::format("без ID (ключ {})", text::sanitize_for_terminal(r.key_text));
  return fmt::format("\n  ?  Запрос на подключение от {} ({}). Код проверки: {}\n", who,
                     r.direct ? "напрямую" : "через сервер", text::sanitize_for_terminal(r.code));
}

core::Task<bool> ask_request(host::ConsentRequest request, ConsentStep step, Printer out) {
  out(announcement(request));
  bool allow = false;
  auto job = [step = std::move(step), request]() {
    try {
      return step(request);
    } catch (const std::exception& e) {
      ZLOG_WARN(k_log, "вопрос о подключении не задан", log::kv("error", e.what()));
      return false;
    }
  };
  try {
    allow = co_await core::spawn_blocking(job);
  } catch (const std::exception& e) {
    ZLOG_WARN(k_log, "вопрос о подключении не задан", log::kv("error", e.what()));
    allow = false;
  }
  out(allow ? k_allowed_line : k_refused_line);
  co_return allow;
}

core::Task<void> watch_server(ServerView view, std::function<core::Task<bool>()> next_change, Printer out,
                              bool up_shown) {
  bool up = up_shown;
  for (;;) {
    if (!co_await next_change()) co_return;
    const bool connected = view.connected();
    auto id = view.my_id();
    if (connected && id && !up) {
      out(fmt::format("\n  Связь с сервером есть. Ваш ID: {}\n", sign::device_id::fmt(*id)));
      up = true;
    } else if (!connected && up) {
      out("\n  Связь с сервером потеряна — работают локальная сеть, IP и запасной режим.\n");
      up = false;
    }
  }
}

QuitSignal::QuitSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), watch_(core::make_watch(false)) {}

QuitSignal::~QuitSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void QuitSignal::raise() {
  if (raised_.exchange(true)) return;
  if (fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
  }
  watch_->send(true);
}

core::Task<void> QuitSignal::wait() {
  auto rx = watch_->subscribe();
  while (!rx.get()) {
    if (!co_await rx.changed()) co_return;
  }
}

core::Task<void> watch_quit_signals(std::shared_ptr<QuitSignal> quit) {
  auto ex = co_await asio::this_coro::executor;
  asio::signal_set signals(ex);
  asio::error_code ec;
  signals.add(SIGINT, ec);
  signals.add(SIGTERM, ec);
  // Kept handled after the first one, so a second Ctrl-C does not cut the
  // closing of the sessions short; the closing has its own time limits.
  for (;;) {
    auto [wait_ec, sig] = co_await signals.async_wait(core::use_tuple);
    if (wait_ec == asio::error::operation_aborted) co_return;
    if (!wait_ec) ZLOG_INFO(k_log, "сигнал завершения", log::kv("signal", sig));
    quit->raise();
  }
}

core::Task<void> wait_ctrl_c() {
  auto ex = co_await asio::this_coro::executor;
  asio::signal_set signals(ex);
  asio::error_code ec;
  signals.add(SIGINT, ec);
  if (ec) co_return;
  co_await signals.async_wait(core::use_tuple);
}

void print_progress(const Printer& out, std::string_view text) {
  out(fmt::format("  · {}\n", text::sanitize_for_terminal(text)));
}

void print_sas_hint(const Printer& out, std::string_view code) {
  out(
      fmt::format("  Код проверки: {}\n  Попросите собеседника сверить код и нажать «Да». Если код другой — пусть "
                  "нажмёт «Нет».\n",
                  text::sanitize_for_terminal(code)));
}

}  // namespace zavc::console
