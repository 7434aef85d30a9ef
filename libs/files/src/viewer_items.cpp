/*
 * Takes in the item streams that a host opens towards a viewer, stores what they carry and tells
 * both the host and the local sink how it went. accept_item_streams takes a slot, accepts a stream
 * and spawns a receiver; receive_items then reads the header and stores either a single file or
 * one entry of a batch. The receivers of one acceptor share an IncomingBatches table, through
 * which entries of the same batch meet in one object, and may share an ItemStops table, through
 * which a batch is stopped by its number. Both tables lock their own mutex, since receivers run
 * side by side.
 */
#include "zavc/files/viewer_items.hpp"

#include <fmt/format.h>

#include "zavc/files/offer.hpp"
#include "zavc/core/semaphore.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/core/log.hpp"

namespace fs = std::filesystem;

namespace zavc::viewer {

namespace {

constexpr const char* k_log = "zavlink_poc::viewer";

std::string saved_name(const fs::path& p) { return files::last_name(p).value_or(""); }

// The slot is not used in the body. It is a parameter so that it lives as long as this coroutine
// and is given back however the receive ends, which lets the acceptor take the next stream.
core::Task<void> receive_in_slot(core::Semaphore::Held slot, std::unique_ptr<files::ItemRecvStream> stream,
                                 ItemReportSink report, ItemEventSink sink, std::shared_ptr<IncomingBatches> batches,
                                 fs::path downloads, std::shared_ptr<ItemStops> stops) {
  // Made before it is awaited: g++ 12 destroys by-value arguments written
  // inside a co_await expression twice.
  auto task = receive_items(std::move(stream), std::move(report), std::move(sink), std::move(batches),
                            std::move(downloads), std::move(stops));
  co_await std::move(task);
}

}  // namespace

// Lookup and insertion share one lock, so two first entries arriving together cannot make two
// batches. The base folder counts just for the call that creates the batch. Nothing is removed
// here, so the limit covers the whole life of the table; a batch already known is still found when
// the table is full.
Result<std::shared_ptr<files::IncomingBatch>> IncomingBatches::find_or_add(std::uint32_t batch, const fs::path& base) {
  std::lock_guard lock(mutex_);
  auto it = batches_.find(batch);
  if (it != batches_.end()) return it->second;
  if (batches_.size() >= k_max_incoming_batches) return fail("слишком много пачек файлов за сеанс");
  files::BatchLimits limits;
  limits.max_entries = max_entries_;
  limits.offered = false;
  auto b = std::make_shared<files::IncomingBatch>(base, std::move(limits), space_);
  batches_.emplace(batch, b);
  return b;
}

// Makes the stop on first use, from either side: a stop() that comes before the batch's first
// stream is remembered, and receive_items then finds it already set. Gives null for a new batch
// once the table is full.
std::shared_ptr<files::TransferStop> ItemStops::of(std::uint32_t batch) {
  std::lock_guard lock(mutex_);
  auto it = stops_.find(batch);
  if (it != stops_.end()) return it->second;
  if (stops_.size() >= k_max_incoming_batches) return nullptr;
  auto stop = std::make_shared<files::TransferStop>();
  stops_.emplace(batch, stop);
  return stop;
}

void ItemStops::stop(std::uint32_t batch) {
  // The table's lock is released when of() returns, so the stop itself runs outside it.
  if (auto s = of(batch)) s->stop();
}

core::Task<void> accept_item_streams(std::shared_ptr<files::ItemLink> link, ItemReportSink report, ItemEventSink sink,
                                     fs::path downloads, std::shared_ptr<ItemStops> stops, files::SpaceRule space,
                                     std::uint32_t max_entries) {
  auto ex = co_await asio::this_coro::executor;
  auto batches = std::make_shared<IncomingBatches>(std::move(space), max_entries);
  auto slots = core::Semaphore::make(k_max_parallel_items);
  // The receivers belong to the acceptor: it returns once they have ended,
  // and when it is cancelled they are cancelled with it.
  core::TaskGroup receivers;
  std::exception_ptr stopped;
  try {
    for (;;) {
      // The slot comes before the stream: with k_max_parallel_items receivers at work, further
      // streams are left unaccepted in the link.
      auto slot = co_await slots->acquire();
      auto stream = co_await link->accept_item_stream();
      // The link's end is the normal way out. Receivers still at work are not cancelled then, just
      // waited for below.
      if (!stream) break;
      receivers.spawn(ex,
                      receive_in_slot(std::move(slot), std::move(*stream), report, sink, batches, downloads, stops));
    }
  } catch (...) {
    // A catch block may not contain co_await, so the exception is kept, the receivers are awaited
    // outside, and it is thrown on afterwards.
    stopped = std::current_exception();
    receivers.cancel();
  }
  // The wait itself must not be cut short by the cancellation just caught.
  co_await asio::this_coro::reset_cancellation_state();
  co_await receivers.wait();
  if (stopped) std::rethrow_exception(stopped);
}

core::Task<void> receive_items(std::unique_ptr<files::ItemRecvStream> stream, ItemReportSink report, ItemEventSink sink,
                               std::shared_ptr<IncomingBatches> batches, fs::path downloads,
                               std::shared_ptr<ItemStops> stops) {
  auto header = co_await wire::read_file_stream_header(*stream);
  if (!header) {
    // Without a header there is no number to answer under, so neither the report nor the sink is
    // called.
    ZLOG_DEBUG(k_log, "поток файла от хоста не разобран", log::kv("error", header.error()));
    co_return;
  }
  if (auto* one = std::get_if<wire::FileHeader>(&*header)) {
    auto saved = co_await files::receive_file(*stream, *one, downloads, batches->space());
    if (saved) {
      std::string name = saved_name(*saved);
      // The report goes first because it copies the name; the sink's event then moves it away.
      report(wire::vm::ItemsResult{one->batch, true, name});
      sink(ItemFileResult{std::move(name), {}, one->size, true});
    } else {
      std::string text = saved.error().full();
      report(wire::vm::ItemsResult{one->batch, false, text});
      sink(ItemFileResult{{}, std::move(text), 0, false});
    }
    co_return;
  }
  const auto& entry = std::get<wire::BatchEntryHeader>(*header);
  Result<fs::path> saved = fail("");
  auto batch = batches->find_or_add(entry.batch, downloads);
  auto stop = stops ? stops->of(entry.batch) : nullptr;
  if (batch) {
    // Lives to the end of this block, so the stop is tied to the stream while receive_batch reads
    // from it.
    auto held = files::TransferStop::hold(stop, *stream);
    saved = co_await files::receive_batch(*stream, entry, **batch);
  } else {
    saved = fail(std::move(batch).error());
  }
  // After a stop the receive error is a mere consequence, so the stop's own text replaces it. An
  // entry that was saved before the stop took effect stays a success.
  if (!saved && stop && stop->stopped()) saved = fail(std::string(files::k_stopped_there_text));
  if (saved) {
    // The result's batch field carries the entry's index here, while the sink gets the batch
    // number: entry 3 of batch 7 is answered with 3 and shown locally under 7.
    report(wire::vm::ItemsResult{entry.index, true, saved_name(*saved)});
    sink(ItemEntryResult{entry.size, entry.batch, true});
  } else {
    ZLOG_DEBUG(k_log, "элемент от хоста не принят", log::kv("error", saved.error()), log::kv("path", entry.path));
    stream->stop(files::k_code_entry_failed);
    report(wire::vm::ItemsResult{entry.index, false, saved.error().full()});
    sink(ItemEntryResult{0, entry.batch, false});
  }
}

}  // namespace zavc::viewer
