/*
 * Drives the request channel by hand, with no network or real time: requests start as coroutines
 * on an io_context, a test takes their envelopes out with one(), hands replies back with
 * deliver(), and moves a manual clock to reach the timeouts. A change to the channel or the clock
 * shows in a request's result only after pump() has run the coroutines, so look at a result only
 * after it. The last test goes up a layer, to social::request over a port whose session is the
 * same channel or null, and checks the error texts.
 */
#include "zavc/messenger/request_channel.hpp"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <future>

using namespace zavc;
using namespace zavc::messenger;

namespace {

using Reply = Result<proto::RdvServerMsg>;

// Runs channel requests on a private io_context driven by hand.
struct Rig {
  asio::io_context io;
  core::ManualClock clock;
  // Stays below io and clock: members are built in the order they are declared, and this
  // initializer uses both.
  std::shared_ptr<RequestChannel> channel =
      std::make_shared<RequestChannel>(io.get_executor(), clock, std::vector<std::string>{"mail/1"});

  // Ends requests that are still waiting while io and clock exist: closing fails them, the minute
  // is longer than the 15 s waits, and the pump lets the coroutines run to their end.
  ~Rig() {
    channel->close();
    clock.advance(std::chrono::minutes(1));
    pump();
  }
  // poll() stops the context when it runs out of work; restart first.
  void pump() {
    io.restart();
    io.poll();
  }

  // The outer optional stays empty while the exchange is pending; once set, the inner Result tells
  // a reply from an error. The coroutine shares ownership, so a caller may drop the returned
  // pointer.
  std::shared_ptr<std::optional<Reply>> start() {
    auto out = std::make_shared<std::optional<Reply>>();
    asio::co_spawn(io, run(channel, out), asio::detached);
    pump();
    return out;
  }
  static core::Task<void> run(std::shared_ptr<RequestChannel> ch, std::shared_ptr<std::optional<Reply>> out) {
    proto::RdvClientMsg req;
    req.mutable_mail_ack()->set_up_to_id(1);
    *out = co_await ch->exchange(std::move(req));
  }
  std::optional<proto::RdvClientMsg> one() {
    auto fut = asio::co_spawn(io, channel->next_outgoing(), asio::use_future);
    pump();
    // get() blocks, and no other thread runs io, so call this only when an envelope is already
    // queued.
    return fut.get();
  }
  void advance(std::chrono::seconds s) {
    clock.advance(s);
    pump();
  }
};

proto::RdvServerMsg ack_for(std::uint32_t id) {
  proto::RdvServerMsg r;
  r.set_request_id(id);
  r.mutable_ack();
  return r;
}

}  // namespace

TEST(RequestChannel, ReplyByIdAndTimeout) {
  Rig rig;
  auto first = rig.start();
  auto second = rig.start();
  auto a = rig.one(), b = rig.one();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->request_id(), 0u);
  EXPECT_NE(a->request_id(), b->request_id());
  // Only the second request is answered, which shows that replies are matched by ID and not by
  // order.
  EXPECT_TRUE(rig.channel->deliver(ack_for(b->request_id())));
  rig.pump();
  ASSERT_TRUE(*second && **second);
  EXPECT_FALSE(first->has_value());
  rig.advance(std::chrono::seconds(15));
  ASSERT_TRUE(first->has_value());
  ASSERT_FALSE(**first);
  EXPECT_EQ((*first)->error().text(), "сервер не ответил");
  EXPECT_TRUE(is_server_unavailable((*first)->error()));
  // A reply after the time finds no slot.
  EXPECT_FALSE(rig.channel->deliver(ack_for(a->request_id())));
  EXPECT_EQ(rig.channel->waiting(), 0u);
}

TEST(RequestChannel, SessionEndingFailsWaiters) {
  Rig rig;
  auto r = rig.start();
  rig.channel->close();
  rig.pump();
  ASSERT_TRUE(r->has_value() && !**r);
  EXPECT_EQ((*r)->error().text(), "связь с сервером потеряна");
  EXPECT_TRUE(is_server_unavailable((*r)->error()));
  // A request after the end fails at once.
  auto late = rig.start();
  ASSERT_TRUE(late->has_value() && !**late);
  EXPECT_EQ((*late)->error().text(), "связь с сервером потеряна");
}

TEST(RequestChannel, CounterSkipsZero) {
  Rig rig;
  // The first request takes UINT32_MAX; the next step would wrap to 0, which is skipped, so the
  // second gets 1.
  rig.channel->set_counter_for_tests(UINT32_MAX);
  rig.start();
  rig.start();
  EXPECT_EQ(rig.one()->request_id(), UINT32_MAX);
  EXPECT_EQ(rig.one()->request_id(), 1u);
}

