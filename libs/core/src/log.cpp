#include "zavc/core/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "zavc/core/log_setup.hpp"
#include "zavc/core/system_text.hpp"
#include "zavc/core/text.hpp"

namespace zavc::log {
namespace {

// A sink that appends to a test's string.
class StringSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit StringSink(std::string* out) : out_(out) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override { out_->append(msg.payload.data(), msg.payload.size()); }
  void flush_() override {}

 private:
  std::string* out_;
};

// The log file, one write(2) per line. A line that cannot be written (a
// full disk, a file made read-only, the folder mounted anew under the open
// file) is dropped whole, the part a filling disk took cut off again, and
// the file is opened again by its path, at most once a second: the log
// resumes in whatever file the path names once writing works, or in the
// open file once it takes writes again, saying first that lines are
// missing. Standard error hears of the trouble once per run of failures,
// not at every line.
class FileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  FileSink(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~FileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string_view line(msg.payload.data(), msg.payload.size());
    // After a run of failures the file says first that lines are missing,
    // and a later failure is told on standard error again.
    if (fd_ >= 0 &&
        write_whole(fd_, failing_ ? note("журнал снова записывается: строки до этой не все записаны") : "", line)) {
      failing_ = false;
      return;
    }
    const int err = errno;
    const auto now = std::chrono::steady_clock::now();
    if (!tried_ || now - tried_at_ >= std::chrono::seconds(1)) {
      tried_ = true;
      tried_at_ = now;
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) {
        if (write_whole(fd, note("журнал открыт заново: строки до этой не все записаны"), line)) {
          if (fd_ >= 0) ::close(fd_);
          fd_ = fd;
          failing_ = false;
          return;
        }
        ::close(fd);
      }
    }
    if (!std::exchange(failing_, true)) {
      std::fprintf(stderr, "журнал %s не записывается (%s) — пробую открыть его заново\n", path_.c_str(),
                   core::system_text(err).c_str());
    }
  }
  void flush_() override {}

 private:
  static std::string note(std::string_view text) {
    return format_line(std::chrono::system_clock::now(), Level::Warn, text, {}, false);
  }
  // The note (if any) and the line in one write, whole or not at all: a
  // write the disk took only part of is cut off the file's end again, so no
  // line is left torn (nor a note without the line it tells of).
  static bool write_whole(int fd, std::string_view note, std::string_view line) {
    std::string joined;
    std::string_view bytes = line;
    if (!note.empty()) {
      joined.reserve(note.size() + line.size());
      joined.append(note).append(line);
      bytes = joined;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = n == 0 ? ENOSPC : errno;
        // Only this sink writes the file, under its lock: its end less what
        // went out of this line is where the line began.
        const off_t end = done > 0 ? ::lseek(fd, 0, SEEK_END) : -1;
        if (end >= static_cast<off_t>(done)) (void)::ftruncate(fd, end - static_cast<off_t>(done));
        errno = err;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::filesystem::path path_;
  int fd_;
  bool failing_ = false;
  bool tried_ = false;
  std::chrono::steady_clock::time_point tried_at_;
};

struct Pipeline {
  Filter filter;
  bool colour = false;
  std::shared_ptr<spdlog::logger> logger;
};

std::atomic<Pipeline*> g_pipeline{nullptr};
std::atomic<int> g_max_level{static_cast<int>(Level::Off)};
std::atomic<unsigned> g_generation{1};
std::mutex g_install_mutex;

std::string_view level_text(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return " WARN";
    case Level::Info:
      return " INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
    case Level::Off:
      break;
  }
  return "     ";
}

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error:
      return "\x1b[31m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Trace:
      return "\x1b[35m";
    case Level::Off:
      break;
  }
  return "";
}

std::optional<Level> parse_level(std::string_view s) {
  std::string l = text::ascii_lower(text::trim_ascii(s));
  if (l == "off") return Level::Off;
  if (l == "error") return Level::Error;
  if (l == "warn") return Level::Warn;
  if (l == "info") return Level::Info;
  if (l == "debug") return Level::Debug;
  if (l == "trace") return Level::Trace;
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// "zavc_net" matches "zavc_net" and "zavc_net::client", not "zavc_netx".
bool target_matches(std::string_view directive, std::string_view target) {
  if (!target.starts_with(directive)) return false;
  if (target.size() == directive.size()) return true;
  return target.substr(directive.size()).starts_with("::");
}

// Replaced pipelines are kept, not freed: other threads may still be inside emit().
std::vector<std::unique_ptr<Pipeline>>& retired() {
  static std::vector<std::unique_ptr<Pipeline>> v;
  return v;
}

void install_pipeline(std::unique_ptr<Pipeline> p) {
  std::lock_guard lock(g_install_mutex);
  g_max_level.store(static_cast<int>(p->filter.max_level()));
  g_pipeline.store(p.get());
  retired().push_back(std::move(p));
  g_generation.fetch_add(1);
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  bool any = false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    std::string_view part = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    part = text::trim_ascii(part);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      auto level = parse_level(part);
      if (!level) return std::nullopt;
      f.bare_ = *level;
      f.has_bare_ = true;
    } else {
      std::string_view target = text::trim_ascii(part.substr(0, eq));
      auto level = parse_level(part.substr(eq + 1));
      if (!level || !valid_target(target)) return std::nullopt;
      f.targets_.push_back(Directive{std::string(target), *level});
    }
    any = true;
  }
  if (!any) return std::nullopt;
  return f;
}

