#include "zavc/files/save.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "zavc/core/text.hpp"
#include "zavc/wire/names.hpp"

namespace fs = std::filesystem;

namespace zavc::files {

namespace {

std::string candidate(const std::string& stem, const std::string& ext, int n) {
  if (n == 0) return stem + ext;
  return fmt::format("{} ({}){}", stem, n, ext);
}

// Whether anything has the name in dir; a dangling link counts.
Result<bool> taken(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return fail(errno_error(fmt::format("«{}» не проверить", name), errno));
}

Result<Fd> dup_fd(int fd) {
  Fd out(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!out) return fail(errno_error("папку не открыть", errno));
  return out;
}

Result<void> create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(Error(fmt::format("папку «{}» не создать", dir.string()), system_reason(ec)));
  return {};
}

// Moves the ".part" file to its name, or to the next free one when that was
// taken meanwhile; never replaces anything.
Result<void> move_into_place(ReservedFile& r) {
  const std::string part = r.part_path.filename().string();
  const fs::path folder = r.final_path.parent_path();
  for (int n = r.number; n <= k_last_numbered_name; ++n) {
    std::string name = candidate(r.stem, r.ext, n);
    if (n != r.number) {
      ZAVC_ASSIGN_OR_RETURN(bool busy, taken(r.dir.get(), name));
      if (busy) continue;
      ZAVC_ASSIGN_OR_RETURN(bool reserved, taken(r.dir.get(), name + ".part"));
      if (reserved) continue;
    }
    int rc = ::renameat2(r.dir.get(), part.c_str(), r.dir.get(), name.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without RENAME_NOREPLACE: a hard link refuses an
      // existing name just as well.
      rc = ::linkat(r.dir.get(), part.c_str(), r.dir.get(), name.c_str(), 0);
      if (rc == 0) ::unlinkat(r.dir.get(), part.c_str(), 0);
    }
    if (rc == 0) {
      r.final_path = folder / name;
      r.number = n;
      return {};
    }
    if (errno == EEXIST) continue;
    return fail(errno_error(fmt::format("«{}» не переименовать", part), errno));
  }
  return fail(fmt::format("нет свободного имени для «{}»", r.stem + r.ext));
}

// Reads until buf is full or the stream ends; the count read.
core::Task<Result<std::size_t>> fill(core::RecvStream& s, std::span<std::uint8_t> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    auto n = co_await s.read_some(buf.subspan(got));
    if (!n) co_return fail(std::move(n).error());
    if (*n == 0) break;
    got += *n;
  }
  co_return got;
}

Error broken() { return Error("передача оборвалась"); }

// Whether nothing new can go into folder: something else stands where it
// should be, or it refuses writing; a folder not made yet is judged by the
// nearest one above it that exists. Asked after a failure, so the answer
// names the cause the person can fix (an unwritable folder, a file in the
// way) rather than the call that met it.
bool folder_unwritable(const fs::path& folder) {
  fs::path p = folder;
  struct stat st {};
  while (::stat(p.c_str(), &st) != 0) {
    if (errno != ENOENT) return true;  // a file in the path, or no way in
    if (!p.has_relative_path()) return false;
    p = p.parent_path();
  }
  if (!S_ISDIR(st.st_mode)) return true;
  return ::access(p.c_str(), W_OK | X_OK) != 0;
}

// A failed reservation in folder, named for what the person can fix.
Error reservation_failed(const fs::path& folder, Error e) {
  if (!folder_unwritable(folder)) return e;
  return Error(SaveError::FolderUnwritable, fmt::format("папка «{}» недоступна для записи", folder.string()),
               std::move(e));
}

// The copy: the next chunk is read from the stream while the last one is
// written, so neither the disk nor the network waits for the other. The
// last chunk goes to the disk in the same trip to the blocking pool that
// closes the file and moves it into place.
core::Task<Result<void>> copy_body(core::RecvStream& s, ReservedFile& r, std::uint64_t size) {
  using namespace asio::experimental::awaitable_operators;
  std::uint64_t left = size;
  auto want = [&left] { return static_cast<std::size_t>(std::min<std::uint64_t>(left, k_copy_chunk)); };
  // Sized to the file, so a small file costs a small buffer.
  std::vector<std::uint8_t> a(want()), b;
  std::size_t n = 0;
  if (left > 0) {
    auto first = co_await fill(s, a);
    if (!first) co_return fail(std::move(first).error());
    if (*first < a.size()) co_return fail(broken());
    n = *first;
  }
  for (;;) {
    left -= n;
    if (left == 0) {
      auto last = std::span<const std::uint8_t>(a).first(n);
      auto job = [&r, last]() -> Result<void> {
        ZAVC_TRY(write_all(r.file.get(), last));
        r.file.reset();
        return move_into_place(r);
      };
      auto done = co_await core::spawn_blocking(job);
      if (done) r.space.consume(n);
      co_return done;
    }
    const std::size_t asked = want();
    if (b.size() < asked) b.resize(asked);
    auto [w, next] =
        co_await (write_all_blocking(r.file.get(), std::span(a).first(n)) && fill(s, std::span(b).first(asked)));
    if (!w) co_return w;
    r.space.consume(n);
    if (!next) co_return fail(std::move(next).error());
    if (*next < asked) co_return fail(broken());
    std::swap(a, b);
    n = *next;
  }
}

}  // namespace

