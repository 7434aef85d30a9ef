// The viewer's side of item streams from the host: an acceptor that takes
// every item stream of the session and one receiver per stream, which saves
// the item in the downloads folder, reports it to the host and tells the
// session's owner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "zavc/files/item_link.hpp"
#include "zavc/files/save.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::viewer {

// Receivers running at once per session; the acceptor waits for a free one
// before it takes the next stream, so QUIC flow control holds the host back.
inline constexpr std::size_t k_max_parallel_items = 16;
// Distinct batch numbers one session may use.
inline constexpr std::size_t k_max_incoming_batches = 1024;
// Entries one batch may bring: nobody here was asked, so a batch is held
// well below what an offer may announce; the reserve bounds the whole.
inline constexpr std::uint32_t k_max_unasked_entries = 10000;

// Result of one single file (the owner's ViewerEvent 4).
struct ItemFileResult {
  std::string name;   // saved name; empty on failure
  std::string error;  // empty on success
  std::uint64_t size = 0;
  bool ok = false;
};
// Result of one batch entry (the owner's ViewerEvent 16).
struct ItemEntryResult {
  std::uint64_t size = 0;
  std::uint32_t batch = 0;
  bool ok = false;
};
using ItemEvent = std::variant<ItemFileResult, ItemEntryResult>;
using ItemEventSink = std::function<void(ItemEvent)>;
// Puts an item report (vm::ItemsResult) straight on the session's outgoing
// queue, without the host-capability test, and wakes the send loop; a
// closed queue drops it. Never blocks.
using ItemReportSink = std::function<void(wire::ViewerMsg)>;

// The session's folder batches being received, by batch number, how many
// entries each may bring, and how they and its single files treat the free
// space.
class IncomingBatches {
 public:
  explicit IncomingBatches(files::SpaceRule space = {}, std::uint32_t max_entries = k_max_unasked_entries)
      : space_(std::move(space)), max_entries_(max_entries) {}
  // The batch's record, made on first sight; fails once the session has
  // seen too many batch numbers.
  Result<std::shared_ptr<files::IncomingBatch>> find_or_add(std::uint32_t batch, const std::filesystem::path& base);
  const files::SpaceRule& space() const { return space_; }

 private:
  files::SpaceRule space_;
  std::uint32_t max_entries_;
  std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<files::IncomingBatch>> batches_;
};

// The stops of the batches this session receives, by batch number: the
// window stops one, its entries under way and to come are stopped with
// files::k_code_cancelled. Any thread.
class ItemStops {
 public:
  // The batch's stop, made on first sight (none once too many were seen).
  std::shared_ptr<files::TransferStop> of(std::uint32_t batch);
  void stop(std::uint32_t batch);

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<files::TransferStop>> stops_;
};

// Runs until the connection delivers no more streams and every receiver it
// started has ended. downloads is where everything goes
// (platform::downloads_dir()); the host never chooses it. An item that
// would leave less than the reserve free is refused, and so is an entry past
// the first max_entries of its batch.
core::Task<void> accept_item_streams(std::shared_ptr<files::ItemLink> link, ItemReportSink report, ItemEventSink sink,
                                     std::filesystem::path downloads, std::shared_ptr<ItemStops> stops = nullptr,
                                     files::SpaceRule space = {}, std::uint32_t max_entries = k_max_unasked_entries);

core::Task<void> receive_items(std::unique_ptr<files::ItemRecvStream> stream, ItemReportSink report, ItemEventSink sink,
                               std::shared_ptr<IncomingBatches> batches, std::filesystem::path downloads,
                               std::shared_ptr<ItemStops> stops = nullptr);

}  // namespace zavc::viewer