TEST(RequestChannel, FullQueueWaitIsBounded) {
  Rig rig;
  std::vector<std::shared_ptr<std::optional<Reply>>> all;
  for (std::size_t i = 0; i <= RequestChannel::k_queue_depth; ++i) all.push_back(rig.start());
  rig.advance(std::chrono::seconds(15));
  // The queued ones time out waiting for replies, the last one waiting for room.
  for (auto& r : all) {
    ASSERT_TRUE(r->has_value());
    EXPECT_TRUE(is_server_unavailable((*r)->error()));
  }
  EXPECT_EQ(rig.channel->waiting(), 0u);
}

// A writer that stops taking envelopes: a request that finds the queue full
// fails 15 s after it began to wait, is never sent later, and leaves no slot.
TEST(RequestChannel, ARequestWaitingForRoomBehindAStuckWriterFailsAfterFifteenSeconds) {
  Rig rig;
  for (std::size_t i = 0; i < RequestChannel::k_queue_depth; ++i) rig.start();
  // With the start at 0 s, the queued requests expire at 15 s; the late one starts at 10 s and so
  // expires at 25 s, checked at 24 and 25.
  rig.advance(std::chrono::seconds(10));
  auto late = rig.start();
  // The queued ones' replies time out; their envelopes still fill the queue.
  rig.advance(std::chrono::seconds(5));
  EXPECT_EQ(rig.channel->waiting(), 1u);
  rig.advance(std::chrono::seconds(9));
  EXPECT_FALSE(late->has_value()) << "still waiting for room at 14 s";
  rig.advance(std::chrono::seconds(1));
  ASSERT_TRUE(late->has_value());
  ASSERT_FALSE(**late);
  EXPECT_EQ((*late)->error().text(), "сервер не ответил");
  EXPECT_EQ(rig.channel->waiting(), 0u);
  // The writer wakes: only the envelopes that were queued come out.
  std::size_t out = 0;
  for (std::size_t i = 0; i <= RequestChannel::k_queue_depth; ++i) {
    auto fut = asio::co_spawn(rig.io, rig.channel->next_outgoing(), asio::use_future);
    rig.pump();
    // The loop asks once more than the queue holds, and that last call stays suspended; a zero
    // wait notices this where get() would hang.
    if (fut.wait_for(std::chrono::seconds(0)) != std::future_status::ready) break;
    ++out;
  }
  EXPECT_EQ(out, RequestChannel::k_queue_depth);
}

namespace {
struct ChannelPort final : NetPort {
  std::shared_ptr<ServerSession> session;
  std::optional<std::uint32_t> my_id() const override { return 1; }
  std::shared_ptr<ServerSession> server_session() const override { return session; }
  std::optional<sign::Key32> pin_get(std::uint32_t) override { return std::nullopt; }
  PinAnswer pin_check_and_pin(std::uint32_t, const sign::Key32& k) override { return {PinOutcome::Pinned, k}; }
  std::shared_ptr<core::Watch<std::uint64_t>> session_signal() override { return nullptr; }
};

// Keeps a reference to port, so the port must live until the coroutine ends.
core::Task<void> ask(const ChannelPort& port, std::shared_ptr<std::optional<Reply>> out) {
  *out = co_await social::request(port, proto::RdvClientMsg{});
}
}  // namespace

TEST(SocialRequest, ErrorsBecomeTexts) {
  struct Case {
    int code;  // -1: no session
    const char* text;
    bool unavailable;
  };
  const Case cases[] = {{-1, "нет связи с сервером", true},
                        {3, "слишком часто — подождите минуту", false},
                        {6, "сервер: такого ID нет", false},
                        {42, "сервер: неизвестная ошибка", false}};
  for (const auto& c : cases) {
    Rig rig;
    ChannelPort port;
    if (c.code >= 0) port.session = rig.channel;
    auto out = std::make_shared<std::optional<Reply>>();
    asio::co_spawn(rig.io, ask(port, out), asio::detached);
    rig.pump();
    // Without a session no envelope is queued, and one() would block.
    if (c.code >= 0) {
      auto env = rig.one();
      proto::RdvServerMsg reply;
      reply.set_request_id(env->request_id());
      reply.mutable_error()->set_code(static_cast<proto::Error::ErrorCode>(c.code));
      rig.channel->deliver(reply);
      rig.pump();
    }
    ASSERT_TRUE(out->has_value()) << c.code;
    ASSERT_FALSE(**out);
    EXPECT_EQ((*out)->error().text(), c.text);
    EXPECT_EQ(is_server_unavailable((*out)->error()), c.unavailable);
  }
}