Result<ReservedFile> free_name_at(int dir, const fs::path& folder, std::string_view name) {
  std::string whole(name);
  auto dot = whole.rfind('.');
  std::string stem = whole, ext;
  if (dot != std::string::npos && dot > 0) {
    stem = whole.substr(0, dot);
    ext = whole.substr(dot);
  }
  for (int n = 0; n <= k_last_numbered_name; ++n) {
    std::string cand = candidate(stem, ext, n);
    ZAVC_ASSIGN_OR_RETURN(bool busy, taken(dir, cand));
    if (busy) continue;
    std::string part = cand + ".part";
    Fd fd(::openat(dir, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) {
      if (errno == EEXIST) continue;
      return fail(errno_error(fmt::format("файл «{}» не создать", part), errno));
    }
    ReservedFile r;
    r.final_path = folder / cand;
    r.part_path = folder / part;
    r.file = std::move(fd);
    ZAVC_ASSIGN_OR_RETURN(r.dir, dup_fd(dir));
    r.stem = std::move(stem);
    r.ext = std::move(ext);
    r.number = n;
    return r;
  }
  return fail(fmt::format("нет свободного имени для «{}»", whole));
}

Result<ReservedFile> free_name(const fs::path& folder, std::string_view name) {
  ZAVC_ASSIGN_OR_RETURN(Fd dir, open_dir(folder));
  return free_name_at(dir.get(), folder, name);
}

core::Task<Result<void>> copy_stream_to_file(core::RecvStream& s, ReservedFile& file, std::uint64_t size) {
  Result<void> res = fail(broken());
  // A cancelled copy throws. The last write and the move into place are one
  // job, which always finishes: a throw means the file is not in place yet.
  std::exception_ptr stopped;
  try {
    res = co_await copy_body(s, file, size);
  } catch (...) {
    stopped = std::current_exception();
  }
  if (!res) {
    file.file.reset();
    ::unlinkat(file.dir.get(), file.part_path.filename().c_str(), 0);
  }
  file.space.release();
  if (stopped) std::rethrow_exception(stopped);
  co_return res;
}

Result<std::vector<std::string>> entry_pieces(std::string_view path) {
  auto bad = [&] { return fail(fmt::format("недопустимый путь «{}»", text::lossy_utf8(path))); };
  if (path.find('\0') != std::string_view::npos) return bad();
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return bad();
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return bad();
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view raw = path.substr(start, end - start);
    std::string_view piece = text::trim(raw);
    start = end + 1;
    // "a//b" and "a/./b" name no piece; " . " or "  " is a name, which
    // sanitising replaces, so the entry never lands on its folder.
    if (raw.empty() || raw == ".") continue;
    if (piece == "..") return bad();
    out.push_back(wire::sanitize_file_name(piece));
    if (out.size() > k_max_path_pieces) return bad();
  }
  if (out.empty()) return bad();
  return out;
}

struct BatchAccess {
  struct Target {
    fs::path path;
    std::optional<ReservedFile> file;
  };

