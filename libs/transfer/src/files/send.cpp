#include "files/send.hpp"

#include <algorithm>
#include <limits>

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "files/disk.hpp"
#include "zavc/core/log.hpp"
#include "zavc/wire/file_header.hpp"

namespace fs = std::filesystem;

namespace zavc::files {

namespace {

constexpr const char* k_log = "zavlink_poc::files";

// Told of every chunk that reached the stream.
class WrittenSink {
 public:
  virtual void written(std::uint64_t n) = 0;

 protected:
  ~WrittenSink() = default;
};

enum class CopyEnd { Done, Short, ReadFailed, WriteFailed };

struct CopyResult {
  CopyEnd end = CopyEnd::Done;
  Error error;
};

// Two chunk buffers: the next chunk is read from the disk while the last
// one is written to the stream. They grow with the chunks.
struct Buffers {
  std::vector<std::uint8_t> a, b;
  static std::span<std::uint8_t> of(std::vector<std::uint8_t>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return std::span(v).first(n);
  }
};

// Which of a chunk's write and the next chunk's read ended first; both run
// on the task's strand.
struct Race {
  bool read_done = false;
  bool write_first = false;
};

core::Task<Result<void>> write_chunk(ItemSendStream& s, std::span<const std::uint8_t> data, Race& race) {
  auto w = co_await s.write_all(data);
  race.write_first = !race.read_done;
  co_return w;
}

core::Task<Result<std::size_t>> read_chunk(int fd, std::span<std::uint8_t> buf, Race& race) {
  auto r = co_await read_full_blocking(fd, buf);
  race.read_done = true;
  co_return r;
}

// Copies exactly size bytes of the file to the stream, starting with the
// first chunk already in buf.a; bytes the file gained meanwhile are never
// sent.
core::Task<CopyResult> copy_to_stream(int fd, ItemSendStream& s, std::uint64_t size, Result<std::size_t> first,
                                      Buffers& buf, WrittenSink& sink) {
  using namespace asio::experimental::awaitable_operators;
  std::uint64_t left = size;
  std::size_t chunk = k_read_chunk;
  auto want = [&left, &chunk] { return static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk)); };
  if (left == 0) co_return CopyResult{};
  if (!first) co_return CopyResult{CopyEnd::ReadFailed, std::move(first).error()};
  std::size_t n = *first;
  for (;;) {
    if (n == 0) co_return CopyResult{CopyEnd::Short, Error("файл изменился во время отправки")};
    left -= n;
    if (left == 0) {
      auto w = co_await s.write_all(std::span(buf.a).first(n));
      if (!w) co_return CopyResult{CopyEnd::WriteFailed, std::move(w).error()};
      sink.written(n);
      co_return CopyResult{};
    }
    Race race;
    auto [w, next] = co_await (write_chunk(s, std::span(buf.a).first(n), race) &&
                               read_chunk(fd, Buffers::of(buf.b, want()), race));
    if (!w) co_return CopyResult{CopyEnd::WriteFailed, std::move(w).error()};
    sink.written(n);
    if (!next) co_return CopyResult{CopyEnd::ReadFailed, std::move(next).error()};
    // The stream waited for the disk: fewer, larger reads.
    if (race.write_first) chunk = std::min(chunk * 2, k_max_read_chunk);
    std::swap(buf.a, buf.b);
    n = *next;
  }
}

struct Opened {
  Fd fd;
  std::uint64_t size = 0;
  Result<std::size_t> first = std::size_t{0};  // the first chunk, in buf.a
};

// Opens the file and reads its first chunk in one trip to the blocking pool.
core::Task<Result<Opened>> open_blocking(const fs::path& path, bool follow_links, Buffers& buf) {
  auto job = [&path, follow_links, &buf]() -> Result<Opened> {
    ZAVC_ASSIGN_OR_RETURN(Fd fd, open_for_reading(path, follow_links));
    ZAVC_ASSIGN_OR_RETURN(std::uint64_t size, file_size(fd.get()));
    Opened out{std::move(fd), size};
    if (size > 0 && size <= wire::k_max_file_size) {
      out.first = read_full(out.fd.get(), Buffers::of(buf.a, std::min<std::uint64_t>(size, k_read_chunk)));
    }
    return out;
  };
  co_return co_await core::spawn_blocking(job);
}

