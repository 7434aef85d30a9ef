#include "zavc/update/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "zavc/core/log.hpp"
#include "zavc/platform/instance.hpp"

namespace zavc::update {
namespace fs = std::filesystem;

namespace {

std::string system_text(int err) {
  char buf[256];
  return strerror_r(err, buf, sizeof buf);
}

// A name with the extension "app" after a non-empty stem.
bool is_app_name(const std::string& name) {
  auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "app") == 0;
}

Result<platform::ExitStatus> unzip(const fs::path& archive, const fs::path& into) {
  return platform::run_and_wait(
      {"/usr/bin/unzip", "-q", "-o", fs::absolute(archive).string(), "-d", fs::absolute(into).string()});
}

// The new copy inherits the data folder's lock: no other start can take
// the folder between this process's end and the new copy's start.
Result<void> relaunch(const fs::path& bundle, std::uint32_t pid) {
  return platform::spawn_detached({bundle_program(bundle).string(), "--wait-pid", std::to_string(pid)}, false,
                                  platform::held_data_lock());
}

int rename_path(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int exchange_paths(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// The new bundle: of the unpack folder's entries with an ".app" name the
// first in byte order, so the choice does not depend on the listing order;
// "Zavlink.app" when there is none.
Result<fs::path> choose_new_bundle(const fs::path& unpack) {
  std::vector<std::string> apps;
  std::error_code ec;
  fs::directory_iterator it(unpack, ec);
  if (ec) return fail(Error(fmt::format("не удалось прочитать папку {}", unpack.string()), Error(ec.message())));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // an entry that cannot be read is skipped
    std::string name = it->path().filename().string();
    if (is_app_name(name)) apps.push_back(std::move(name));
  }
  if (apps.empty()) return unpack / "Zavlink.app";
  return unpack / *std::min_element(apps.begin(), apps.end());
}

Error cannot_replace(const std::string& why, const fs::path& folder) {
  return Error(
      fmt::format("программу не заменить ({}) — проверьте права на папку {} и обновите снова", why, folder.string()));
}

}  // namespace

fs::path bundle_program(const fs::path& bundle) { return bundle / "Contents" / "MacOS" / "zavlink"; }

std::string failure_text(const Error& e) { return "Не удалось обновить: " + e.full(); }

Result<void> Installer::install(const fs::path& archive) {
  return install(archive, macos::app_bundle_path(), static_cast<std::uint32_t>(::getpid()));
}

Result<void> Installer::install(const fs::path& archive, const std::optional<fs::path>& bundle_opt, std::uint32_t pid) {
  if (!bundle_opt) return fail(k_not_from_bundle);
  const fs::path bundle = *bundle_opt;
  if (!bundle.has_parent_path() || bundle.parent_path() == bundle) return fail("нет папки программы");
  const fs::path folder = bundle.parent_path();
  const fs::path old_bundle = folder / k_old_bundle;
  // After a swap this process runs from the old bundle; another attempt
  // would delete it as a leftover and then move nothing into place.
  if (swapped_ || bundle == old_bundle) return fail("новая версия уже установлена — перезапустите Zavlink");

  const fs::path unpack = folder / k_unpack_folder;
  std::error_code ec;
  fs::remove_all(unpack, ec);
  ec.clear();
  fs::create_directories(unpack, ec);
  if (ec)
    return fail(fmt::format("нет прав на папку {} ({}) — разрешите запись в неё и обновите снова", folder.string(),
                            ec.message()));

  ZAVC_ASSIGN_OR_RETURN(platform::ExitStatus unpacked,
                        hooks_.unpack ? hooks_.unpack(archive, unpack) : unzip(archive, unpack));
  ZAVC_ASSIGN_OR_RETURN(fs::path new_bundle, choose_new_bundle(unpack));
  if (!unpacked.success()) return fail("архив обновления не распаковался");
  // A bundle that is a link would put the program wherever the link points,
  // outside the program folder.
  if (fs::is_symlink(fs::symlink_status(new_bundle, ec))) return fail("архив обновления не распаковался");
  if (!fs::is_directory(new_bundle / "Contents", ec)) return fail("архив обновления не распаковался");

  auto do_rename = [this](const fs::path& from, const fs::path& to) {
    return hooks_.rename ? hooks_.rename(from, to) : rename_path(from, to);
  };
  auto do_exchange = [this](const fs::path& a, const fs::path& b) {
    return hooks_.exchange ? hooks_.exchange(a, b) : exchange_paths(a, b);
  };
  fs::remove_all(old_bundle, ec);
  // The bundles trade places in one step where the file system allows it:
  // moving the running one aside first would leave nothing at the bundle's
  // path, the one the launcher starts, should the process die in between.
  if (int err = do_exchange(new_bundle, bundle); err == 0) {
    // The running version now sits in the unpack folder.
    if (int moved = do_rename(new_bundle, old_bundle); moved != 0) {
      if (do_exchange(new_bundle, bundle) != 0) {
        // Stuck half-way: the running version must not be deleted by a retry.
        swapped_ = true;
      }
      return fail(fmt::format("новая версия не записана ({})", system_text(moved)));
    }
  } else if (err == EINVAL || err == ENOSYS) {
    if (int aside = do_rename(bundle, old_bundle); aside != 0) return fail(cannot_replace(system_text(aside), folder));
    if (int placed = do_rename(new_bundle, bundle); placed != 0) {
      (void)do_rename(old_bundle, bundle);
      return fail(fmt::format("новая версия не записана ({})", system_text(placed)));
    }
  } else {
    return fail(cannot_replace(system_text(err), folder));
  }
  swapped_ = true;
  ZLOG_INFO("zavc_update", "новая версия на месте", log::kv("bundle", bundle.string()));

  fs::remove_all(unpack, ec);
  fs::remove(archive, ec);
  auto started = hooks_.relaunch ? hooks_.relaunch(bundle, pid) : relaunch(bundle, pid);
  if (started) return {};
  // A new version that cannot start would be what the next start runs: the
  // running one goes back in its place.
  auto put_back = [&] {
    if (int err = do_exchange(old_bundle, bundle); err == 0) {
      fs::remove_all(old_bundle, ec);
      return true;
    } else if (err != EINVAL && err != ENOSYS) {
      return false;
    }
    // The new bundle out of the way through the (now empty) unpack folder's name.
    if (do_rename(bundle, unpack) != 0) return false;
    if (do_rename(old_bundle, bundle) != 0) {
      (void)do_rename(unpack, bundle);
      return false;
    }
    fs::remove_all(unpack, ec);
    return true;
  };
  const bool restored = put_back();
  if (restored) swapped_ = false;
  ZLOG_WARN("zavc_update", "новая версия не запустилась", log::kv("error", started.error().full()),
            log::kv("restored", restored));
  return fail(Error(restored
                        ? "новая версия не запускается — оставлена прежняя"
                        : "новая версия не запускается, а прежнюю не вернуть — поставьте Zavlink снова через ./run.sh",
                    std::move(started).error()));
}

}  // namespace zavc::update