  // Finds or makes the entry's place; the top-level name is settled under
  // the batch's lock so parallel entries of one folder share it. Every piece
  // of the path may become a new entry on disk: the claim covers them until
  // they stand there, and the file's bytes until they are written.
  static Result<Target> resolve(IncomingBatch& b, const std::vector<std::string>& pieces, bool dir,
                                std::uint64_t size) {
    const bool nested = dir || pieces.size() > 1;
    const std::string& first = pieces.front();
    const std::string key = text::to_lower(first);
    std::string top;
    Fd base;
    SpaceClaim claim;
    {
      std::lock_guard lock(b.mutex_);
      auto it = b.top_level_.find(key);
      if (it != b.top_level_.end()) {
        if (!nested) return fail(fmt::format("«{}» уже принят", first));
        top = it->second.name;
        ZAVC_ASSIGN_OR_RETURN(base, open_dir(b.base_dir_));
        ZAVC_ASSIGN_OR_RETURN(claim, claim_space(base.get(), size, b.space_, pieces.size() - 1));
      } else {
        ZAVC_TRY(create_dirs(b.base_dir_));
        ZAVC_ASSIGN_OR_RETURN(base, open_dir(b.base_dir_));
        ZAVC_ASSIGN_OR_RETURN(claim, claim_space(base.get(), size, b.space_, pieces.size()));
        if (!nested) {
          ZAVC_ASSIGN_OR_RETURN(ReservedFile r, free_name_at(base.get(), b.base_dir_, first));
          claim.created();
          r.space = std::move(claim);
          b.top_level_[key] = {r.final_path.filename().string(), false};
          Target t;
          t.path = r.final_path;
          t.file = std::move(r);
          return t;
        }
        for (int n = 0; n <= k_last_numbered_name && top.empty(); ++n) {
          std::string name = n == 0 ? first : fmt::format("{} ({})", first, n);
          if (::mkdirat(base.get(), name.c_str(), 0777) == 0) {
            top = name;
          } else if (errno != EEXIST) {
            return fail(errno_error(fmt::format("папку «{}» не создать", name), errno));
          }
        }
        if (top.empty()) return fail(fmt::format("нет свободного имени для папки «{}»", first));
        b.top_level_[key] = {top, true};
      }
    }
    ZAVC_ASSIGN_OR_RETURN(Fd cur, open_subdir(base.get(), top, false));
    fs::path path = b.base_dir_ / top;
    const std::size_t folders = dir ? pieces.size() : pieces.size() - 1;
    for (std::size_t i = 1; i < folders; ++i) {
      ZAVC_ASSIGN_OR_RETURN(cur, open_subdir(cur.get(), pieces[i], true));
      path /= pieces[i];
    }
    Target t;
    if (dir) {
      t.path = std::move(path);
      return t;
    }
    ZAVC_ASSIGN_OR_RETURN(ReservedFile r, free_name_at(cur.get(), path, pieces.back()));
    claim.created();
    r.space = std::move(claim);
    t.path = r.final_path;
    t.file = std::move(r);
    return t;
  }

  // What an entry takes of the items the person was shown, once let in.
  struct Take {
    IncomingBatch::Used* item = nullptr;  // a listed item's files and bytes
    std::optional<std::string> unlisted;  // a new item the offer only counted
    bool counted = false;                 // its bytes are of the unlisted ones
  };

  // Lets the entry in, or says why not, before any of it is stored; what
  // it takes of the batch's caps is counted only when it is let in, but
  // every entry counts towards the number of entries.
  static Result<void> admit(IncomingBatch& b, const std::vector<std::string>& pieces, const wire::BatchEntryHeader& h) {
    std::lock_guard lock(b.admit_mutex_);
    const BatchLimits& limits = b.limits_;
    if (b.entries_ >= limits.max_entries) {
      if (!limits.offered) {
        return fail(fmt::format("без вопроса в одной пачке принимается не больше {} элементов", limits.max_entries));
      }
      return fail(fmt::format("в пачке больше элементов, чем заявлено ({})", limits.max_entries));
    }
    ++b.entries_;
    const std::uint64_t size = h.dir ? 0 : h.size;
    Take take;
    if (limits.items) {
      ZAVC_ASSIGN_OR_RETURN(take, check_item(b, pieces, h.dir, size));
    }
    if (limits.max_bytes && b.bytes_ + size > *limits.max_bytes) return fail("пачка больше заявленного размера");
    b.bytes_ += size;
    if (take.item) {
      ++take.item->files;
      take.item->bytes += size;
    }
    if (take.unlisted) b.unlisted_names_.insert(std::move(*take.unlisted));
    if (take.counted) b.unlisted_bytes_ += size;
    return {};
  }

