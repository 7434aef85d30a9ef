// Stands in for the program in the relaunch test. "install ARCHIVE" holds
// the data folder $ZAVC_TEST_DATA, installs the archive over the bundle it
// runs from and stays until the relaunched copy has started; "--wait-pid
// PID --started-fd FD" is that copy: it takes the folder's lock at once,
// says it runs, waits for the old process, reports what it saw to
// $ZAVC_TEST_REPORT and says its run is up. "--update-watch …" is the
// watcher between the two, as in the program.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "zavc/core/fs.hpp"
#include "zavc/platform/instance.hpp"
#include "zavc/platform/process.hpp"
#include "zavc/update/install.hpp"

using namespace zavc;

int main(int argc, char** argv) {
  if (argc > 1 && argv[1] == update::k_watch_option)
    return update::run_watch(std::vector<std::string>(argv + 1, argv + argc));
  const char* report = std::getenv("ZAVC_TEST_REPORT");
  const char* data = std::getenv("ZAVC_TEST_DATA");
  if (report == nullptr || data == nullptr || argc < 3) return 2;
  const std::string started = std::string(report) + ".started";
  const std::string mode = argv[1];

  if (mode == "--wait-pid") {
    const auto pid = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const bool alive_at_start = ::kill(static_cast<pid_t>(pid), 0) == 0;
    const auto lock = platform::lock_data_folder(data);
    const int said = argc == 5 && argv[3] == update::k_started_fd_option ? std::atoi(argv[4]) : -1;
    if (said >= 0) update::report_started(said);
    (void)core::write_file_atomic(started, "1");
    platform::wait_for_pid(pid);
    const bool alive_after = ::kill(static_cast<pid_t>(pid), 0) == 0;
    auto bundle = macos::app_bundle_path();
    auto text = fmt::format("alive_at_start={}\nalive_after_wait={}\nbundle={}\nlock_at_start={}\n",
                            alive_at_start ? 1 : 0, alive_after ? 1 : 0, bundle ? bundle->string() : "",
                            lock.state == platform::DataLock::State::Held ? "held" : "not held");
    const bool written = core::write_file_atomic(report, text).has_value();
    if (said >= 0) update::report_up(said);
    return written ? 0 : 1;
  }

  if (mode == "install") {
    if (platform::lock_data_folder(data).state != platform::DataLock::State::Held) return 3;
    update::Installer installer;
    if (auto r = installer.install(argv[2], "0.31"); !r) {
      std::fprintf(stderr, "%s\n", update::failure_text(r.error()).c_str());
      return 1;
    }
    for (int i = 0; i < 3000 && !std::filesystem::exists(started); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
  }
  return 2;
}
