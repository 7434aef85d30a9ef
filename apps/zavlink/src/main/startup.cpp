#include "main/startup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "main/display.hpp"
#include "zavc/core/crash.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/core/system_text.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/platform/install.hpp"
#include "zavc/platform/instance.hpp"
#include "zavc/platform/process.hpp"
#include "zavc/platform/tray.hpp"
#include "zavc/update/install.hpp"

namespace zavc::main {

Path choose_path(const LaunchOptions& o) {
  if (o.print_id) return Path::PrintId;
  if (o.uninstall) return Path::Uninstall;
  if (o.cleanup) return Path::Cleanup;
  if (o.bench) return Path::Bench;
  if (o.selftest) return Path::Selftest;
  if (o.console) return Path::Console;
  return Path::Window;
}

bool test_tones_requested(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

std::string already_running_text(const platform::DataLock& lock, const std::filesystem::path& dir, bool console,
                                 bool tray) {
  const std::string holder = lock.holder ? fmt::format(" (процесс {})", *lock.holder) : std::string();
  if (console) {
    return fmt::format(
        "Zavlink уже запущен с папкой данных «{}»{} — закройте его, чтобы запустить консоль: "
        "два Zavlink с одними данными теряют сообщения",
        dir.string(), holder);
  }
  const std::string_view quit = tray ? "Закройте его («Выйти из Zavlink» в меню значка у часов)"
                                     : "Закройте его окно (во время звонка — сначала завершите звонок)";
  return fmt::format(
      "Zavlink уже запущен с папкой данных «{}»{}, но не отвечает.\n\n"
      "{} или завершите процесс, затем запустите Zavlink снова.",
      dir.string(), holder, quit);
}

namespace {

void write_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int report_text_mode_error(const Error& error) {
  write_stderr("\nОшибка: " + error.full() + "\n");
  return 1;
}

Error missing(const char* what) { return Error(std::string(what) + " в этой сборке нет"); }

// The data folder, made when missing, and its lock for this run. Failures to
// make it are ignored here: they show when nothing can be written.
platform::DataLock hold_data_folder(const std::filesystem::path& dir) {
  (void)core::create_data_dir(dir);
  return platform::lock_data_folder(dir);
}

// A window start whose data folder another copy holds: that copy shows its
// window and this start ends, having written nothing there (its log neither).
int hand_over(const platform::DataLock& lock, const std::filesystem::path& dir, const LaunchOptions& o) {
  // A start at login finds the program running already: nothing to show.
  if (o.tray) return 0;
  if (mac_tray::activate_running_instance()) return 0;
  macos::show_error(already_running_text(lock, dir, false, desktop_has_tray()));
  return 1;
}

// The previous start of this bundle's new version died before its run was
// up: the kept version is back in the bundle and starts in this process's
// place, holding the folder on. Said at the end of the log of the start that
// died, which the kept version's start then keeps as the previous log.
void start_kept_version(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& dir) {
  const std::string line = log::format_line(std::chrono::system_clock::now(), log::Level::Warn, update::k_kept_previous,
                                            {log::kv("program", program.string())}, false);
  const int log_fd =
      ::open((dir / "zavlink.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (log_fd >= 0) {
    (void)!::write(log_fd, line.data(), line.size());
    ::close(log_fd);
  }
  write_stderr(std::string(update::k_kept_previous) + "\n");
  const int lock = platform::held_data_lock();
  if (lock >= 0) (void)::fcntl(lock, F_SETFD, 0);
  std::vector<char*> argv;
  const std::string path = program.string();
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  // Not started: this version goes on, as it would have without the mark.
  const int err = errno;
  if (lock >= 0) (void)::fcntl(lock, F_SETFD, FD_CLOEXEC);
  write_stderr(fmt::format("прежняя версия не запустилась: {}\n", core::system_text(err)));
}

// Why the kept version is back when no watcher saw the new one end.
constexpr const char* k_first_run_ended = "её первый запуск оборвался";

int run_window(const LaunchOptions& o, const EntryPoints& entries, const std::vector<std::string>& args) {
  // An update's start of this version: the running one waits for this word
  // before it gives up its place.
  if (o.started_fd) update::report_started(*o.started_fd);
  if (o.wait_pid) platform::wait_for_pid(*o.wait_pid);
  if (!o.tray && macos::offer_install_from_dmg()) return 0;

  const std::filesystem::path dir = macos::data_dir();
  const platform::DataLock lock = hold_data_folder(dir);
  if (lock.state == platform::DataLock::State::Taken) return hand_over(lock, dir, o);
  std::string fall_back_failure;
  if (auto bundle = macos::app_bundle_path(); bundle && !o.started_fd) {
    if (auto kept = update::fall_back_after_failed_start(*bundle, k_first_run_ended, &fall_back_failure)) {
      start_kept_version(*kept, args, dir);
    }
  }
  std::error_code ec;
  std::filesystem::rename(dir / "zavlink.log", dir / "zavlink.log.1", ec);
  init_logging(dir / "zavlink.log");
  report_previous_crash(dir);
  if (!fall_back_failure.empty()) {
    ZLOG_WARN(k_log_target, "новая версия не запустилась в прошлый раз", log::kv("error", fall_back_failure));
  }
  if (lock.state == platform::DataLock::State::Unlockable) {
    ZLOG_WARN(k_log_target, "папка данных не заблокирована: второй Zavlink её не заметит",
              log::kv("error", lock.problem));
  }
  // Said here, in Russian: Qt would end the process with its own words.
  if (auto problem = display_problem()) {
    ZLOG_ERROR(k_log_target, "окно не запустилось", log::kv("error", *problem));
    write_stderr(*problem + "\n");
    return 1;
  }

  Result<void> result = entries.gui ? entries.gui(o) : fail(missing("окна"));
  if (result) return 0;
  ZLOG_ERROR(k_log_target, "окно не запустилось", log::kv("error", result.error().full()));
  macos::show_error("Zavlink не запустился:\n" + result.error().full());
  return 1;
}

}  // namespace

int run(const std::vector<std::string>& args, const EntryPoints& entries) {
  // The running version's watcher over its new one: no options, no log.
  if (!args.empty() && args.front() == update::k_watch_option) return update::run_watch(args);
  (void)platform::raise_open_file_limit();
  // The one reading of the test switches; everything after gets this value.
  const core::TestHooks& hooks = core::TestHooks::process();
  std::string notes;
  auto parsed = parse_args(args, &notes);
  if (!notes.empty()) write_stderr(notes);
  if (!parsed) {
    macos::show_error(usage_message(parsed.error()));
    return 2;
  }
  parsed->hooks = hooks;
  const LaunchOptions& o = *parsed;
  const Path path = choose_path(o);
  if (path == Path::PrintId) {
    if (entries.print_id) return entries.print_id(hooks);
    std::printf("ERR %s\n", missing("режима печати ID").full().c_str());
    return 1;
  }

  switch (path) {
    case Path::Uninstall:
      macos::print_uninstall();
      return 0;
    case Path::Cleanup:
      platform::cleanup_old_install(*o.cleanup);
      return 0;
    case Path::Bench:
      init_logging(std::nullopt);
      return report_text_mode_error(Error("замеры захвата и аппаратных кодеров — только на Windows"));
    case Path::Selftest:
    case Path::Console: {
      init_logging(std::nullopt);
      Result<void> result;
      if (path == Path::Selftest) {
        // Its keys and files live in a folder of its own, never in the data folder.
        result = entries.selftest ? entries.selftest(hooks) : fail(missing("самопроверки"));
      } else {
        const std::filesystem::path dir = macos::data_dir();
        const platform::DataLock lock = hold_data_folder(dir);
        if (lock.state == platform::DataLock::State::Taken) {
          return report_text_mode_error(Error(already_running_text(lock, dir, true)));
        }
        result = entries.console ? entries.console(o) : fail(missing("консоли"));
      }
      return result ? 0 : report_text_mode_error(result.error());
    }
    default:
      return run_window(o, entries, args);
  }
}

}  // namespace zavc::main
