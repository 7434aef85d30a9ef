#include "zavc/platform/activation.hpp"

#include <QSocketNotifier>
#include <QTimer>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "zavc/core/log.hpp"

namespace zavc::platform {

namespace {

constexpr const char* k_log = "zavlink_poc::platform::mac_tray";

bool fill_address(const std::string& path, sockaddr_un& addr) {
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
  addr = {};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Somebody answers at the path: another copy's listener. A listener whose
// queue is full is there too, and is not waited for.
bool someone_listens(const sockaddr_un& addr) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
  ::close(fd);
  return answered;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid();
}

}  // namespace

// Its notifier and timer go with deleteLater: a connection is dropped from
// their own signals.
struct ActivationListener::Waiting {
  int fd = -1;
  std::string line;
  QSocketNotifier* notifier = nullptr;
  QTimer* deadline = nullptr;
};

Result<std::unique_ptr<ActivationListener>> ActivationListener::listen(const std::string& path,
                                                                       std::function<void()> on_open,
                                                                       ActivationLimits limits) {
  std::unique_ptr<ActivationListener> l(new ActivationListener(path, std::move(on_open), limits));
  ZAVC_TRY(l->open_socket());
  return l;
}

ActivationListener::ActivationListener(std::string path, std::function<void()> on_open, ActivationLimits limits)
    : path_(std::move(path)), on_open_(std::move(on_open)), limits_(limits) {
  pause_timer_ = new QTimer(this);
  pause_timer_->setSingleShot(true);
  connect(pause_timer_, &QTimer::timeout, this, [this] { resume(); });
}

ActivationListener::~ActivationListener() {
  while (!waiting_.empty()) drop(waiting_.begin());
  close_socket();
  // Ours still: a start after this run's end finds no stale file.
  struct stat st {};
  if (!path_.empty() && ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == dev_ &&
      st.st_ino == ino_) {
    ::unlink(path_.c_str());
  }
}

Result<void> ActivationListener::open_socket() {
  sockaddr_un addr{};
  if (!fill_address(path_, addr)) return fail("путь к папке данных слишком длинный для сокета");
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail(fmt::format("на месте сокета {} лежит другой файл", path_));
    if (someone_listens(addr)) return fail("уже запущен другой Zavlink");
    ::unlink(path_.c_str());
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(errno_error("сокет не создан", errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(errno_error(fmt::format("сокет {} не создан", path_), err));
  }
  // Its folder is the user's own; the file is too.
  (void)::chmod(path_.c_str(), 0600);
  if (::listen(fd, static_cast<int>(limits_.max_waiting)) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(path_.c_str());
    return fail(errno_error("сокет не слушает", err));
  }
  if (::lstat(path_.c_str(), &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
  fd_ = fd;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { accept_all(); });
  return {};
}

void ActivationListener::close_socket() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ActivationListener::accept_all() {
  for (;;) {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) {
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) break;
      if (err == EINTR || err == ECONNABORTED) continue;
      ++accept_failures_;
      if (!std::exchange(failing_, true))
        ZLOG_WARN(k_log, "Dock: соединение не принято, слушаю дальше", log::kv("error", std::strerror(err)));
      // Out of descriptors (or memory): the connection stays queued, and
      // the notifier would call at once again. The waiting ones go first.
      while (!waiting_.empty()) drop(waiting_.begin());
      notifier_->setEnabled(false);
      pause_timer_->start(limits_.pause);
      return;
    }
    failing_ = false;
    if (!same_user(c)) {
      ::close(c);
      continue;
    }
    if (waiting_.size() >= limits_.max_waiting) drop(waiting_.begin());
    auto it = waiting_.insert(waiting_.end(), Waiting{});
    it->fd = c;
    it->notifier = new QSocketNotifier(c, QSocketNotifier::Read, this);
    connect(it->notifier, &QSocketNotifier::activated, this, [this, it] { read_from(it); });
    it->deadline = new QTimer(this);
    it->deadline->setSingleShot(true);
    connect(it->deadline, &QTimer::timeout, this, [this, it] { drop(it); });
    it->deadline->start(limits_.deadline);
    // A second start writes its line as it connects: read before newer
    // connections could push this one out.
    read_from(it);
  }
}

void ActivationListener::resume() {
  // The file gone or replaced meanwhile: a second start would find nobody.
  struct stat st {};
  const bool ours = ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_;
  if (!ours || fd_ < 0) {
    close_socket();
    if (auto again = open_socket(); !again) {
      ZLOG_WARN(k_log, "Dock: сокет не открылся заново", log::kv("error", again.error().full()));
      pause_timer_->start(limits_.pause * 4);
    }
    return;
  }
  notifier_->setEnabled(true);
  accept_all();
}

void ActivationListener::read_from(std::list<Waiting>::iterator it) {
  char buf[64];
  for (;;) {
    const std::size_t room = limits_.max_line - it->line.size();
    const ssize_t n = ::recv(it->fd, buf, std::min(room, sizeof buf), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) break;  // closed, or broken
    it->line.append(buf, static_cast<std::size_t>(n));
    const auto end = it->line.find('\n');
    if (end != std::string::npos) {
      if (it->line.compare(0, end, "open") == 0) {
        if (on_open_) on_open_();
        static constexpr char k_ok[] = "ok\n";
        (void)::send(it->fd, k_ok, sizeof k_ok - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      break;
    }
    if (it->line.size() >= limits_.max_line) break;  // no line this long is ours
  }
  drop(it);
}

void ActivationListener::drop(std::list<Waiting>::iterator it) {
  it->notifier->setEnabled(false);
  it->notifier->deleteLater();
  it->deadline->stop();
  it->deadline->deleteLater();
  ::close(it->fd);
  waiting_.erase(it);
}

}  // namespace zavc::platform
