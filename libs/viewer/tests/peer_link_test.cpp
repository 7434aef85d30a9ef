// The outgoing queue and its capability gate.
#include <gtest/gtest.h>

#include <utility>

#include "zavc/viewer/peer_link.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::viewer {
namespace {

// One message of every kind, in tag order.
template <std::size_t... I>
std::vector<wire::ViewerMsg> every_kind(std::index_sequence<I...>) {
  return {wire::ViewerMsg(std::in_place_index<I>)...};
}
std::vector<wire::ViewerMsg> every_kind() {
  return every_kind(std::make_index_sequence<std::variant_size_v<wire::ViewerMsg>>{});
}

std::vector<std::uint8_t> tags_of(const std::vector<wire::ViewerMsg>& msgs) {
  std::vector<std::uint8_t> out;
  for (const auto& m : msgs) out.push_back(wire::viewer_msg_tag(m));
  return out;
}

std::vector<std::uint8_t> tag_range(std::uint8_t last) {
  std::vector<std::uint8_t> out;
  for (std::uint8_t t = 1; t <= last; ++t) out.push_back(t);
  return out;
}

TEST(PeerLink, CapabilityGateByHostWord) {
  struct Case {
    std::uint16_t word;
    std::vector<std::uint8_t> queued;
  };
  const Case cases[] = {
      {0x000, tag_range(5)},   // before any session info: input only
      {0x001, tag_range(8)},   // clipboard, monitor, quality; chat is not
      {0x1FF, tag_range(23)},  // all but the administrator kinds
      {0x3FF, tag_range(28)}, {0x200, {1, 2, 3, 4, 5, 24, 25, 26, 27, 28}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    auto [tx, rx] = MsgQueue::make();
    auto caps = std::make_shared<HostCaps>();
    caps->store(c.word);
    PeerLink link(std::move(tx), caps);
    for (auto& m : every_kind()) link.send(std::move(m));
    std::vector<wire::ViewerMsg> got;
    rx.take_ready(got);
    EXPECT_EQ(tags_of(got), c.queued);
  }
}

TEST(PeerLink, PushSkipsTheGate) {
  auto [tx, rx] = MsgQueue::make();
  PeerLink link(std::move(tx), std::make_shared<HostCaps>());
  link.push(wire::vm::KeyFrameRequest{});
  link.push(wire::vm::FrameAck{1});
  link.send(wire::vm::FrameAck{2});
  std::vector<wire::ViewerMsg> got;
  rx.take_ready(got);
  EXPECT_EQ(tags_of(got), (std::vector<std::uint8_t>{11, 13}));
}

TEST(MsgQueue, WaitingPointerMovesCollapseIntoTheNewestWithoutReordering) {
  auto [tx, rx] = MsgQueue::make();
  tx.push(wire::vm::MouseMove{1, 1});
  tx.push(wire::vm::MouseMove{2, 2});
  tx.push(wire::vm::MouseButton{1, true});
  // A stalled host: every further move replaces the one still waiting.
  for (std::uint16_t i = 0; i < 50'000; ++i) tx.push(wire::vm::MouseMove{i, 7});
  tx.push(wire::vm::Key{0x41, true});
  tx.push(wire::vm::MouseMove{9, 9});
  std::vector<wire::ViewerMsg> got;
  rx.take_ready(got);
  ASSERT_EQ(tags_of(got), (std::vector<std::uint8_t>{1, 2, 1, 4, 1}));
  EXPECT_EQ(std::get<wire::vm::MouseMove>(got[0]).x, 2);
  EXPECT_EQ(std::get<wire::vm::MouseMove>(got[2]).x, 49'999);
  EXPECT_EQ(std::get<wire::vm::MouseMove>(got[4]).x, 9);
  // A move after the consumer took the queue is not merged into what it took.
  tx.push(wire::vm::MouseMove{10, 10});
  got.clear();
  rx.take_ready(got);
  EXPECT_EQ(tags_of(got), (std::vector<std::uint8_t>{1}));
}

core::Task<std::vector<std::vector<std::uint8_t>>> batches_until_end(MsgQueue::Receiver rx) {
  std::vector<std::vector<std::uint8_t>> out;
  std::vector<wire::ViewerMsg> batch;
  while (co_await rx.next_batch(batch)) {
    out.push_back(tags_of(batch));
    batch.clear();
  }
  co_return out;
}

TEST(MsgQueue, EndsForTheReceiverAfterTheLastSenderWithEverythingQueued) {
  auto [tx, rx] = MsgQueue::make();
  MsgQueue::Sender copy = tx;
  tx.push(wire::vm::Key{1, true});
  copy.push(wire::vm::ReleaseKeys{});
  tx = {};
  copy.push(wire::vm::Scroll{0, 1});
  copy = {};
  auto batches = zavc::test::run_task(batches_until_end(std::move(rx)));
  EXPECT_EQ(batches, (std::vector<std::vector<std::uint8_t>>{{4, 5, 3}}));
}

TEST(MsgQueue, PushesAfterTheReceiverIsGoneAreDropped) {
  auto [tx, rx] = MsgQueue::make();
  EXPECT_TRUE(tx.push(wire::vm::Chat{"a"}));
  rx = {};
  EXPECT_FALSE(tx.push(wire::vm::Chat{std::string(1 << 20, 'x')}));
  PeerLink link(tx, std::make_shared<HostCaps>());
  link.send(wire::vm::Key{1, true});  // returns normally
}

}  // namespace
}  // namespace zavc::viewer
