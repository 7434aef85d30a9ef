/*
 * Puts a p2p connection and its one-way streams behind the item link interfaces, so transfer code
 * can use them just as it uses the memory link. The stream classes own their p2p stream and pass
 * calls straight on, and the link wraps each stream it opens or accepts.
 */
#include "zavc/files/p2p_link.hpp"

namespace zavc::files {

namespace {

class QuicSend final : public ItemSendStream {
 public:
  explicit QuicSend(p2p::SendStream s) : s_(std::move(s)) {}
  core::Task<Result<void>> write_all(std::span<const std::uint8_t> data) override { return s_.write_all(data); }
  Result<void> finish() override { return s_.finish(); }
  void reset(std::uint64_t code) override { s_.reset(code); }
  // Delivery is taken from the stream's own flushed().
  core::Task<Result<void>> delivered() override { return s_.flushed(); }
  std::optional<std::uint64_t> stop_code() const override { return s_.stop_code(); }

 private:
  p2p::SendStream s_;
};

class QuicRecv final : public ItemRecvStream {
 public:
  explicit QuicRecv(p2p::RecvStream s) : s_(std::move(s)) {}
  core::Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override { return s_.read_some(buf); }
  void stop(std::uint64_t code) override { s_.stop(code); }
  std::optional<std::uint64_t> reset_code() const override { return s_.reset_code(); }

 private:
  p2p::RecvStream s_;
};

class QuicLink final : public ItemLink {
 public:
  explicit QuicLink(p2p::Connection c) : c_(std::move(c)) {}
  core::Task<Result<std::unique_ptr<ItemSendStream>>> open_item_stream() override {
    // Waits on this object's connection, so the link must stay alive until the call completes; the
    // same holds for accept_item_stream.
    auto s = co_await c_.open_uni();
    if (!s) co_return fail(std::move(s).error());
    co_return std::make_unique<QuicSend>(std::move(*s));
  }
  core::Task<Result<std::unique_ptr<ItemRecvStream>>> accept_item_stream() override {
    auto s = co_await c_.accept_uni();
    if (!s) co_return fail(std::move(s).error());
    co_return std::make_unique<QuicRecv>(std::move(*s));
  }

 private:
  p2p::Connection c_;
};

}  // namespace

std::shared_ptr<ItemLink> quic_item_link(p2p::Connection conn) { return std::make_shared<QuicLink>(std::move(conn)); }

// For a stream the caller has already accepted itself: it takes the stream over and needs no link.
std::unique_ptr<ItemRecvStream> quic_item_stream(p2p::RecvStream stream) {
  return std::make_unique<QuicRecv>(std::move(stream));
}

}  // namespace zavc::files