  // The entry against the items the person was shown.
  static Result<Take> check_item(IncomingBatch& b, const std::vector<std::string>& pieces, bool dir,
                                 std::uint64_t size) {
    const BatchLimits& limits = b.limits_;
    const std::string& first = pieces.front();
    const bool nested = dir || pieces.size() > 1;
    const auto& items = *limits.items;
    // Names meet ignoring case, as the items' places in the folder do.
    std::string key = text::to_lower(first);
    auto it =
        std::find_if(items.begin(), items.end(), [&](const ApprovedItem& i) { return text::to_lower(i.name) == key; });
    Take take;
    if (it == items.end()) {
      // One of the items the offer only counted: their number and their
      // bytes together are what was accepted.
      const bool known = b.unlisted_names_.contains(key);
      if (!known && b.unlisted_names_.size() >= limits.unlisted) {
        return fail(fmt::format("«{}» не было среди принятых файлов", first));
      }
      if (b.unlisted_bytes_ + size > limits.unlisted_bytes) {
        return fail(fmt::format("«{}» больше принятого размера", first));
      }
      if (!known) take.unlisted = std::move(key);
      take.counted = true;
      return take;
    }
    if (it->dir != nested) {
      return fail(it->dir ? fmt::format("«{}» принимали как папку, а пришёл файл", first)
                          : fmt::format("«{}» принимали как файл, а пришла папка", first));
    }
    if (dir) return take;
    IncomingBatch::Used& used = b.used_[static_cast<std::size_t>(it - items.begin())];
    if (used.files >= it->max_files) {
      if (!it->dir) return fail(fmt::format("«{}» уже принят", first));
      return fail(fmt::format("в папке «{}» больше файлов, чем принимали ({})", first, it->max_files));
    }
    if (used.bytes + size > it->max_bytes) {
      return fail(fmt::format("«{}» больше принятого: {} вместо {}", first, text::format_size(used.bytes + size),
                              text::format_size(it->max_bytes)));
    }
    take.item = &used;
    return take;
  }
};

IncomingBatch::IncomingBatch(fs::path base_dir, BatchLimits limits, SpaceRule space)
    : base_dir_(std::move(base_dir)), limits_(std::move(limits)), space_(std::move(space)) {
  if (limits_.items) used_.resize(limits_.items->size());
}

core::Task<Result<fs::path>> receive_file(core::RecvStream& s, const wire::FileHeader& header, const fs::path& folder,
                                          const SpaceRule& space) {
  const std::string name = wire::sanitize_file_name(header.name);
  const std::uint64_t size = header.size;
  auto reserve = [&folder, &name, &space, size]() -> Result<ReservedFile> {
    ZAVC_TRY(create_dirs(folder));
    ZAVC_ASSIGN_OR_RETURN(Fd dir, open_dir(folder));
    ZAVC_ASSIGN_OR_RETURN(SpaceClaim claim, claim_space(dir.get(), size, space));
    ZAVC_ASSIGN_OR_RETURN(ReservedFile r, free_name_at(dir.get(), folder, name));
    claim.created();
    r.space = std::move(claim);
    return r;
  };
  auto job = [&folder, &reserve]() -> Result<ReservedFile> {
    auto r = reserve();
    if (!r) return fail(reservation_failed(folder, std::move(r).error()));
    return r;
  };
  auto reserved = co_await core::spawn_blocking(job);
  if (!reserved) co_return fail(std::move(reserved).error());
  ZAVC_CO_TRY(co_await copy_stream_to_file(s, *reserved, size));
  co_return reserved->final_path;
}

core::Task<Result<fs::path>> receive_batch(core::RecvStream& s, const wire::BatchEntryHeader& header,
                                           IncomingBatch& batch) {
  auto pieces = entry_pieces(header.path);
  if (!pieces) co_return fail(std::move(pieces).error());
  ZAVC_CO_TRY(BatchAccess::admit(batch, *pieces, header));
  const bool dir = header.dir;
  const std::uint64_t size = header.size;
  if (!dir && size <= k_whole_entry) {
    // A small file arrives whole before it touches the disk; its place is
    // then found, filled and moved in one trip to the blocking pool.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    auto got = co_await fill(s, bytes);
    if (!got) co_return fail(std::move(got).error());
    if (*got < bytes.size()) co_return fail(broken());
    auto save = [&batch, &pieces, &bytes]() -> Result<fs::path> {
      auto resolved = BatchAccess::resolve(batch, *pieces, false, bytes.size());
      if (!resolved) return fail(reservation_failed(batch.base_dir(), std::move(resolved).error()));
      auto& target = *resolved;
      ReservedFile& r = *target.file;
      Result<void> done = write_all(r.file.get(), bytes);
      r.file.reset();
      if (done) done = move_into_place(r);
      if (!done) {
        ::unlinkat(r.dir.get(), r.part_path.filename().c_str(), 0);
        return fail(std::move(done).error());
      }
      return r.final_path;
    };
    co_return co_await core::spawn_blocking(save);
  }
  auto job = [&batch, &pieces, dir, size]() -> Result<BatchAccess::Target> {
    auto resolved = BatchAccess::resolve(batch, *pieces, dir, size);
    if (!resolved) return fail(reservation_failed(batch.base_dir(), std::move(resolved).error()));
    return resolved;
  };
  auto target = co_await core::spawn_blocking(job);
  if (!target) co_return fail(std::move(target).error());
  if (!target->file) co_return std::move(target->path);
  ZAVC_CO_TRY(co_await copy_stream_to_file(s, *target->file, size));
  co_return target->file->final_path;
}

}  // namespace zavc::files
