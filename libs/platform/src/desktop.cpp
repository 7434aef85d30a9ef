#include "zavc/platform/desktop.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/platform/process.hpp"

namespace zavc::macos {
namespace fs = std::filesystem;
namespace {

constexpr const char* k_log = "zavlink_poc::platform::macos";

using platform::env_text;

std::mutex g_dialogs_mutex;
std::shared_ptr<Dialogs> g_dialogs;

std::optional<std::vector<fs::path>> pick(PickKind kind, const std::string& title) {
  auto d = dialogs();
  if (!d) return std::nullopt;
  return d->pick(kind, title);
}

}  // namespace

fs::path data_dir() {
  if (auto xdg = env_text("XDG_DATA_HOME"); xdg && xdg->front() == '/') return fs::path(*xdg) / "Zavlink";
  return home_dir() / ".local" / "share" / "Zavlink";
}

fs::path downloads_base(const fs::path& home, std::string_view user_dirs) {
  // Lines like XDG_DOWNLOAD_DIR="$HOME/Downloads"; a value of $HOME alone
  // means the folder is switched off.
  std::optional<fs::path> found;
  std::size_t pos = 0;
  while (pos < user_dirs.size()) {
    std::size_t end = user_dirs.find('\n', pos);
    if (end == std::string_view::npos) end = user_dirs.size();
    std::string_view line = text::trim_ascii(user_dirs.substr(pos, end - pos));
    pos = end + 1;
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!line.starts_with(key)) continue;
    std::string_view v = line.substr(key.size());
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') continue;
    v = v.substr(1, v.size() - 2);
    if (v.find('"') != std::string_view::npos || v.find('\\') != std::string_view::npos) continue;
    if (v.starts_with("$HOME")) {
      std::string_view rest = v.substr(5);
      if (rest.empty() || rest == "/") {
        found.reset();
        continue;
      }
      if (rest.front() != '/') continue;
      found = home / fs::path(rest.substr(1));
    } else if (v.starts_with("/")) {
      found = fs::path(v);
    }
  }
  if (found && found->lexically_normal() != home.lexically_normal()) return *found;
  return home / "Downloads";
}

fs::path downloads_dir() {
  fs::path home = home_dir();
  fs::path config = home / ".config";
  if (auto xdg = env_text("XDG_CONFIG_HOME"); xdg && xdg->front() == '/') config = *xdg;
  auto text = core::read_file(config / "user-dirs.dirs", 64 * 1024);
  return downloads_base(home, text ? std::string_view(*text) : std::string_view()) / "Zavlink";
}

std::string folder_label(const fs::path& dir) {
  const fs::path rel = dir.lexically_normal().lexically_relative(home_dir().lexically_normal());
  if (rel.empty() || rel == "." || *rel.begin() == "..") return dir.string();
  return rel.string();
}

void set_dialogs(std::shared_ptr<Dialogs> d) {
  std::lock_guard lock(g_dialogs_mutex);
  g_dialogs = std::move(d);
}

std::shared_ptr<Dialogs> dialogs() {
  std::lock_guard lock(g_dialogs_mutex);
  return g_dialogs;
}

std::optional<std::vector<fs::path>> pick_files() { return pick(PickKind::Files, "Отправить файлы"); }
std::optional<std::vector<fs::path>> pick_folders() { return pick(PickKind::Folders, "Отправить папки"); }
std::optional<std::vector<fs::path>> pick_photo() { return pick(PickKind::Photo, "Аватарка"); }

void open_path(const fs::path& path) {
  std::error_code ec;
  // Absolute, so the opener never reads the path as an option.
  fs::path abs = fs::absolute(path, ec);
  if (ec) return;
  if (auto r = platform::spawn_detached({"/usr/bin/xdg-open", abs.string()}); !r) {
    ZLOG_DEBUG(k_log, "не открыть путь", log::kv("error", r.error().full()));
  }
}

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> notify_argv(std::string_view title, std::string_view text) {
  // "--" ends the options: a title that starts with "-" stays a title. The
  // body is read as markup by notification servers, so it is escaped.
  return {"/usr/bin/notify-send", "--app-name=Zavlink", "--", std::string(title), escape_markup(text)};
}

void notify(const std::string& title, const std::string& text) {
  if (auto r = platform::spawn_detached(notify_argv(title, text)); !r) {
    ZLOG_DEBUG(k_log, "уведомление не показано", log::kv("error", r.error().full()));
  }
}

void show_error_to(int fd, const std::string& message, Dialogs* d) {
  std::string line = message + "\n";
  for (std::size_t off = 0; off < line.size();) {
    ssize_t n = ::write(fd, line.data() + off, line.size() - off);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  if (isatty(fd) != 0) return;
  if (std::getenv("CI") != nullptr) return;
  if (d != nullptr) d->error_box("Zavlink", message);
}

void show_error(const std::string& message) { show_error_to(2, message, dialogs().get()); }

}  // namespace zavc::macos
