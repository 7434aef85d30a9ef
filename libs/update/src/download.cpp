/*
 * Fetches the update file described by an Asset into a private folder and gives it its final name
 * only once its size and SHA-256 match. download() hands the work to a blocking job, where
 * download_blocking runs http::get with two hooks: one creates the part file when a good head
 * arrives, the other counts, hashes, writes and reports each chunk. The file is then synced,
 * checked, closed and renamed, in that order. A return before the rename leaves PartFile's
 * destructor to delete the part file. download_dir and download_file_name work out a folder and a
 * file name from the environment and the manifest.
 */
#include "zavc/update/download.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "http.hpp"
#include "zavc/core/fd.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"

namespace zavc::update {
namespace fs = std::filesystem;

namespace {

// The download folder, created private (0700) if missing and opened without
// following a symbolic link; a folder of another user is refused.
Result<core::Fd> open_private_dir(const fs::path& dir) {
  ZAVC_TRY(core::create_private_dir(dir));
  // O_NOFOLLOW covers only the last component of the path; links higher up are still followed.
  core::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_error(fmt::format("не удалось открыть папку {}", dir.string()), errno));
  struct stat st {};
  // The checks ask the open descriptor, not the path, so they describe the very folder that later
  // calls use through it.
  if (::fstat(fd.get(), &st) != 0)
    return fail(errno_error(fmt::format("не удалось открыть папку {}", dir.string()), errno));
  if (st.st_uid != ::geteuid()) return fail(fmt::format("папка {} принадлежит другому пользователю", dir.string()));
  // Any group or other bit triggers the tightening: 0755 & 077 is 055, so the mode becomes 0700,
  // while 0700 & 077 is 0 and nothing is changed.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
    return fail(errno_error(fmt::format("не удалось закрыть доступ к папке {}", dir.string()), errno));
  return fd;
}

// The part file inside the download folder; deleted again unless kept.
class PartFile {
 public:
  // dir_fd is borrowed and must stay open for the object's whole life, since the destructor still
  // unlinks through it.
  PartFile(int dir_fd, fs::path dir, std::string name)
      : dir_fd_(dir_fd), dir_(std::move(dir)), name_(std::move(name)) {}
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    // created_ keeps a failed create() from deleting a file that this object did not make.
    if (created_ && !kept_) ::unlinkat(dir_fd_, name_.c_str(), 0);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

