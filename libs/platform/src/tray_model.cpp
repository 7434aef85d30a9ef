// The Qt-free half of the tray: the published entries, the callbacks and the menu's model.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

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

std::string activation_socket_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime != nullptr && runtime[0] == '/' ? std::string(runtime) : macos::data_dir().string();
  return dir + "/zavlink-activate";
}

bool activate_running_instance() {
  std::string path = activation_socket_path();
  sockaddr_un addr{};
  if (path.size() >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
  static constexpr char k_open[] = "open\n";
  ok = ok && send(fd, k_open, sizeof(k_open) - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(k_open) - 1);
  close(fd);
  return ok;
}

}  // namespace zavc::mac_tray
