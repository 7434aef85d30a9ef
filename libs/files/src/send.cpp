#include "zavc/files/send.hpp"

#include <algorithm>
#include <limits>

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "zavc/files/disk.hpp"
#include "zavc/files/save.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/semaphore.hpp"
#include "zavc/wire/file_header.hpp"

namespace fs = std::filesystem;

namespace zavc::files {

static_assert(k_max_read_chunk == k_copy_chunk, "the sender's largest read is the receiver's chunk");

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

// Copies exactly size bytes of the file to the stream; bytes the file
// gained meanwhile are never sent. buf.a holds the stream's header (head
// bytes) followed by the file's first chunk, so both leave in one write.
core::Task<CopyResult> copy_to_stream(int fd, ItemSendStream& s, std::uint64_t size, std::size_t head,
                                      Result<std::size_t> first, Buffers& buf, WrittenSink& sink) {
  using namespace asio::experimental::awaitable_operators;
  std::uint64_t left = size;
  std::size_t chunk = k_read_chunk;
  auto want = [&left, &chunk] { return static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk)); };
  const std::size_t n0 = left > 0 && first ? *first : 0;
  if (n0 == 0) {
    // No content to go with the header: it goes alone.
    if (head > 0) {
      auto w = co_await s.write_all(std::span(buf.a).first(head));
      if (!w) co_return CopyResult{CopyEnd::WriteFailed, std::move(w).error()};
    }
    if (left == 0) co_return CopyResult{};
    if (!first) co_return CopyResult{CopyEnd::ReadFailed, std::move(first).error()};
    co_return CopyResult{CopyEnd::Short, Error("файл изменился во время отправки")};
  }
  std::size_t n = n0;
  for (;;) {
    if (n == 0) co_return CopyResult{CopyEnd::Short, Error("файл изменился во время отправки")};
    left -= n;
    auto out = std::span(buf.a).first(head + n);
    head = 0;
    if (left == 0) {
      auto w = co_await s.write_all(out);
      if (!w) co_return CopyResult{CopyEnd::WriteFailed, std::move(w).error()};
      sink.written(n);
      co_return CopyResult{};
    }
    Race race;
    auto [w, next] = co_await (write_chunk(s, out, race) && read_chunk(fd, Buffers::of(buf.b, want()), race));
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
  Result<std::size_t> first = std::size_t{0};  // the first chunk, in buf.a after room bytes
};

// Opens the file and reads its first chunk in one trip to the blocking pool,
// leaving room for the stream's header in front of it.
core::Task<Result<Opened>> open_blocking(const fs::path& path, bool follow_links, Buffers& buf, std::size_t room) {
  auto job = [&path, follow_links, &buf, room]() -> Result<Opened> {
    ZAVC_ASSIGN_OR_RETURN(Fd fd, open_for_reading(path, follow_links));
    ZAVC_ASSIGN_OR_RETURN(std::uint64_t size, file_size(fd.get()));
    Opened out{std::move(fd), size};
    const std::size_t n = size <= wire::k_max_file_size ? std::min<std::uint64_t>(size, k_read_chunk) : 0;
    auto into = Buffers::of(buf.a, room + n).subspan(room);
    if (n > 0) out.first = read_full(out.fd.get(), into);
    return out;
  };
  co_return co_await core::spawn_blocking(job);
}

