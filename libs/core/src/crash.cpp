/*
 * Records crashes as single lines in crash.txt and on stderr, and shows the latest ones in the log
 * at the next start. report_previous_crash runs first: it reads the file an earlier run left, then
 * installs the handlers that append to the same path. From then on panics, std::terminate and five
 * fatal signals are caught. The panic path formats with ordinary strings, while the signal path
 * works only from fixed buffers filled at installation. g_signal_reported is shared by the last
 * two routes so that one death gives one line.
 */
#include "zavc/core/crash.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "zavc/core/log.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/core/text.hpp"

namespace zavc::main {
namespace {

struct HookState {
  std::string version;
  std::string crash_path;
};

// Null until install_hook has run; panic_hook checks it, so a panic before that still reaches
// stderr and the log.
HookState* g_state = nullptr;
std::atomic<bool> g_signal_reported{false};
// Preformatted for the signal handler, which may not allocate.
char g_sig_prefix[256];
char g_sig_path[4096];

// Best effort: a crash in progress has nobody to report a failure to. The line goes out in one
// write with O_APPEND, so it lands after the earlier records. O_NOFOLLOW refuses a symlink in
// place of the file, and 0600 applies only when the file is created.
void append_crash_file(const std::string& path, std::string_view line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ssize_t r = ::write(fd, line.data(), line.size());
  (void)r;
  ::close(fd);
}

std::int64_t now_secs() {
  auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : s;
}

// Async-signal-safe decimal formatting.
size_t put_uint(char* out, unsigned long long v) {
  // A 64-bit value has at most 20 digits. They come out lowest first, so 120 is held as "021" and
  // reversed into out.
  char tmp[24];
  size_t n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

// Copies at most room bytes and adds no terminating NUL; the caller keeps the length.
size_t put_str(char* out, size_t room, const char* s) {
  size_t n = 0;
  while (s[n] != 0 && n < room) {
    out[n] = s[n];
    ++n;
  }
  return n;
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// Only the first signal writes a line. Restoring the default action and raising again lets the
// process die of the real signal, so its parent sees the true cause; the raised signal stays
// blocked until this handler returns.
extern "C" void on_fatal_signal(int sig) {
  if (!g_signal_reported.exchange(true)) {
    char line[1024];
    size_t n = 0;
    time_t t = ::time(nullptr);
    n += put_uint(line + n, t < 0 ? 0 : static_cast<unsigned long long>(t));
    // The number subtracted from each room shrinks from 64 to 2, keeping space for the pieces
    // still to come. A thread name has at most 15 bytes, which fits the 16 between 64 and 48.
    n += put_str(line + n, sizeof line - n - 64, g_sig_prefix);  // " Zavlink 0.30.0: падение в потоке «"
    char tname[16] = {0};
    if (pthread_getname_np(pthread_self(), tname, sizeof tname) != 0 || tname[0] == 0) std::strcpy(tname, "?");
    // On Linux the main thread's id equals the process id, and its name is by default that of the
    // program.
    if (getpid() == gettid()) std::strcpy(tname, "main");
    n += put_str(line + n, sizeof line - n - 48, tname);
    n += put_str(line + n, sizeof line - n - 32, "» (?): ");
    n += put_str(line + n, sizeof line - n - 2, signal_name(sig));
    line[n++] = '\n';
    int fd = ::open(g_sig_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ssize_t r = ::write(fd, line, n);
      (void)r;
      ::close(fd);
    }
    ssize_t r = ::write(2, line, n);
    (void)r;
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void on_terminate() {
  core::report_panic(std::current_exception());
  g_signal_reported.store(true);  // the abort that follows is already reported
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

// The buffers are filled before sigaction, because a signal may arrive as soon as the handler is
// set. The state is static since the hooks use it until the process ends.
void install_hook(const std::filesystem::path& crash_path) {
  static HookState state;
  state.version = ZAVC_VERSION;
  state.crash_path = crash_path.string();
  g_state = &state;
  std::string prefix = fmt::format(" Zavlink {}: падение в потоке «", state.version);
  std::snprintf(g_sig_prefix, sizeof g_sig_prefix, "%s", prefix.c_str());
  std::snprintf(g_sig_path, sizeof g_sig_path, "%s", state.crash_path.c_str());
  core::set_panic_hook(panic_hook);
  std::set_terminate(on_terminate);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
}

}  // namespace

void init_logging(std::optional<std::filesystem::path> file) { log::install(std::move(file), log::filter_from_env()); }

std::string crash_line(std::int64_t unix_secs, std::string_view version, const core::PanicInfo& info) {
  return fmt::format("{} Zavlink {}: падение в потоке «{}» ({}): {}\n", unix_secs < 0 ? 0 : unix_secs, version,
                     info.thread, info.at, info.what);
}

// Joins the last three lines with " | ": "a\nb\r\nc\nd\n" gives "b | c | d". The final newline
// adds no empty line, but empty lines in between count.
std::string crash_tail(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  std::string out;
  size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += " | ";
    out += lines[i];
  }
  return out;
}

void report_previous_crash(const std::filesystem::path& data_dir) {
  auto path = data_dir / "crash.txt";
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::stringstream ss;
    ss << in.rdbuf();
    std::string body = ss.str();
    if (!in.bad() && text::is_valid_utf8(body)) {
      std::string tail = crash_tail(body);
      if (!tail.empty())
        ZLOG_WARN(k_log_target, "прошлый запуск завершился падением (crash.txt)", log::kv("last", tail));
    }
  }
  install_hook(path);
}

// The file comes first and the logger last, so the record is already on disk if logging fails.
void panic_hook(const core::PanicInfo& info) {
  std::string line = crash_line(now_secs(), g_state ? g_state->version : ZAVC_VERSION, info);
  if (g_state != nullptr) append_crash_file(g_state->crash_path, line);
  ssize_t r = ::write(2, line.data(), line.size());
  (void)r;
  ZLOG_ERROR(k_log_target, "ПАДЕНИЕ", log::kv("thread", info.thread), log::kv("at", info.at),
             log::kv("what", info.what));
}

}  // namespace zavc::main