Filter Filter::default_filter() {
  std::string text = "warn,zavlink_poc=info,zavc_net=info,zavc_audio=info";
  for (auto t : {k_target_endpoint, k_target_quic, k_target_dht}) text += fmt::format(",{}=error", t);
  return *parse(text);
}

Level Filter::level_for(std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : targets_) {
    if (target_matches(d.target, target) && (best == nullptr || d.target.size() >= best->target.size())) best = &d;
  }
  if (best != nullptr) return best->level;
  return has_bare_ ? bare_ : Level::Error;
}

Level Filter::max_level() const {
  Level m = has_bare_ ? bare_ : Level::Error;
  for (const auto& d : targets_) m = std::max(m, d.level);
  return m;
}

bool Site::enabled(Level level) const {
  int max = g_max_level.load(std::memory_order_relaxed);
  if (static_cast<int>(level) > max) return false;
  unsigned gen = g_generation.load(std::memory_order_acquire);
  if (generation_.load(std::memory_order_acquire) != gen) {
    Pipeline* p = g_pipeline.load(std::memory_order_acquire);
    int l = p ? static_cast<int>(p->filter.level_for(target_)) : 0;
    cached_.store(l, std::memory_order_relaxed);
    generation_.store(gen, std::memory_order_release);
  }
  return static_cast<int>(level) <= cached_.load(std::memory_order_relaxed);
}

bool enabled(Level level, std::string_view target) {
  if (static_cast<int>(level) > g_max_level.load(std::memory_order_relaxed)) return false;
  Pipeline* p = g_pipeline.load(std::memory_order_acquire);
  return p != nullptr && level <= p->filter.level_for(target);
}

std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view message,
                        std::initializer_list<Field> fields, bool colour) {
  std::string line;
  line.reserve(64 + message.size());
  auto since = when.time_since_epoch();
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since - secs).count();
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  std::string stamp;
  if (gmtime_r(&t, &tm) != nullptr && tm.tm_year + 1900 >= 0 && tm.tm_year + 1900 <= 9999) {
    stamp = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
  } else {
    stamp = "<unknown time>";
  }
  if (colour) {
    line += "\x1b[2m";
    line += stamp;
    line += "\x1b[0m ";
    line += level_colour(level);
    line += level_text(level);
    line += "\x1b[0m ";
  } else {
    line += stamp;
    line += ' ';
    line += level_text(level);
    line += ' ';
  }
  line += message;
  for (const auto& f : fields) {
    line += ' ';
    if (colour) line += "\x1b[3m";
    line += f.name;
    if (colour) line += "\x1b[0m";
    line += '=';
    line += f.value;
  }
  line += '\n';
  return line;
}

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  Pipeline* p = g_pipeline.load(std::memory_order_acquire);
  if (p == nullptr || level == Level::Off || level > p->filter.level_for(target)) return;
  std::string line = format_line(std::chrono::system_clock::now(), level, message, fields, p->colour);
  p->logger->log(spdlog::level::info, std::string_view(line));
}

Filter filter_from_env() {
  const char* v = std::getenv(k_filter_env);
  if (v != nullptr && text::is_valid_utf8(v)) {
    if (auto f = Filter::parse(v)) return *f;
  }
  return Filter::default_filter();
}

static std::shared_ptr<spdlog::logger> make_logger(spdlog::sink_ptr sink) {
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::utc, ""));
  auto logger = std::make_shared<spdlog::logger>("zavc", std::move(sink));
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  return logger;
}

void install(std::optional<std::filesystem::path> file, Filter filter) {
  {
    std::lock_guard lock(g_install_mutex);
    if (g_pipeline.load() != nullptr) {
      std::fputs("failed to set global default subscriber\n", stderr);
      std::abort();
    }
  }
  auto p = std::make_unique<Pipeline>();
  p->filter = std::move(filter);
  spdlog::sink_ptr sink;
  if (file) {
    const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) sink = std::make_shared<FileSink>(*file, fd);
  }
  if (!sink) {
    sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    // Colour codes only where a person reads them: a file or a pipe keeps plain text.
    p->colour = ::isatty(STDERR_FILENO) == 1;
  }
  p->logger = make_logger(std::move(sink));
  install_pipeline(std::move(p));
}

void install_for_tests(Filter filter, bool colour, std::string* out) {
  auto p = std::make_unique<Pipeline>();
  p->filter = std::move(filter);
  p->colour = colour;
  p->logger = make_logger(std::make_shared<StringSink>(out));
  install_pipeline(std::move(p));
}

void uninstall_for_tests() {
  std::lock_guard lock(g_install_mutex);
  g_pipeline.store(nullptr);
  g_max_level.store(0);
  g_generation.fetch_add(1);
}

}  // namespace zavc::log
