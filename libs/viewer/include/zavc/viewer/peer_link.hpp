// The viewer's one door to the host: an unbounded queue of ViewerMsg that
// the send loop drains, and the host's capability word that decides which
// kinds may go through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::viewer {

// The host capability word: bits 0..8 from every SessionInfo, bit 9 for
// good after FeatureLevel. Written by the host-message loop only, read from
// any thread.
class HostCaps {
 public:
  std::uint16_t load() const { return bits_.load(std::memory_order_acquire); }
  void store(std::uint16_t bits) { bits_.store(bits, std::memory_order_release); }
  void set(std::uint16_t bits) { bits_.fetch_or(bits, std::memory_order_acq_rel); }

 private:
  std::atomic<std::uint16_t> bits_{0};
};

// An unbounded multi-producer queue of ViewerMsg with one consumer. It ends
// for the consumer when every sender is gone (after what they queued), and
// drops pushes once the consumer is gone. A pointer move queued right after
// another still waiting replaces it, so a stalled host costs one position,
// not one per mouse event.
class MsgQueue {
 public:
  class Receiver;

  // A sender handle; copies share one registration, and the queue ends for
  // the receiver when the last copy is released.
  class Sender {
   public:
    Sender() = default;
    // False when the message was dropped (the receiver is gone).
    bool push(wire::ViewerMsg msg) const;
    explicit operator bool() const { return token_ != nullptr; }

   private:
    friend class MsgQueue;
    struct Token;
    explicit Sender(std::shared_ptr<Token> t) : token_(std::move(t)) {}
    std::shared_ptr<Token> token_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept;
    ~Receiver();
    // Waits for at least one message and moves every waiting one into out
    // (appended, in queue order). False once every sender is gone and
    // nothing is left.
    core::Task<bool> next_batch(std::vector<wire::ViewerMsg>& out);
    // Without waiting: the waiting messages (appended).
    void take_ready(std::vector<wire::ViewerMsg>& out);

   private:
    friend class MsgQueue;
    explicit Receiver(std::shared_ptr<MsgQueue> q) : q_(std::move(q)) {}
    void release();
    std::shared_ptr<MsgQueue> q_;
  };

  static std::pair<Sender, Receiver> make();

  std::size_t size() const;

 private:
  bool push(wire::ViewerMsg msg);
  void senders_gone();
  void receiver_gone();

  mutable std::mutex mutex_;
  std::deque<wire::ViewerMsg> items_;
  bool no_senders_ = false;
  bool no_receiver_ = false;
  core::Notify ready_;
};

// The per-session sender handed to the owner, its handlers and the tasks.
// Cheap to copy; every copy shares the queue and the capability word.
class PeerLink {
 public:
  PeerLink() = default;
  PeerLink(MsgQueue::Sender tx, std::shared_ptr<HostCaps> caps) : tx_(std::move(tx)), caps_(std::move(caps)) {}

  // Queues the message unless the host's capability word lacks the bit its
  // kind needs; a refused or undeliverable message is dropped silently.
  // Never waits.
  void send(wire::ViewerMsg msg) const;
  // Queues without the capability test: the session's own records
  // (ViewerCaps, KeyFrameRequest, ItemsResult, FrameAck).
  void push(wire::ViewerMsg msg) const;

  std::uint16_t caps() const { return caps_ ? caps_->load() : 0; }
  const std::shared_ptr<HostCaps>& host_caps() const { return caps_; }
  const MsgQueue::Sender& sender() const { return tx_; }
  explicit operator bool() const { return static_cast<bool>(tx_); }

 private:
  MsgQueue::Sender tx_;
  std::shared_ptr<HostCaps> caps_;
};

// A session's link where it is filled in only once the session has started
// (and emptied at its end): what is sent meanwhile is dropped.
struct LinkSlot {
  std::mutex mutex;
  PeerLink link;
  void send(wire::ViewerMsg msg) {
    std::lock_guard lock(mutex);
    if (link) link.send(std::move(msg));
  }
  // The session's own records, without the capability test.
  void push(wire::ViewerMsg msg) {
    std::lock_guard lock(mutex);
    if (link) link.push(std::move(msg));
  }
  void set(PeerLink l) {
    std::lock_guard lock(mutex);
    link = std::move(l);
  }
  // Whether send() would let the record through to the host now.
  bool accepts(const wire::ViewerMsg& msg) {
    std::lock_guard lock(mutex);
    return link && wire::host_accepts(link.caps(), msg);
  }
};

}  // namespace zavc::viewer
