/*
 * Formats an audit event as one line of text and appends it to a log file through POSIX calls.
 * Both audit and the callable from audit_hook stamp the current time and end in audit_to, which
 * writes the program log first and the file second, so an event shows in the former even when the
 * file cannot be opened. Nothing is kept between calls.
 */
#include "zavc/account/admin.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/log.hpp"

namespace zavc::account::admin {
namespace {

// The backslash is escaped too, so that the result stays unambiguous: a real line feed becomes \n,
// while a typed backslash and "n" become \\n.
std::string escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '|':
        out += "\\|";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::uint64_t unix_now() {
  auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

}  // namespace

std::string audit_line(std::uint64_t unix_secs, std::string_view peer, const sign::Key32& key, std::string_view what) {
  std::string prefix = hex::encode(std::span<const std::uint8_t>(key).first(8));
  return fmt::format("{} | {} | ключ {} | {}\n", unix_secs, escaped(peer), prefix, escaped(what));
}

void audit_to(const std::filesystem::path& dir, std::uint64_t unix_secs, std::string_view peer, const sign::Key32& key,
              std::string_view what) {
  std::string line = audit_line(unix_secs, peer, key, what);
  ZLOG_INFO("zavlink_poc::admin", "режим администратора: журнал аудита", log::kv("peer", peer), log::kv("what", what));
  std::filesystem::path path = dir / k_audit_file;
  // O_APPEND puts each write at the current end of the file, and O_NOFOLLOW makes the open fail
  // when the log's name is a symbolic link.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string_view rest = line;
  // write may take part of the line, so the loop goes on with the rest.
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

void audit(std::string_view peer, const sign::Key32& key, std::string_view what) {
  auto dir = core::data_dir();
  if (!dir) {
    ZLOG_INFO("zavlink_poc::admin", "режим администратора: журнал аудита", log::kv("peer", peer),
              log::kv("what", what));
    return;
  }
  audit_to(*dir, unix_now(), peer, key, what);
}

AuditHook audit_hook(std::function<std::filesystem::path()> data_dir) {
  return [data_dir = std::move(data_dir)](std::string_view peer, const sign::Key32& key, std::string_view what) {
    audit_to(data_dir(), unix_now(), peer, key, what);
  };
}

}  // namespace zavc::account::admin
