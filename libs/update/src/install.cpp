#include "zavc/update/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/system_text.hpp"
#include "zavc/platform/instance.hpp"

namespace zavc::update {
namespace fs = std::filesystem;

namespace {

constexpr const char* k_refused = "архив обновления отклонён";

using core::system_text;

// A name with the extension "app" after a non-empty stem.
bool is_app_name(const std::string& name) {
  auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "app") == 0;
}

Result<platform::ExitStatus> unzip(const fs::path& archive, const fs::path& into) {
  return platform::run_and_wait(
      {"/usr/bin/unzip", "-q", "-o", fs::absolute(archive).string(), "-d", fs::absolute(into).string()});
}

int rename_path(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int exchange_paths(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// The new copy inherits the data folder's lock: no other start can take
// the folder between this process's end and the new copy's start.
Result<void> relaunch(const fs::path& watcher, const fs::path& bundle, std::uint32_t pid, core::Duration limit) {
  return start_watched(watcher, bundle, pid, platform::held_data_lock(), limit);
}

// The device and inode of a file, as the trial mark names its program.
std::optional<std::string> identity_of(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return fmt::format("{} {}\n", static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
}

// A mark or note: small, ours, never through a link.
std::string read_small(const fs::path& file) {
  auto text = core::read_file(file, 8192);
  return text ? *text : std::string();
}

// The two paths trade places, by one exchange where the file system has it,
// else through the free name `spare`.
bool trade_places(const fs::path& a, const fs::path& b, const fs::path& spare) {
  if (int err = exchange_paths(a, b); err == 0)
    return true;
  else if (err != EINVAL && err != ENOSYS)
    return false;
  if (rename_path(b, spare) != 0) return false;
  if (rename_path(a, b) != 0) {
    (void)rename_path(spare, b);
    return false;
  }
  return rename_path(spare, a) == 0;
}

// Every entry of the unpacked tree is a folder or a plain file: a link, even
// deep inside, would let the installed program read or run what lies
// outside the program folder.
Result<void> check_tree(const fs::path& unpack) {
  std::error_code ec;
  fs::recursive_directory_iterator it(unpack, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    const std::string name = it->path().lexically_relative(unpack).string();
    if (fs::is_symlink(st)) return fail(Error(k_refused, Error(fmt::format("в нём ссылка «{}»", name))));
    if (!fs::is_directory(st) && !fs::is_regular_file(st))
      return fail(Error(k_refused, Error(fmt::format("в нём файл особого вида «{}»", name))));
  }
  if (ec) return fail(Error("архив обновления не распаковался", system_reason(ec)));
  return {};
}

// The new bundle: the one entry of the unpack folder with an ".app" name;
// "Zavlink.app" when there is none. Two or more are refused: which of them
// is the program would be a guess.
Result<fs::path> choose_new_bundle(const fs::path& unpack) {
  std::vector<std::string> apps;
  std::error_code ec;
  fs::directory_iterator it(unpack, ec);
  if (ec) return fail(Error(fmt::format("не удалось прочитать папку {}", unpack.string()), system_reason(ec)));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // an entry that cannot be read is skipped
    std::string name = it->path().filename().string();
    if (is_app_name(name)) apps.push_back(std::move(name));
  }
  if (apps.empty()) return unpack / "Zavlink.app";
  if (apps.size() > 1) {
    std::sort(apps.begin(), apps.end());
    std::string names;
    for (const auto& a : apps) names += (names.empty() ? "" : ", ") + a;
    return fail(Error(k_refused, Error("в нём не одна программа: " + names)));
  }
  return unpack / apps.front();
}

Error cannot_replace(const std::string& why, const fs::path& folder) {
  return Error(
      fmt::format("программу не заменить ({}) — проверьте права на папку {} и обновите снова", why, folder.string()));
}

}  // namespace

fs::path bundle_program(const fs::path& bundle) { return bundle / "Contents" / "MacOS" / "zavlink"; }

std::string failure_text(const Error& e) { return "Не удалось обновить: " + e.full(); }

Result<void> Installer::install(const fs::path& archive, const std::string& version) {
  return install(archive, macos::app_bundle_path(), static_cast<std::uint32_t>(::getpid()), version);
}

Result<void> Installer::install(const fs::path& archive, const std::optional<fs::path>& bundle_opt, std::uint32_t pid,
                                const std::string& version) {
  if (!bundle_opt) return fail(k_not_from_bundle);
  const fs::path bundle = *bundle_opt;
  if (!bundle.has_parent_path() || bundle.parent_path() == bundle) return fail("нет папки программы");
  const fs::path folder = bundle.parent_path();
  const fs::path old_bundle = folder / k_old_bundle;
  const fs::path trial = folder / k_trial_mark;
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
                            system_text(ec)));

