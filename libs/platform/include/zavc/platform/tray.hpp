// The program's icon in the panel's notification area (QSystemTrayIcon) with
// the menu of running sessions, and the "Dock click": a second start of the
// program asks the running one to show its main window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace zavc::mac_tray {

struct TrayMenuEntry {
  std::string label;
  std::uint32_t id = 0;  // 0: no action (a heading, or a separator when label is empty)
  bool operator==(const TrayMenuEntry&) const = default;
};

// Set once by the application run before the event loop; each posts its work to the UI loop.
struct TrayMenuCallbacks {
  std::function<void()> open;
  std::function<void()> quit;
  std::function<void(std::uint32_t)> item;
};
// False (and the callbacks dropped) when they were set before.
bool set_callbacks(TrayMenuCallbacks callbacks);
bool callbacks_set();

// The published entry list, replaced whole by the menu controller.
void set_menu_entries(std::vector<TrayMenuEntry> entries);
std::vector<TrayMenuEntry> menu_entries();

// One item of the native menu, in order.
struct MenuItem {
  enum class Kind { Action, Heading, Separator };
  Kind kind = Kind::Separator;
  std::string text;
  std::string id;  // "i<id>", "open", "quit"; headings get ids no handler knows
  bool enabled = false;
  bool operator==(const MenuItem&) const = default;
};
std::vector<MenuItem> menu_model(const std::vector<TrayMenuEntry>& entries);

// Receives the id of every chosen menu item (main thread).
void set_menu_event_handler(std::function<void(const std::string& id)> handler);

// Main thread only (the functions below need the Qt library part).
// Installs the icon; without a tray yet, it watches for one and installs the
// icon when the tray comes. Once installed, further calls do nothing.
void install();
bool icon_installed();
// Told on the main thread each time the icon is installed (one listener).
void set_icon_listener(std::function<void()> listener);
QMenu* build_menu(const std::vector<TrayMenuEntry>& entries);
void menu_closure();
void remove_status_item();
// Shows the main window through the open callback when set; always false so
// nothing else reacts.
bool on_dock_reopen();
// How long a second start waits for the running copy's answer: it may
// still be starting, or busy on a loaded machine.
inline constexpr std::chrono::milliseconds k_activation_wait{10000};
// Asks the copy that holds this data folder to show its window: "open" on
// the activation socket, answered "ok" once it did; a listener of another
// user is not asked. Tries again while nobody listens yet; false when no
// answer came within `limit`.
bool activate_running_instance(std::chrono::milliseconds limit = k_activation_wait);
// The activation socket of this data folder: in $XDG_RUNTIME_DIR under a
// name made from the folder's path when that is the user's own folder that
// nobody else may enter, else in the data folder itself; empty when the
// path does not fit a socket's address.
std::string activation_socket_path();

}  // namespace zavc::mac_tray
