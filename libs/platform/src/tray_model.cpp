// The Qt-free half of the tray: the published entries, the callbacks and the menu's model.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "zavc/platform/desktop.hpp"
#include "tray_internal.hpp"
#include "zavc/platform/tray.hpp"

namespace zavc::mac_tray {
namespace {

std::mutex g_entries_mutex;
std::vector<TrayMenuEntry> g_entries;

std::mutex g_callbacks_mutex;
std::shared_ptr<const TrayMenuCallbacks> g_callbacks;

std::mutex g_handler_mutex;
std::shared_ptr<const std::function<void(const std::string&)>> g_handler;

}  // namespace

bool set_callbacks(TrayMenuCallbacks callbacks) {
  std::lock_guard lock(g_callbacks_mutex);
  if (g_callbacks) return false;
  g_callbacks = std::make_shared<const TrayMenuCallbacks>(std::move(callbacks));
  return true;
}

bool callbacks_set() {
  std::lock_guard lock(g_callbacks_mutex);
  return g_callbacks != nullptr;
}

void set_menu_entries(std::vector<TrayMenuEntry> entries) {
  std::vector<TrayMenuEntry> old;
  std::lock_guard lock(g_entries_mutex);
  old.swap(g_entries);
  g_entries = std::move(entries);
}

std::vector<TrayMenuEntry> menu_entries() {
  std::lock_guard lock(g_entries_mutex);
  return g_entries;
}

std::vector<MenuItem> menu_model(const std::vector<TrayMenuEntry>& entries) {
  std::vector<MenuItem> out;
  std::size_t heading = 0;
  for (const auto& e : entries) {
    if (e.id != 0) {
      out.push_back({MenuItem::Kind::Action, e.label, "i" + std::to_string(e.id), true});
    } else if (!e.label.empty()) {
      out.push_back({MenuItem::Kind::Heading, e.label, "heading-" + std::to_string(heading++), false});
    } else {
      out.push_back({MenuItem::Kind::Separator, "", "", false});
    }
  }
  if (!entries.empty()) out.push_back({MenuItem::Kind::Separator, "", "", false});
  out.push_back({MenuItem::Kind::Action, "Открыть Zavlink", "open", true});
  out.push_back({MenuItem::Kind::Separator, "", "", false});
  out.push_back({MenuItem::Kind::Action, "Выйти из Zavlink", "quit", true});
  return out;
}

void set_menu_event_handler(std::function<void(const std::string& id)> handler) {
  std::lock_guard lock(g_handler_mutex);
  g_handler = std::make_shared<const std::function<void(const std::string&)>>(std::move(handler));
}

// Used by the Qt half.
void deliver_menu_event(const std::string& id) {
  std::shared_ptr<const std::function<void(const std::string&)>> h;
  {
    std::lock_guard lock(g_handler_mutex);
    h = g_handler;
  }
  if (h && *h) (*h)(id);
}

bool on_dock_reopen() {
  std::shared_ptr<const TrayMenuCallbacks> cb;
  {
    std::lock_guard lock(g_callbacks_mutex);
    cb = g_callbacks;
  }
  if (cb && cb->open) cb->open();
  return false;
}

namespace {

// FNV-1a: a short, stable name for a folder's path, the same in every build.
std::uint64_t path_hash(const std::string& text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

int connect_to(const std::string& path) {
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  // Only a copy of this user answers for this user's folder: anyone else's
  // "ok" would end this start with nothing shown.
  ucred peer{};
  socklen_t len = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

// A folder of this user's alone: nobody else can put a socket there.
bool own_private_folder(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// "open" sent, then the answer read until the deadline: true for "ok".
bool ask_open(int fd, std::chrono::steady_clock::time_point deadline) {
  static constexpr char k_open[] = "open\n";
  if (send(fd, k_open, sizeof(k_open) - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(k_open) - 1)) return false;
  std::string answer;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buf[16];
    const ssize_t got = recv(fd, buf, sizeof buf, 0);
    if (got <= 0) return false;
    answer.append(buf, static_cast<std::size_t>(got));
    if (answer.find('\n') != std::string::npos) return answer.starts_with("ok");
  }
}

}  // namespace

std::string activation_socket_path() {
  std::error_code ec;
  const std::filesystem::path data = macos::data_dir();
  auto canonical = std::filesystem::weakly_canonical(data, ec);
  if (ec) canonical = data;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string path;
  if (runtime != nullptr && runtime[0] == '/' && own_private_folder(runtime)) {
    char name[32];
    std::snprintf(name, sizeof name, "/zavlink-%016llx",
                  static_cast<unsigned long long>(path_hash(canonical.string())));
    path = std::string(runtime) + name;
  } else {
    path = (canonical / "activate.sock").string();
  }
  return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

bool activate_running_instance(std::chrono::milliseconds limit) {
  const std::string path = activation_socket_path();
  if (path.empty()) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The holder may still be starting: nobody listens yet, or the listener
    // of its previous run is left over.
    if (const int fd = connect_to(path); fd >= 0) {
      const bool answered = ask_open(fd, deadline);
      close(fd);
      if (answered) return true;
    }
    if (std::chrono::steady_clock::now() + std::chrono::milliseconds(100) >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace zavc::mac_tray