  ZAVC_ASSIGN_OR_RETURN(platform::ExitStatus unpacked,
                        hooks_.unpack ? hooks_.unpack(archive, unpack) : unzip(archive, unpack));
  if (!unpacked.success()) return fail("архив обновления не распаковался");
  ZAVC_TRY(check_tree(unpack));
  ZAVC_ASSIGN_OR_RETURN(fs::path new_bundle, choose_new_bundle(unpack));
  if (!fs::is_directory(fs::symlink_status(new_bundle / "Contents", ec)))
    return fail("архив обновления не распаковался");
  if (!fs::is_regular_file(fs::symlink_status(bundle_program(new_bundle), ec)))
    return fail(Error(k_refused,
                      Error(fmt::format("в {} нет программы Contents/MacOS/zavlink", new_bundle.filename().string()))));

  auto do_rename = [this](const fs::path& from, const fs::path& to) {
    return hooks_.rename ? hooks_.rename(from, to) : rename_path(from, to);
  };
  auto do_exchange = [this](const fs::path& a, const fs::path& b) {
    return hooks_.exchange ? hooks_.exchange(a, b) : exchange_paths(a, b);
  };
  fs::remove_all(old_bundle, ec);
  // This process runs, so a mark of an earlier update is done with.
  fs::remove(trial, ec);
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
  // Made before the new copy exists: whenever its first run dies, a later
  // start finds the mark and goes back to the kept bundle.
  if (auto id = identity_of(bundle_program(bundle))) {
    if (auto marked = core::write_file_atomic(trial, *id + version); !marked)
      ZLOG_WARN("zavc_update", "пробный запуск не отмечен", log::kv("error", marked.error().full()));
  }
  auto started =
      hooks_.relaunch ? hooks_.relaunch(bundle, pid) : relaunch(hooks_.watcher, bundle, pid, hooks_.start_limit);
  if (started) return {};
  // A new version that does not start would be what the next start runs:
  // the running one goes back in its place.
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
  if (restored) {
    swapped_ = false;
    fs::remove(trial, ec);
  }
  ZLOG_WARN("zavc_update", "новая версия не запустилась", log::kv("error", started.error().full()),
            log::kv("restored", restored));
  if (!restored)
    return fail(Error("новая версия не запускается, а прежнюю не вернуть — поставьте Zavlink снова через ./run.sh",
                      std::move(started).error()));
  return fail(Error(InstallFailure::NewVersionDoesNotRun, k_kept_previous, std::move(started).error()));
}

void end_trial(const fs::path& bundle) {
  if (!bundle.has_parent_path()) return;
  std::error_code ec;
  fs::remove(bundle.parent_path() / k_trial_mark, ec);
  fs::remove_all(bundle.parent_path() / k_old_bundle, ec);
}

void end_own_trial(const fs::path& bundle) {
  if (!bundle.has_parent_path()) return;
  struct stat st {};
  if (::stat("/proc/self/exe", &st) != 0) return;
  const std::string own =
      fmt::format("{} {}\n", static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
  if (read_small(bundle.parent_path() / k_trial_mark).starts_with(own)) end_trial(bundle);
}

std::optional<fs::path> fall_back_after_failed_start(const fs::path& bundle, const std::string& reason,
                                                     std::string* failure) {
  if (!bundle.has_parent_path()) return std::nullopt;
  const fs::path folder = bundle.parent_path();
  const fs::path trial = folder / k_trial_mark;
  const std::string mark = read_small(trial);
  if (mark.empty()) return std::nullopt;
  const auto line_end = mark.find('\n');
  const std::string identity = line_end == std::string::npos ? mark : mark.substr(0, line_end + 1);
  const std::string version = line_end == std::string::npos ? std::string() : mark.substr(line_end + 1);
  std::error_code ec;
  const fs::path kept = folder / k_old_bundle;
  // Another program in the bundle (installed anew since), or nothing kept
  // to go back to: the mark is done with.
  if (identity_of(bundle_program(bundle)) != identity || !identity_of(bundle_program(kept))) {
    fs::remove(trial, ec);
    return std::nullopt;
  }
  fs::remove_all(folder / k_unpack_folder, ec);
  if (!trade_places(kept, bundle, folder / k_unpack_folder)) {
    ZLOG_WARN("zavc_update", "прежняя версия не вернулась на место", log::kv("bundle", bundle.string()));
    if (failure) *failure = "прежняя версия не вернулась на место";
    return std::nullopt;
  }
  fs::remove(trial, ec);
  // The failed version now sits under the kept bundle's name.
  fs::remove_all(kept, ec);
  // One line of reason: the note's reader splits at the first line feed.
  std::string said = reason;
  std::replace(said.begin(), said.end(), '\n', ' ');
  if (auto noted = core::write_file_atomic(folder / k_failed_note, said + "\n" + version); !noted)
    ZLOG_WARN("zavc_update", "причина отката не записана", log::kv("error", noted.error().full()));
  return bundle_program(bundle);
}

std::optional<FailedUpdate> take_failed_note(const fs::path& bundle) {
  if (!bundle.has_parent_path()) return std::nullopt;
  const fs::path note = bundle.parent_path() / k_failed_note;
  auto text = core::read_file(note, 8192);
  if (!text) return std::nullopt;
  std::error_code ec;
  fs::remove(note, ec);
  const auto end = text->find('\n');
  if (end == std::string::npos) return FailedUpdate{*text, {}};
  return FailedUpdate{text->substr(0, end), text->substr(end + 1)};
}

}  // namespace zavc::update