// Puts the header in the room open_blocking left for it. Headers carry the
// size in a fixed field, so their length is known before the size is.
Result<void> place_header(Buffers& buf, std::size_t room, const std::vector<std::uint8_t>& header) {
  if (header.size() != room) return fail("заголовок потока не поместился");
  std::copy(header.begin(), header.end(), buf.a.begin());
  return {};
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

// Why a send ended, when a person stopped it on either side.
std::optional<std::string> stopped_text(const std::shared_ptr<TransferStop>& stop, const ItemSendStream* stream) {
  if (stop && stop->stopped()) return std::string(k_cancelled_text);
  if (stream && stream->stop_code() == k_code_cancelled) return std::string(k_stopped_there_text);
  return std::nullopt;
}

core::Task<Result<void>> send_file_steps(ItemLink& link, const fs::path& path, std::uint32_t id,
                                         const FileSendSink& sink, core::Clock& clock,
                                         const std::shared_ptr<TransferStop>& stop) {
  const std::string name = last_name(path).value_or("файл");
  auto probe = wire::file_stream_header_v1(id, name, 0);
  if (!probe) co_return fail(std::move(probe).error());
  Buffers buf;
  ZAVC_CO_ASSIGN(Opened file, open_blocking(path, true, buf, probe->size()));
  if (file.size > wire::k_max_file_size) co_return fail("файл больше 8 ГБ");
  if (auto why = stopped_text(stop, nullptr)) co_return fail(std::move(*why));
  ZAVC_CO_ASSIGN(auto stream, link.open_item_stream());
  auto held = TransferStop::hold(stop, *stream);
  auto header = wire::file_stream_header_v1(id, name, file.size);
  if (!header) co_return fail(std::move(header).error());
  ZAVC_CO_TRY(place_header(buf, probe->size(), *header));
  FileReporter progress(id, file.size, sink, clock);
  auto copied =
      co_await copy_to_stream(file.fd.get(), *stream, file.size, probe->size(), std::move(file.first), buf, progress);
  if (auto why = stopped_text(stop, stream.get()); why && copied.end != CopyEnd::Done) co_return fail(std::move(*why));
  if (copied.end != CopyEnd::Done) {
    // The peer must never take a cut file for a whole one.
    if (copied.end != CopyEnd::WriteFailed) co_await abandon(*stream);
    co_return fail(std::move(copied.error));
  }
  sink(FileProgress{id, file.size, file.size});
  if (auto f = finish_written(*stream); !f) {
    if (auto why = stopped_text(stop, stream.get())) co_return fail(std::move(*why));
    co_return fail(std::move(f).error());
  }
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

enum class EntryEnd { Sent, Skipped };

// One entry on its own stream: Skipped when it could not be delivered but
// the batch goes on, an error when the batch has to end.
core::Task<Result<EntryEnd>> send_entry(ItemSendStream& stream, const BatchEntry& e, std::uint32_t batch,
                                        std::uint32_t index, Buffers& buf, BatchReporter& progress) {
  // A write or finish that fails: the entry is skipped when the peer
  // refused just this entry, otherwise the batch ends.
  auto lost = [&stream](Error err) -> Result<EntryEnd> {
    if (refused_by_peer(stream)) return EntryEnd::Skipped;
    return fail(std::move(err));
  };
  if (e.dir) {
    auto header = wire::file_stream_header_v2(batch, index, true, e.rel_path, 0);
    if (!header) co_return fail(std::move(header).error());
    auto w = co_await stream.write_all(*header);
    if (!w) co_return lost(std::move(w).error());
    if (auto f = finish_written(stream); !f) co_return lost(std::move(f).error());
    co_return EntryEnd::Sent;
  }
  auto probe = wire::file_stream_header_v2(batch, index, false, e.rel_path, 0);
  const std::size_t room = probe ? probe->size() : 0;
  auto file = co_await open_blocking(e.path, e.rel_path.find('/') == std::string::npos, buf, room);
  Result<std::vector<std::uint8_t>> header = fail("");
  if (file) {
    header = wire::file_stream_header_v2(batch, index, false, e.rel_path, file->size);
    if (header) {
      if (auto placed = place_header(buf, room, *header); !placed) header = fail(std::move(placed).error());
    }
    if (!header) file = fail(std::move(header).error());
  }
  if (!file) {
    ZLOG_WARN(k_log, "файл не прочитан", log::kv("file", e.path.string()), log::kv("error", file.error()));
    auto announced =
        wire::file_stream_header_v2(batch, index, false, e.rel_path, std::min(e.size, wire::k_max_file_size));
    // Announced and ended without content: the peer reads the header and
    // reports the entry as broken off. A reset could drop the header, and
    // the entry would then go unreported.
    if (announced && co_await stream.write_all(*announced)) {
      (void)stream.finish();
    } else {
      stream.reset(k_code_unreadable);
    }
    co_return EntryEnd::Skipped;
  }
  auto copied =
      co_await copy_to_stream(file->fd.get(), stream, file->size, room, std::move(file->first), buf, progress);
  switch (copied.end) {
    case CopyEnd::Done:
      if (auto f = finish_written(stream); !f) co_return lost(std::move(f).error());
      co_return EntryEnd::Sent;
    case CopyEnd::Short:
      co_await abandon(stream);
      co_return EntryEnd::Skipped;
    case CopyEnd::ReadFailed:
      co_await abandon(stream);
      co_return fail(std::move(copied.error));
    case CopyEnd::WriteFailed:
      co_return lost(std::move(copied.error));
  }
  co_return fail(std::move(copied.error));
}

// What the workers of one batch share; they all run on the batch's strand.
struct BatchRun {
  ItemLink& link;
  const std::vector<BatchEntry>& entries;
  std::uint32_t batch, first;
  BatchReporter& progress;
  const std::shared_ptr<TransferStop>& stop;
  // Streams are opened in the order of the entries: a worker takes the
  // next entry and opens its stream while it holds this.
  std::shared_ptr<core::Semaphore> opening = core::Semaphore::make(1);
  std::size_t next = 0;
  std::uint32_t skipped = 0;
  std::optional<Error> failed;  // the first error that ends the batch
};

// Takes entries one after the other until none is left or the batch failed.
core::Task<void> batch_worker(BatchRun& run) {
  Buffers buf;
  for (;;) {
    std::size_t i = 0;
    Result<std::unique_ptr<ItemSendStream>> stream = fail("");
    {
      auto turn = co_await run.opening->acquire();
      if (auto why = stopped_text(run.stop, nullptr); why && !run.failed) run.failed = Error(std::move(*why));
      if (run.failed || run.next >= run.entries.size()) co_return;
      i = run.next++;
      run.progress.at(static_cast<std::uint32_t>(i));
      stream = co_await run.link.open_item_stream();
    }
    Result<EntryEnd> end = fail("");
    if (stream) {
      auto held = TransferStop::hold(run.stop, **stream);
      end = co_await send_entry(**stream, run.entries[i], run.batch, static_cast<std::uint32_t>(run.first + i), buf,
                                run.progress);
      // Stopped by a person on either side: the batch ends here.
      if (auto why = stopped_text(run.stop, stream->get())) end = fail(std::move(*why));
    } else {
      end = fail(std::move(stream).error());
    }
    if (!end) {
      if (!run.failed) run.failed = std::move(end).error();
      co_return;
    }
    if (*end == EntryEnd::Skipped) ++run.skipped;
  }
}

core::Task<Result<std::uint32_t>> send_batch_steps(ItemLink& link, const std::vector<BatchEntry>& entries,
                                                   std::uint32_t batch, std::uint32_t first, const BatchSendSink& sink,
                                                   core::Clock& clock, const std::shared_ptr<TransferStop>& stop) {
  using namespace asio::experimental::awaitable_operators;
  static_assert(k_batch_streams == 4, "one worker per stream in flight below");
  std::uint64_t total = 0;
  for (const auto& e : entries) total += e.size;
  const auto count =
      static_cast<std::uint32_t>(std::min<std::size_t>(entries.size(), std::numeric_limits<std::uint32_t>::max()));
  BatchReporter progress(batch, count, total, sink, clock);
  BatchRun run{link, entries, batch, first, progress, stop};
  // Made before they are awaited: g++ 12 destroys arguments written inside
  // a co_await expression twice.
  auto w1 = batch_worker(run);
  auto w2 = batch_worker(run);
  auto w3 = batch_worker(run);
  auto w4 = batch_worker(run);
  co_await (std::move(w1) && std::move(w2) && std::move(w3) && std::move(w4));
  if (run.failed) co_return fail(std::move(*run.failed));
  progress.finish(run.skipped);
  co_return run.skipped;
}

}  // namespace

core::Task<void> send_file(std::shared_ptr<ItemLink> link, fs::path path, std::uint32_t id, FileSendSink sink,
                           core::Clock* clock, std::shared_ptr<TransferStop> stop) {
  auto r = co_await send_file_steps(*link, path, id, sink, clock ? *clock : core::system_clock(), stop);
  if (r) {
    sink(FileDone{id});
  } else {
    sink(FileFailed{id, r.error().full()});
  }
}

core::Task<void> send_batch(std::shared_ptr<ItemLink> link, std::vector<BatchEntry> entries, std::uint32_t batch,
                            std::uint32_t first, BatchSendSink sink, core::Clock* clock,
                            std::shared_ptr<TransferStop> stop) {
  auto r = co_await send_batch_steps(*link, entries, batch, first, sink, clock ? *clock : core::system_clock(), stop);
  if (r) {
    sink(BatchDone{batch, *r});
  } else {
    sink(BatchFailed{batch, r.error().full()});
  }
}

}  // namespace zavc::files