// Finishes a stream whose every announced byte was written. A receiver that
// has read all it needs lets the stream go, which stops it with 0; when that
// stop overtakes the finish, the entry has still arrived whole.
Result<void> finish_written(ItemSendStream& s) {
  auto f = s.finish();
  if (!f && s.stop_code() == std::uint64_t{0}) return {};
  return f;
}

// Resets the stream with 6 once the peer has what was written, so it learns
// which entry (the header) could not be delivered; a reset drops bytes still
// in flight.
core::Task<void> abandon(ItemSendStream& s) {
  (void)co_await s.delivered();
  s.reset(k_code_unreadable);
}

class FileReporter final : public WrittenSink {
 public:
  FileReporter(std::uint32_t id, std::uint64_t total, const FileSendSink& sink, core::Clock& clock)
      : id_(id), total_(total), sink_(sink), clock_(clock), last_(clock.now()) {}
  void written(std::uint64_t n) override {
    sent_ += n;
    auto now = clock_.now();
    if (now - last_ > k_progress_interval) {
      sink_(FileProgress{id_, sent_, total_});
      last_ = now;
    }
  }

 private:
  std::uint32_t id_;
  std::uint64_t total_, sent_ = 0;
  const FileSendSink& sink_;
  core::Clock& clock_;
  core::SteadyTime last_;
};

core::Task<Result<void>> send_file_steps(ItemLink& link, const fs::path& path, std::uint32_t id,
                                         const FileSendSink& sink, core::Clock& clock) {
  Buffers buf;
  ZAVC_CO_ASSIGN(Opened file, open_blocking(path, true, buf));
  if (file.size > wire::k_max_file_size) co_return fail("файл больше 8 ГБ");
  const std::string name = last_name(path).value_or("файл");
  ZAVC_CO_ASSIGN(auto stream, link.open_item_stream());
  auto header = wire::file_stream_header_v1(id, name, file.size);
  if (!header) co_return fail(std::move(header).error());
  ZAVC_CO_TRY(co_await stream->write_all(*header));
  FileReporter progress(id, file.size, sink, clock);
  auto copied = co_await copy_to_stream(file.fd.get(), *stream, file.size, std::move(file.first), buf, progress);
  if (copied.end != CopyEnd::Done) {
    // The peer must never take a cut file for a whole one.
    if (copied.end != CopyEnd::WriteFailed) co_await abandon(*stream);
    co_return fail(std::move(copied.error));
  }
  sink(FileProgress{id, file.size, file.size});
  ZAVC_CO_TRY(finish_written(*stream));
  co_return Result<void>{};
}

class BatchReporter final : public WrittenSink {
 public:
  BatchReporter(std::uint32_t batch, std::uint32_t count, std::uint64_t total, const BatchSendSink& sink,
                core::Clock& clock)
      : batch_(batch), count_(count), total_(total), sink_(sink), clock_(clock), last_(clock.now()) {}
  void written(std::uint64_t n) override {
    sent_ += n;
    auto now = clock_.now();
    if (now - last_ > k_progress_interval) {
      sink_(BatchProgress{batch_, index_, count_, sent_, total_});
      last_ = now;
    }
  }
  void at(std::uint32_t index) { index_ = index; }
  void finish(std::uint32_t skipped) {
    // Skipped entries are not claimed as sent.
    std::uint64_t sent = skipped == 0 ? std::max(sent_, total_) : sent_;
    sink_(BatchProgress{batch_, count_, count_, sent, total_});
  }

 private:
  std::uint32_t batch_, count_, index_ = 0;
  std::uint64_t total_, sent_ = 0;
  const BatchSendSink& sink_;
  core::Clock& clock_;
  core::SteadyTime last_;
};

// A peer that stopped one entry with 7 could not store it; the batch goes on.
bool refused_by_peer(const ItemSendStream& s) { return s.stop_code() == k_code_entry_failed; }

