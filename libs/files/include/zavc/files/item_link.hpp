// The item streams of a session as file transfer uses them: one
// unidirectional stream per file or batch entry, opened towards the peer or
// accepted from it, with the QUIC stop and reset codes. The session's QUIC
// connection implements it (p2p_link.hpp); tests use memory_link_pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"

namespace zavc::files {

// Stop and reset codes of item streams.
inline constexpr std::uint64_t k_code_refused_header = 5;  // header unreadable, no right, batch unknown
inline constexpr std::uint64_t k_code_unreadable = 6;      // the sender cannot deliver the entry
inline constexpr std::uint64_t k_code_entry_failed = 7;    // the receiver could not store the entry
inline constexpr std::uint64_t k_code_file_refused = 8;    // the person refused a single file
// The person on either side stopped the transfer: a reset by the sender, a
// stop by the receiver. Older peers take it as any other broken stream.
inline constexpr std::uint64_t k_code_cancelled = 9;

// What each side says of a transfer stopped by its person: here, and as
// the other side learns it from the code.
inline constexpr std::string_view k_cancelled_text = "отменено";
inline constexpr std::string_view k_stopped_there_text = "остановлено на том компьютере";

// Released unfinished, the stream is finished (bytes written still arrive).
class ItemSendStream : public core::SendStream {
 public:
  // Abandons the stream; the peer's read fails with the code. Bytes not yet
  // delivered may be dropped: wait for delivered() first when they matter.
  virtual void reset(std::uint64_t code) = 0;
  // Waits until the peer has every byte written so far; fails when the
  // stream was stopped or the connection lost.
  virtual core::Task<Result<void>> delivered() = 0;
  // Set once the peer asked to stop sending.
  virtual std::optional<std::uint64_t> stop_code() const = 0;
};

// Released before its end, the stream is stopped with code 0.
class ItemRecvStream : public core::RecvStream {
 public:
  // Asks the peer to stop sending.
  virtual void stop(std::uint64_t code) = 0;
  // The code the peer reset the stream with, once it did.
  virtual std::optional<std::uint64_t> reset_code() const = 0;
};

// Stops a transfer from any thread: the streams its task holds now are
// reset (sending) or stopped (receiving) with k_code_cancelled, and those
// it would take later at once. The task holds each stream while it uses it.
class TransferStop {
 public:
  void stop();
  bool stopped() const;

  // Registers the stream until the hold ends; the stream must outlive it.
  class Hold {
   public:
    Hold() = default;
    Hold(std::shared_ptr<TransferStop> owner, void* stream) : owner_(std::move(owner)), stream_(stream) {}
    Hold(Hold&& o) noexcept : owner_(std::move(o.owner_)), stream_(std::exchange(o.stream_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold();

   private:
    std::shared_ptr<TransferStop> owner_;
    void* stream_ = nullptr;
  };
  // A null stop holds nothing.
  static Hold hold(const std::shared_ptr<TransferStop>& stop, ItemSendStream& stream);
  static Hold hold(const std::shared_ptr<TransferStop>& stop, ItemRecvStream& stream);

 private:
  friend class Hold;
  void release(void* stream);

  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::vector<ItemSendStream*> sending_;
  std::vector<ItemRecvStream*> receiving_;
};

// Whether a stream's failure was its sender stopping the transfer.
inline bool stopped_by_sender(const ItemRecvStream& s) { return s.reset_code() == k_code_cancelled; }

class ItemLink {
 public:
  virtual ~ItemLink() = default;
  // Waits while the peer's limit of open streams is reached.
  virtual core::Task<Result<std::unique_ptr<ItemSendStream>>> open_item_stream() = 0;
  // The peer's next item stream; an error once the connection has ended.
  virtual core::Task<Result<std::unique_ptr<ItemRecvStream>>> accept_item_stream() = 0;
};

// Two connected in-process ends; each stream buffers at most stream_capacity
// bytes. close() on either end ends both, like a lost connection.
class MemoryLink final : public ItemLink {
 public:
  struct Shared;
  MemoryLink(std::shared_ptr<Shared> shared, int side) : shared_(std::move(shared)), side_(side) {}
  ~MemoryLink() override;
  core::Task<Result<std::unique_ptr<ItemSendStream>>> open_item_stream() override;
  core::Task<Result<std::unique_ptr<ItemRecvStream>>> accept_item_stream() override;
  void close();
  // Streams opened by this end so far.
  std::size_t opened() const;
  // Streams the peer opened that this end has not accepted yet.
  std::size_t unaccepted() const;

 private:
  std::shared_ptr<Shared> shared_;
  int side_;
};

std::pair<std::shared_ptr<MemoryLink>, std::shared_ptr<MemoryLink>> memory_link_pair(
    std::size_t stream_capacity = 256 * 1024);

}  // namespace zavc::files