  Result<void> create() {
    // A leftover of this run goes first so the new file can be made exclusively.
    ::unlinkat(dir_fd_, name_.c_str(), 0);
    // O_EXCL fails if something took the name again after the unlink, so the bytes go only into a
    // file made here.
    fd_ = ::openat(dir_fd_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return fail(errno_error(fmt::format("не удалось создать файл {}", path()), errno));
    created_ = true;
    return {};
  }

  Result<void> write(std::string_view bytes) {
    // write() may take fewer bytes than offered: if 4 of 10 are taken, the view shrinks to the
    // other 6 and the loop goes on.
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(errno_error(fmt::format("не удалось записать {}", path()), errno));
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  Result<void> sync() {
    if (::fsync(fd_) != 0) return fail(errno_error(fmt::format("не удалось записать {}", path()), errno));
    return {};
  }

  Result<void> close() {
    // The member is cleared before the call, so the destructor does not close the same descriptor
    // twice, even when close() reports an error.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(errno_error(fmt::format("не удалось записать {}", path()), errno));
    return {};
  }

  void keep() { kept_ = true; }

 private:
  // Used for error texts; the file operations go through dir_fd_ and name_.
  std::string path() const { return (dir_ / name_).string(); }

  int dir_fd_;
  fs::path dir_;
  std::string name_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

// Puts the http failure kinds into two groups, failed before the head or broken off in the body.
// Errors without a kind come from the hooks and already carry their own text.
Error download_error(const Error& e) {
  auto kind = e.kind<http::Failure>();
  if (!kind) return e;  // a check of the response or the file
  switch (*kind) {
    case http::Failure::HeadTimeout:
    case http::Failure::RequestFailed:
      return Error(fmt::format("файл обновления не скачивается ({})", error_chain_text(e)));
    case http::Failure::BodyFailed:
    case http::Failure::BodyStalled:
      break;
  }
  return Error(fmt::format("загрузка оборвалась ({})", error_chain_text(e)));
}

Result<void> download_blocking(const UpdateClient& client, const Asset& asset, const fs::path& destination,
                               ProgressReporter& progress) {
  // These checks run before any folder or connection is touched, so a bad asset or path leaves
  // nothing behind.
  if (!is_on_site(asset.url, client.base_url())) return fail("файл обновления не с сайта обновлений");
  if (asset.size > k_max_asset_size) return fail("файл обновления слишком большой");
  if (!destination.is_absolute() || !destination.has_filename())
    return fail(fmt::format("неверный путь для загрузки {}", destination.string()));

  const fs::path dir = destination.parent_path();
  ZAVC_ASSIGN_OR_RETURN(core::Fd dir_fd, open_private_dir(dir));
  const std::string final_name = destination.filename().string();
  // Declared after dir_fd so that it is destroyed first, while the folder is still open. Only the
  // last extension changes: "zavlink-mac-1.2.zip" becomes "zavlink-mac-1.2.part".
  PartFile part(dir_fd.get(), dir, fs::path(final_name).replace_extension("part").string());

  crypto_hash_sha256_state sha;
  crypto_hash_sha256_init(&sha);
  std::uint64_t received = 0;
  // Avoids a division by zero for an asset of size 0.
  const std::uint64_t divisor = asset.size == 0 ? 1 : asset.size;

  http::Hooks hooks;
  hooks.on_head = [&](long status) -> Result<void> {
    if (status < 200 || status > 299) return fail(fmt::format("сайт обновлений ответил {}", status));
    // Created only after a 2xx status, so a refused request makes no file and leaves an older part
    // file alone.
    ZAVC_TRY(part.create());
    progress.report(0);
    return {};
  };
  hooks.on_chunk = [&](std::string_view chunk) -> Result<void> {
    if (!part.is_open()) return fail("ответ без заголовка");
    received += chunk.size();
    // Checked before hashing and writing, so the file on disk never grows past the promised size.
    if (received > asset.size) return fail("файл обновления больше, чем обещано");
    crypto_hash_sha256_update(&sha, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
    ZAVC_TRY(part.write(chunk));
    // Rounded down: 1500 of 4000 bytes gives 37, and 100 is reached only with the last byte.
    progress.report(static_cast<int>(received * 100 / divisor));
    return {};
  };
  if (auto r = http::get(client.options(), asset.url, hooks); !r) return fail(download_error(r.error()));
  if (!part.is_open()) return fail("ответ без заголовка");

  ZAVC_TRY(part.sync());
  if (received != asset.size)
    return fail(fmt::format("файл обновления скачался не полностью ({} из {} байт)", received, asset.size));
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&sha, digest);
  if (text::ascii_lower(asset.sha256) != hex::encode(digest))
    return fail("файл обновления повреждён (sha256 не совпадает)");

  // Closing comes before the rename because close() can still report a write error, which must
  // stop the file from getting its final name.
  ZAVC_TRY(part.close());
  ::unlinkat(dir_fd.get(), final_name.c_str(), 0);
  // Both names are resolved against the open folder, so the rename stays in the folder that was
  // checked.
  if (::renameat(dir_fd.get(), part.name().c_str(), dir_fd.get(), final_name.c_str()) != 0)
    return fail(errno_error(fmt::format("не удалось переименовать в {}", destination.string()), errno));
  // Only now is the part name gone; had the rename failed, the destructor would still remove the
  // part file.
  part.keep();
  ::fsync(dir_fd.get());
  ZLOG_INFO("zavc_update", "обновление скачано", log::kv("size", asset.size));
  return {};
}

}  // namespace

void ProgressReporter::report(int percent) {
  // Many chunks fall on the same percent; passing on only changes keeps the receiver from being
  // called for each one.
  if (last_ == percent) return;
  last_ = percent;
  if (post_) post_(percent);
}

Result<fs::path> download_dir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  fs::path base;
  // A relative or empty value is ignored, and the home folder is used instead.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      // The password database is asked only when HOME is unset or not absolute.
      struct passwd* pw = ::getpwuid(::getuid());
      home = (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return fail("не найдена домашняя папка");
    base = fs::path(home) / ".cache";
  }
  return base / "Zavlink" / "Zavlink update";
}

std::string download_file_name(const Manifest& m) {
  std::string version;
  // A version that parses is written in its display form; other text is kept with unsafe
  // characters replaced, so "a/b" gives "zavlink-mac-a_b.zip".
  if (auto v = parse_dotted_version(m.version)) {
    version = display_version(*v);
  } else {
    // Never a path: a slash or NUL in the text would leave the folder.
    for (char c : m.version) version += (c == '/' || c == '\0') ? '_' : c;
  }
  return fmt::format("zavlink-mac-{}.zip", version);
}

std::string progress_text(int percent) { return fmt::format("Скачиваю обновление… {} %", percent); }

core::Task<Result<void>> download(std::shared_ptr<const UpdateClient> client, Asset asset, fs::path destination,
                                  std::shared_ptr<ProgressReporter> progress) {
  // download_blocking takes the reporter by reference, so a null one is replaced by a reporter
  // that posts nowhere.
  if (!progress) progress = std::make_shared<ProgressReporter>(nullptr);
  // References only, as in http_get: the frame outlives the job.
  co_return co_await core::spawn_blocking([&client, &asset, &destination, &progress]() {
    return download_blocking(*client, asset, destination, *progress);
  });
}

}  // namespace zavc::update
