// Sending files and folder batches to the peer of a session, one item stream
// per file or entry. Progress and the outcome reach the caller only through
// its sink, called on the runtime thread that runs the send (never blocking).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "zavc/files/item_link.hpp"
#include "zavc/files/offer.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::files {

// The first read of a file. The reads grow up to k_max_read_chunk (the
// size the receivers write with) while the stream takes each chunk before
// the disk delivers the next, so a fast stream costs few trips to the disk
// and a slow one never has much read ahead.
inline constexpr std::size_t k_read_chunk = 65536;
inline constexpr std::size_t k_max_read_chunk = 256 << 10;
// Entries of a batch in flight at once: while one waits for the disk or
// for its stream to open, the others are on their way.
inline constexpr std::size_t k_batch_streams = 4;
inline constexpr auto k_progress_interval = std::chrono::milliseconds(200);

// sent and total count file content only.
struct FileProgress {
  std::uint32_t id = 0;
  std::uint64_t sent = 0;
  std::uint64_t total = 0;
};
struct FileDone {
  std::uint32_t id = 0;
};
struct FileFailed {
  std::uint32_t id = 0;
  std::string text;  // the error and its causes, joined by ": "
};
using FileSendEvent = std::variant<FileProgress, FileDone, FileFailed>;
using FileSendSink = std::function<void(FileSendEvent)>;

// index is the 0-based position in the list; sent counts the whole batch.
struct BatchProgress {
  std::uint32_t batch = 0;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::uint64_t sent = 0;
  std::uint64_t total = 0;
};
// skipped: entries that could not be delivered (unreadable, changed size,
// refused by the peer); the rest arrived whole.
struct BatchDone {
  std::uint32_t batch = 0;
  std::uint32_t skipped = 0;
};
struct BatchFailed {
  std::uint32_t batch = 0;
  std::string text;
};
using BatchSendEvent = std::variant<BatchProgress, BatchDone, BatchFailed>;
using BatchSendSink = std::function<void(BatchSendEvent)>;

// Sends one regular file with a "ZLF1" header. Exactly one FileDone or
// FileFailed ends the events of id. A file that shrinks or cannot be read
// midway has its stream reset with 6, so the peer never mistakes it for a
// whole file. Stopped through `stop`, it fails with k_cancelled_text; stopped
// by the peer's person, with k_stopped_there_text.
core::Task<void> send_file(std::shared_ptr<ItemLink> link, std::filesystem::path path, std::uint32_t id,
                           FileSendSink sink, core::Clock* clock = nullptr,
                           std::shared_ptr<TransferStop> stop = nullptr);

// Sends the entries, up to k_batch_streams at once, entry i with index
// first + i and a "ZLF2" header; their streams open in the entries' order. An entry that cannot be opened is announced
// and ended without content, one that shrinks midway is reset with 6, one the peer refuses (stop 7) is skipped; the
// batch goes on with the next. Exactly one BatchDone or BatchFailed ends the events of the batch. Stopped
// (here or there) it fails as send_file does and opens no further stream.
core::Task<void> send_batch(std::shared_ptr<ItemLink> link, std::vector<BatchEntry> entries, std::uint32_t batch,
                            std::uint32_t first, BatchSendSink sink, core::Clock* clock = nullptr,
                            std::shared_ptr<TransferStop> stop = nullptr);

}  // namespace zavc::files
