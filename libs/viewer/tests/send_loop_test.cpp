// The send loop: one write per wake-up, input dropped while control is off,
// the stream finished at the end, and a failed write ending the loop.
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/viewer/session_tasks.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::viewer {
namespace {

// Keeps every write apart; fails every write once `fail` is set.
struct Written {
  std::vector<std::vector<std::uint8_t>> writes;
  bool finished = false;
  bool fail = false;
};

class RecordingStream final : public core::SendStream {
 public:
  explicit RecordingStream(std::shared_ptr<Written> w) : w_(std::move(w)) {}
  core::Task<Result<void>> write_all(std::span<const std::uint8_t> data) override {
    if (w_->fail) co_return fail(core::StreamError::Reset, "поток сброшен");
    w_->writes.emplace_back(data.begin(), data.end());
    co_return Result<void>{};
  }
  Result<void> finish() override {
    w_->finished = true;
    return {};
  }

 private:
  std::shared_ptr<Written> w_;
};

std::vector<std::uint8_t> tags_in(const std::vector<std::uint8_t>& bytes) {
  core::MemoryRecvStream s(bytes);
  std::vector<std::uint8_t> tags;
  for (;;) {
    auto m = zavc::test::run_task(wire::read_viewer_msg(s));
    EXPECT_TRUE(m);
    if (!m || !*m) return tags;
    tags.push_back(wire::viewer_msg_tag(**m));
  }
}

TEST(SendLoop, WritesEachWakeUpAtOnceAndDropsInputWhileControlIsOff) {
  struct Case {
    const char* name;
    bool input;
    std::vector<wire::ViewerMsg> queued;
    std::vector<std::vector<std::uint8_t>> writes;  // tags per write
  };
  const Case cases[] = {
      {"input off: only the chat", false, {wire::vm::MouseMove{1, 2}, wire::vm::Chat{"привет"}}, {{9}}},
      {"input off: nothing to write",
       false,
       {wire::vm::MouseMove{1, 2}, wire::vm::TextInput{"a"}, wire::vm::ReleaseKeys{}},
       {}},
      {"input on: everything in order",
       true,
       {wire::vm::MouseMove{1, 2}, wire::vm::Chat{"x"}, wire::vm::Key{0x41, true}, wire::vm::TextInput{"ё"}},
       {{1, 9, 4, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = MsgQueue::make();
    for (const auto& m : c.queued) tx.push(m);
    tx = {};
    auto w = std::make_shared<Written>();
    zavc::test::run_task(send_loop(std::move(rx), make_flag(c.input), std::make_unique<RecordingStream>(w)));
    std::vector<std::vector<std::uint8_t>> got;
    for (const auto& bytes : w->writes) got.push_back(tags_in(bytes));
    EXPECT_EQ(got, c.writes);
    EXPECT_TRUE(w->finished);
  }
}

core::Task<void> push_later(MsgQueue::Sender tx, std::shared_ptr<Written> w) {
  // The loop is waiting on an empty queue: each push is one wake-up.
  tx.push(wire::vm::Chat{"один"});
  for (int i = 0; i < 1000 && w->writes.empty(); ++i) {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
  EXPECT_EQ(w->writes.size(), 1u);
  w->fail = true;
  tx.push(wire::vm::Chat{"два"});
}

TEST(SendLoop, AFailedWriteEndsTheLoopAndLaterMessagesAreDropped) {
  auto [tx, rx] = MsgQueue::make();
  auto w = std::make_shared<Written>();
  MsgQueue::Sender kept = tx;
  zavc::test::run_task([](MsgQueue::Receiver rx, MsgQueue::Sender tx, std::shared_ptr<Written> w) -> core::Task<void> {
    using namespace asio::experimental::awaitable_operators;
    co_await (send_loop(std::move(rx), make_flag(true), std::make_unique<RecordingStream>(w)) &&
              push_later(std::move(tx), w));
  }(std::move(rx), std::move(tx), w));
  // The loop ended while a sender is still alive.
  EXPECT_EQ(w->writes.size(), 1u);
  EXPECT_TRUE(w->finished);
  EXPECT_FALSE(kept.push(wire::vm::Chat{"три"}));
}

}  // namespace
}  // namespace zavc::viewer
