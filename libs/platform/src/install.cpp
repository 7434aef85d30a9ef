#include "zavc/platform/install.hpp"

#include <unistd.h>

#include <cstdio>

#include "zavc/core/system_text.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/platform/process.hpp"

namespace zavc::macos {
namespace fs = std::filesystem;

bool offer_install_from_dmg() { return false; }

Result<void> copy_bundle(const fs::path& source, const fs::path& destination) {
  BundleOps ops;
  ops.rename = [](const fs::path& a, const fs::path& b, std::error_code& ec) { fs::rename(a, b, ec); };
  return copy_bundle(source, destination, ops);
}

Result<void> copy_bundle(const fs::path& source, const fs::path& destination, const BundleOps& ops) {
  fs::path parent = destination.parent_path();
  if (parent.empty() || destination.filename().empty()) return fail("нет папки у " + destination.string());
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fail(system_reason(ec));
  const std::string name = destination.filename().string();
  const std::string pid = std::to_string(getpid());
  fs::path temp = parent / ("." + name + ".new-" + pid);
  fs::path aside = parent / ("." + name + ".old-" + pid);
  fs::remove_all(temp, ec);

  fs::copy(source, temp, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove_all(temp, ignore);
    return fail(Error("копирование не удалось — нет прав на запись в эту папку?", system_reason(ec)));
  }

  bool had_old = fs::exists(fs::symlink_status(destination, ec));
  if (had_old) {
    fs::remove_all(aside, ec);
    ops.rename(destination, aside, ec);
    if (ec) {
      std::error_code ignore;
      fs::remove_all(temp, ignore);
      return fail("прежнюю версию в этой папке не заменить: " + core::system_text(ec));
    }
  }
  ops.rename(temp, destination, ec);
  if (ec) {
    std::error_code ignore;
    if (had_old) ops.rename(aside, destination, ignore);
    fs::remove_all(temp, ignore);
    return fail(system_reason(ec));
  }
  if (had_old) fs::remove_all(aside, ec);  // the new copy is in place; a leftover is only untidy
  return {};
}

std::optional<fs::path> volume_of(const fs::path& path) {
  auto it = path.begin();
  if (it == path.end() || *it != "/") return std::nullopt;
  if (++it == path.end() || *it != "Volumes") return std::nullopt;
  if (++it == path.end() || it->empty()) return std::nullopt;
  return fs::path("/Volumes") / *it;
}

std::string uninstall_text(const std::optional<fs::path>& bundle, const fs::path& executable, const fs::path& autostart,
                           const fs::path& data) {
  const std::string program =
      bundle ? "папку программы «" + bundle->string() + "»" : "файл программы «" + executable.string() + "»";
  return "Zavlink для Linux удаляется так: удалите " + program + " и файл автозапуска «" + autostart.string() +
         "», если он есть.\nДанные программы: " + data.string() + "\n";
}

std::string uninstall_text() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return uninstall_text(app_bundle_path(), exe, platform::launch_agent_plist(), data_dir());
}

void print_uninstall() {
  std::string t = uninstall_text();
  std::fwrite(t.data(), 1, t.size(), stdout);
  std::fflush(stdout);
}

}  // namespace zavc::macos
