/*
 * Turns the argument list into LaunchOptions in one pass from left to right, stopping at the first
 * usage error. Options that take a value pull it from the same cursor the loop uses, so a value is
 * not read again as an option. The result is returned by value, except for --jpeg, which goes into
 * the process-wide flag, and the --dht note, which goes to the caller's string.
 */
#include "main/options.hpp"

#include <charconv>

#include "zavc/core/text.hpp"

namespace zavc::main {

// The flag is a function-local static, created on first use, so callers share one object and need
// not care about initialisation order between source files.
std::atomic<bool>& jpeg_only() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::optional<ConnectMode> parse_mode(std::string_view text) {
  const std::string word = text::to_lower(text::trim(text));
  struct Word {
    std::string_view text;
    ConnectMode mode;
  };
  // Entries must be in lower case: the input is lowered before the exact comparison, so an entry
  // with a capital letter could not match.
  static constexpr Word k_words[] = {
      {"auto", ConnectMode::Auto},    {"авто", ConnectMode::Auto},         {"lan", ConnectMode::Lan},
      {"лан", ConnectMode::Lan},      {"сеть", ConnectMode::Lan},          {"локальная", ConnectMode::Lan},
      {"ip", ConnectMode::DirectIp},  {"ип", ConnectMode::DirectIp},       {"айпи", ConnectMode::DirectIp},
      {"dht", ConnectMode::Fallback}, {"fallback", ConnectMode::Fallback}, {"запасной", ConnectMode::Fallback},
  };
  for (const auto& w : k_words) {
    if (w.text == word) return w.mode;
  }
  return std::nullopt;
}

const std::string& usage_text() {
  static const std::string text =
      "zavlink [--console] [--ip] [--no-lan] [--mode auto|lan|ip|dht] [--selftest] [--tray] [--jpeg]\n"
      "  --console  консоль вместо окна\n"
      "  --tray     запуститься в трее, без окна\n"
      "  --uninstall удалить установленную программу\n"
      "  --ip       принимать подключения по IP (порт 7844: UDP и TCP)\n"
      "  --no-lan   не искать и не объявлять себя в локальной сети\n"
      "  --mode     способ подключения по умолчанию\n"
      "  --jpeg     картинка в JPEG, без H.264 (для сравнения)\n"
      "  --selftest проверка через сервер на одном компьютере\n"
      "  --bench [файл] замеры захвата и кодеров H.264 (отчёт в zavc-bench.txt)";
  return text;
}

namespace {

// Decimal, an optional leading '+', digits only, no overflow.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  // Only one sign is dropped: "+42" reads as 42, "+" becomes empty and fails, and "++1" fails on
  // the second sign in the digit check.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  // The digits are already checked, so what can still fail here is the range: 4294967295 passes,
  // 4294967296 sets ec and gives nullopt.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

Error unknown(std::string_view arg) {
  // Shown to the user: an argument that is not UTF-8 is shown with
  // replacement characters.
  return Error("неизвестный параметр " + text::lossy_utf8(arg));
}

}  // namespace

Result<LaunchOptions> parse_args(const std::vector<std::string>& args, std::string* notes) {
  LaunchOptions o;
  std::size_t i = 0;
  // Takes the following argument and moves the shared index past it; at the end of the list it
  // gives nullopt and leaves the index alone.
  auto next = [&]() -> std::optional<std::string> {
    if (i < args.size()) return args[i++];
    return std::nullopt;
  };
  while (i < args.size()) {
    const std::string& arg = args[i++];
    if (!text::is_valid_utf8(arg)) return fail(unknown(arg));
    if (arg == "--console") {
      o.console = true;
    } else if (arg == "--tray") {
      o.tray = true;
    } else if (arg == "--uninstall") {
      o.uninstall = true;
    } else if (arg == "--ip") {
      o.ip = true;
      // Recorded beside the value, so that a choice made on the command line can be told from the
      // default.
      o.ip_given = true;
    } else if (arg == "--no-lan") {
      o.lan = false;
      o.lan_given = true;
    } else if (arg == "--mode") {
      auto word = next();
      // A missing word becomes the empty string, which matches no entry, so a trailing --mode
      // fails like an unknown word. When --mode is repeated, the last one wins.
      auto mode = parse_mode(word.value_or(""));
      if (!mode) return fail(Error("--mode: auto, lan, ip или dht"));
      o.mode = *mode;
      o.mode_given = true;
    } else if (arg == "--jpeg") {
      // Takes effect at once and outlives this call, even when a later argument makes the parse
      // fail.
      jpeg_only().store(true);
    } else if (arg == "--selftest") {
      o.selftest = true;
    } else if (arg == "--print-id") {
      o.print_id = true;
    } else if (arg == "--wait-pid") {
      auto value = next();
      // A missing or unreadable number is not a usage error: wait_pid is left empty and run_window
      // skips the wait.
      o.wait_pid = value ? parse_u32(*value) : std::nullopt;
    } else if (arg == "--started-fd") {
      auto value = next();
      auto fd = value ? parse_u32(*value) : std::nullopt;
      // The upper bound keeps the cast to int in range; a larger number counts as none given.
      o.started_fd = fd && *fd <= 1'000'000 ? std::optional<int>(static_cast<int>(*fd)) : std::nullopt;
    } else if (arg == "--cleanup") {
      o.cleanup = next();
    } else if (arg == "--bench") {
      auto value = next();
      if (value && !value->starts_with("--")) {
        o.bench = *value;
      } else {
        o.bench = std::string(k_default_bench_file);
      }
    } else if (arg == "--dht") {
      if (notes) {
        notes->append(k_dht_note);
        notes->push_back('\n');
      }
    } else if (arg == "--no-dht") {
      // accepted and ignored
    } else if (arg == "-h" || arg == "/?" || arg == "--help") {
      // Help travels as an error so that it takes the same way out as a mistake: run shows this
      // text above the usage and returns 2.
      return fail(Error("Параметры запуска"));
    } else if (arg.size() >= 5 && arg.starts_with("-psn_")) {
      // the launcher's process serial number
    } else {
      return fail(unknown(arg));
    }
  }
  return o;
}

std::string usage_message(const Error& error) { return error.full() + "\n\n" + usage_text(); }

}  // namespace zavc::main
