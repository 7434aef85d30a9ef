// The item streams of a session as file transfer uses them: one
// unidirectional stream per file or batch entry, opened towards the peer or
// accepted from it, with the QUIC stop and reset codes. The session's QUIC
// connection implements it (p2p_link.hpp); tests use memory_link_pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"

namespace zavc::files {

// Stop and reset codes of item streams.
inline constexpr std::uint64_t k_code_refused_header = 5;  // header unreadable, no right, batch unknown
inline constexpr std::uint64_t k_code_unreadable = 6;      // the sender cannot deliver the entry
inline constexpr std::uint64_t k_code_entry_failed = 7;    // the receiver could not store the entry
inline constexpr std::uint64_t k_code_file_refused = 8;    // the person refused a single file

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
};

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
