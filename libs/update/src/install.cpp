#include "zavc/update/install.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "zavc/core/fd.hpp"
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
Result<void> relaunch(const fs::path& bundle, std::uint32_t pid, core::Duration limit) {
  return start_and_confirm({bundle_program(bundle).string(), "--wait-pid", std::to_string(pid)},
                           platform::held_data_lock(), limit);
}

std::string ended_text(const platform::ExitStatus& status) {
  if (status.signal != 0)
    return fmt::format("она упала ({}, сигнал {})", core::signal_text(status.signal), status.signal);
  return fmt::format("она завершилась с кодом {}", status.code);
}

// The device and inode of a file, as the trial mark names its program.
std::optional<std::string> identity_of(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return fmt::format("{} {}\n", static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
}

std::string read_small(const fs::path& file) {
  core::Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return {};
  char buf[128];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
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

Result<void> Installer::install(const fs::path& archive) {
  return install(archive, macos::app_bundle_path(), static_cast<std::uint32_t>(::getpid()));
}

Result<void> Installer::install(const fs::path& archive, const std::optional<fs::path>& bundle_opt, std::uint32_t pid) {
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
    if (auto marked = core::write_file_atomic(trial, *id); !marked)
      ZLOG_WARN("zavc_update", "пробный запуск не отмечен", log::kv("error", marked.error().full()));
  }
  auto started = hooks_.relaunch ? hooks_.relaunch(bundle, pid) : relaunch(bundle, pid, hooks_.start_limit);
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
  return fail(Error(restored
                        ? k_kept_previous
                        : "новая версия не запускается, а прежнюю не вернуть — поставьте Zavlink снова через ./run.sh",
                    std::move(started).error()));
}

Result<void> start_and_confirm(std::vector<std::string> argv, int keep_fd, core::Duration limit) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(errno_error("не удалось создать канал для новой версии", errno));
  core::Fd from_child(ends[0]);
  core::Fd to_parent(ends[1]);
  argv.emplace_back(k_started_fd_option);
  argv.push_back(std::to_string(to_parent.get()));
  ZAVC_ASSIGN_OR_RETURN(const int child, platform::spawn_child(argv, false, {keep_fd, to_parent.get()}));
  // The write end lives in the child alone now: its end closes the pipe.
  to_parent.reset();

  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto left_ms = [&] {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
  };
  std::string said;
  bool closed = false;
  while (!closed) {
    const int wait = left_ms();
    if (wait <= 0) break;
    pollfd p{from_child.get(), POLLIN, 0};
    const int n = ::poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[32];
    const ssize_t got = ::read(from_child.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      closed = true;
      break;
    }
    said.append(buf, static_cast<std::size_t>(got));
    if (said == k_started_word) {
      platform::reap_later(child);
      return {};
    }
    if (said.size() >= k_started_word.size()) break;  // something else: not our program
  }
  // No word: it ended, or it will be ended now.
  while (left_ms() > 0) {
    if (auto status = platform::try_reap(child)) return fail(ended_text(*status));
    if (!closed) break;
    // The pipe closed: its end follows in a moment.
    ::poll(nullptr, 0, std::min(left_ms(), 20));
  }
  if (auto status = platform::try_reap(child)) return fail(ended_text(*status));
  ::kill(child, SIGKILL);
  (void)platform::reap(child);
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
  if (!said.empty()) return fail("она ответила не то, что ждали");
  return fail(fmt::format("она не сказала за {} с, что запустилась", seconds));
}

void report_started(int fd) {
  struct stat st {};
  if (fd <= STDERR_FILENO || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  std::string_view left = k_started_word;
  while (!left.empty()) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

void end_trial(const fs::path& bundle) {
  if (!bundle.has_parent_path()) return;
  std::error_code ec;
  fs::remove(bundle.parent_path() / k_trial_mark, ec);
  fs::remove_all(bundle.parent_path() / k_old_bundle, ec);
}

std::optional<fs::path> fall_back_after_failed_start(const fs::path& bundle, std::string* failure) {
  if (!bundle.has_parent_path()) return std::nullopt;
  const fs::path folder = bundle.parent_path();
  const fs::path trial = folder / k_trial_mark;
  const std::string mark = read_small(trial);
  if (mark.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path kept = folder / k_old_bundle;
  // Another program in the bundle (installed anew since), or nothing kept
  // to go back to: the mark is done with.
  if (identity_of(bundle_program(bundle)) != mark || !identity_of(bundle_program(kept))) {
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
  return bundle_program(bundle);
}

}  // namespace zavc::update