core::Task<Result<std::uint32_t>> send_batch_steps(ItemLink& link, const std::vector<BatchEntry>& entries,
                                                   std::uint32_t batch, std::uint32_t first,
                                                   const BatchSendSink& sink, core::Clock& clock) {
  std::uint64_t total = 0;
  for (const auto& e : entries) total += e.size;
  const auto count =
      static_cast<std::uint32_t>(std::min<std::size_t>(entries.size(), std::numeric_limits<std::uint32_t>::max()));
  Buffers buf;
  BatchReporter progress(batch, count, total, sink, clock);
  std::uint32_t skipped = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const BatchEntry& e = entries[i];
    progress.at(static_cast<std::uint32_t>(i));
    ZAVC_CO_ASSIGN(auto stream, link.open_item_stream());
    const auto index = static_cast<std::uint32_t>(first + i);
    // A write or finish that fails: the entry is skipped when the peer
    // refused just this entry, otherwise the batch ends.
    auto lost = [&](Error err) -> std::optional<Error> {
      if (refused_by_peer(*stream)) {
        ++skipped;
        return std::nullopt;
      }
      return err;
    };
    if (e.dir) {
      auto header = wire::file_stream_header_v2(batch, index, true, e.rel_path, 0);
      if (!header) co_return fail(std::move(header).error());
      auto w = co_await stream->write_all(*header);
      if (!w) {
        if (auto err = lost(std::move(w).error())) co_return fail(std::move(*err));
        continue;
      }
      if (auto f = finish_written(*stream); !f) {
        if (auto err = lost(std::move(f).error())) co_return fail(std::move(*err));
      }
      continue;
    }
    auto file = co_await open_blocking(e.path, e.rel_path.find('/') == std::string::npos, buf);
    Result<std::vector<std::uint8_t>> header = fail("");
    if (file) {
      header = wire::file_stream_header_v2(batch, index, false, e.rel_path, file->size);
      if (!header) file = fail(std::move(header).error());
    }
    if (!file) {
      ZLOG_WARN(k_log, "файл не прочитан", log::kv("file", e.path.string()), log::kv("error", file.error().full()));
      auto announced = wire::file_stream_header_v2(batch, index, false, e.rel_path,
                                                   std::min(e.size, wire::k_max_file_size));
      // Announced and ended without content: the peer reads the header and
      // reports the entry as broken off. A reset could drop the header, and
      // the entry would then go unreported.
      if (announced && co_await stream->write_all(*announced)) {
        (void)stream->finish();
      } else {
        stream->reset(k_code_unreadable);
      }
      ++skipped;
      continue;
    }
    auto w = co_await stream->write_all(*header);
    if (!w) {
      if (auto err = lost(std::move(w).error())) co_return fail(std::move(*err));
      continue;
    }
    auto copied = co_await copy_to_stream(file->fd.get(), *stream, file->size, std::move(file->first), buf, progress);
    switch (copied.end) {
      case CopyEnd::Done:
        if (auto f = finish_written(*stream); !f) {
          if (auto err = lost(std::move(f).error())) co_return fail(std::move(*err));
        }
        break;
      case CopyEnd::Short:
        co_await abandon(*stream);
        ++skipped;
        break;
      case CopyEnd::ReadFailed:
        co_await abandon(*stream);
        co_return fail(std::move(copied.error));
      case CopyEnd::WriteFailed:
        if (auto err = lost(std::move(copied.error))) co_return fail(std::move(*err));
        break;
    }
  }
  progress.finish(skipped);
  co_return skipped;
}

}  // namespace

core::Task<void> send_file(std::shared_ptr<ItemLink> link, fs::path path, std::uint32_t id, FileSendSink sink,
                           core::Clock* clock) {
  auto r = co_await send_file_steps(*link, path, id, sink, clock ? *clock : core::system_clock());
  if (r) {
    sink(FileDone{id});
  } else {
    sink(FileFailed{id, r.error().full()});
  }
}

core::Task<void> send_batch(std::shared_ptr<ItemLink> link, std::vector<BatchEntry> entries, std::uint32_t batch,
                            std::uint32_t first, BatchSendSink sink, core::Clock* clock) {
  auto r = co_await send_batch_steps(*link, entries, batch, first, sink, clock ? *clock : core::system_clock());
  if (r) {
    sink(BatchDone{batch, *r});
  } else {
    sink(BatchFailed{batch, r.error().full()});
  }
}

}  // namespace zavc::files
