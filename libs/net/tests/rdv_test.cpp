// The request layer against an in-process server over pipes.
#include <gtest/gtest.h>

#include "zavc/core/runtime.hpp"
#include "zavc/core/text.hpp"
#include "zavc/net/rdv.hpp"
#include "zavc/proto/framing.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net {
namespace {

using namespace std::chrono_literals;
using proto::RdvClientMsg;
using proto::RdvServerMsg;

// The server's ends of the two pipes; the client session owns the others.
struct Harness {
  core::Runtime rt{2};
  // Time moves only through advance, so a 15 second timeout can be tested without waiting for it.
  core::ManualClock clock;
  core::TaskGroup tasks;
  std::shared_ptr<core::SendStream> to_client;
  std::shared_ptr<core::RecvStream> from_client;
  rdv::OpenedSession s;

  // One pipe for each direction. The harness keeps the reading end of client-to-server and the
  // writing end of server-to-client, and start_session gets the other two.
  Harness() {
    auto [c2s_send, c2s_recv] = core::Pipe::make();
    auto [s2c_send, s2c_recv] = core::Pipe::make();
    to_client = std::move(s2c_send);
    from_client = std::move(c2s_recv);
    s = rdv::start_session(rt.executor(), tasks, p2p::Connection{}, std::move(c2s_send), std::move(s2c_recv), clock);
  }
  ~Harness() {
    // The order matters: the session handles go first, then the tasks are cancelled and waited for
    // while the runtime can still run them to their end. Only then is the runtime shut down, and
    // the clock they use is destroyed after that.
    s = {};
    tasks.cancel();
    EXPECT_TRUE(tasks.wait_blocking(5s));
    rt.shutdown();
  }

  template <class T>
  T run(core::Task<T> t) {
    return core::block_on(rt.executor(), std::move(t));
  }
  RdvClientMsg next_request() {
    // The two checks cover a read that failed and a read that ended without a message.
    auto m = run(proto::framing::read_msg<RdvClientMsg>(*from_client, proto::framing::k_limit));
    EXPECT_TRUE(m && *m);
    return **m;
  }
  void reply(const RdvServerMsg& m) { EXPECT_TRUE(run(proto::framing::write_msg(*to_client, m, 1 << 20))); }
  void write_raw(std::vector<std::uint8_t> bytes) { EXPECT_TRUE(run(to_client->write_all(bytes))); }
  // Starts a request in the background; its result lands in the future.
  std::future<Result<RdvServerMsg>> start(RdvClientMsg m) {
    return core::spawn_future(rt.executor(), rdv::request(s.session, std::move(m)));
  }
  // Counts the requests still waiting for an answer. The lock is needed because requests run on
  // the runtime's threads while the test reads the map.
  std::size_t pending() {
    std::lock_guard lock(s.session->pending().mutex);
    return s.session->pending().slots.size();
  }
};

// Leaves the request number unset, since the session assigns it on sending.
RdvClientMsg ack_request() {
  RdvClientMsg m;
  m.mutable_mail_ack()->set_up_to_id(1);
  return m;
}

RdvServerMsg ack_answer(std::uint32_t id) {
  RdvServerMsg m;
  m.set_request_id(id);
  m.mutable_ack();
  return m;
}

TEST(RdvRequest, AnswersAreMatchedByNumberInAnyOrder) {
  Harness h;
  auto a = h.start(ack_request());
  // Reading the first request before starting the second fixes the numbering, so a is 1 and b is
  // 2.
  auto qa = h.next_request();
  auto b = h.start(ack_request());
  auto qb = h.next_request();
  EXPECT_EQ(qa.request_id(), 1u);
  EXPECT_EQ(qb.request_id(), 2u);
  RdvServerMsg rb;
  rb.set_request_id(2);
  rb.mutable_error()->set_code(proto::Error::Offline);
  h.reply(rb);
  h.reply(ack_answer(1));
  auto ra = a.get();
  auto rbr = b.get();
  // An error answer is still an answer: the request succeeds and the caller finds the error inside
  // the message.
  ASSERT_TRUE(ra && rbr);
  EXPECT_TRUE(ra->has_ack());
  EXPECT_EQ(rbr->error().code(), 7);
  EXPECT_EQ(h.pending(), 0u);
}

TEST(RdvRequest, CounterWrapsPastZero) {
  Harness h;
  h.s.session->set_next_request_id(0xFFFFFFFFu);
  auto a = h.start(ack_request());
  EXPECT_EQ(h.next_request().request_id(), 0xFFFFFFFFu);
  auto b = h.start(ack_request());
  // After 0xFFFFFFFF the counter would overflow to 0, but 0 is skipped and 1 comes next. A message
  // without a number reads as 0, as the pushes in OnlyKnownPushKindsReachTheQueue do, so a request
  // must not use it.
  EXPECT_EQ(h.next_request().request_id(), 1u);
  h.reply(ack_answer(0xFFFFFFFFu));
  h.reply(ack_answer(1));
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
}

TEST(RdvRequest, SilenceTimesOutAndALateAnswerIsDropped) {
  Harness h;
  auto a = h.start(ack_request());
  h.next_request();
  // The request has to be asleep on the clock before time moves. If the clock advanced first, the
  // deadline would be set 15 seconds after the new time and a.get() would block.
  ASSERT_TRUE(test::wait_until([&] { return h.clock.sleepers() > 0; }));
  h.clock.advance(15s);
  auto r = a.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "сервер не ответил");
  EXPECT_EQ(h.pending(), 0u);
  h.reply(ack_answer(1));  // dropped; the session goes on
  auto b = h.start(ack_request());
  // The number of the timed-out request is not reused, so its late answer cannot be taken for the
  // answer to this one.
  EXPECT_EQ(h.next_request().request_id(), 2u);
  h.reply(ack_answer(2));
  EXPECT_TRUE(b.get());
}

TEST(RdvRequest, AnswerWithoutMemberIsALoss) {
  Harness h;
  auto a = h.start(ack_request());
  h.next_request();
  RdvServerMsg empty;
  // The number matches the waiting request, but no answer member is set, so the caller gets the
  // same error as for a lost connection.
  empty.set_request_id(1);
  h.reply(empty);
  auto r = a.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "связь с сервером потеряна");
}

TEST(RdvRequest, OversizedRequestFailsAloneAndTheSessionLives) {
  Harness h;
  RdvClientMsg big;
  big.mutable_profile_set()->set_bio(std::string(16384, 'x'));
  // Finishes without any reply from the harness, as the size is refused before an answer is
  // awaited. The bio alone has 16384 bytes, so its field header already takes the message over the
  // limit.
  auto r = h.run(rdv::request(h.s.session, big));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(RdvError::TooLarge));
  // Exactly at the limit with its request number: still sent.
  RdvClientMsg fits;
  // The refused request used up number 1, so this one will be sent as 2. The number is set here
  // only so that the measured size includes it; it is cleared again before the request is started.
  fits.set_request_id(2);
  // Starts a little below the limit, and the loop adds one byte at a time until the whole message
  // is exactly k_limit long.
  std::size_t bio = 16384 - 12;
  fits.mutable_profile_set()->set_bio(std::string(bio, 'x'));
  while (fits.ByteSizeLong() < proto::framing::k_limit) fits.mutable_profile_set()->set_bio(std::string(++bio, 'x'));
  ASSERT_EQ(fits.ByteSizeLong(), proto::framing::k_limit);
  fits.clear_request_id();
  auto a = h.start(fits);
  EXPECT_EQ(h.next_request().profile_set().bio().size(), bio);
  h.reply(ack_answer(2));
  EXPECT_TRUE(a.get());
}

TEST(RdvReader, OversizedServerFrameEndsTheSessionAndFailsWaiters) {
  Harness h;
  auto a = h.start(ack_request());
  h.next_request();
  // A varint with the low seven bits first: 1 + (0 << 7) + (1 << 14) = 16385, one more than the
  // limit. No body follows, so the length alone ends the session.
  h.write_raw({0x81, 0x80, 0x01});  // announces 16385 bytes
  auto r = a.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "связь с сервером потеряна");
  // The push queue is closed as well, so recv returns empty instead of waiting.
  EXPECT_FALSE(h.run(h.s.pushes->recv()).has_value());
}

TEST(RdvReader, OnlyKnownPushKindsReachTheQueue) {
  Harness h;
  RdvServerMsg profiles;
  profiles.mutable_profiles();
  RdvServerMsg bare_presence;
  bare_presence.mutable_presence_notify();
  RdvServerMsg presence;
  presence.mutable_presence_notify()->mutable_info()->set_device_id(123);
  RdvServerMsg mail;
  mail.mutable_mail_notify()->set_newest_id(9);
  RdvServerMsg fwd;
  fwd.mutable_forwarded()->mutable_intent_ack()->set_payload("p");
  // Five messages go in and three come out in the same order. The unnumbered profiles answer is
  // not a push, and the presence notification without info is dropped.
  for (auto* m : {&profiles, &bare_presence, &presence, &mail, &fwd}) h.reply(*m);
  auto p1 = h.run(h.s.pushes->recv());
  auto p2 = h.run(h.s.pushes->recv());
  auto p3 = h.run(h.s.pushes->recv());
  ASSERT_TRUE(p1 && p2 && p3);
  ASSERT_TRUE(std::holds_alternative<PresencePush>(*p1));
  EXPECT_EQ(std::get<PresencePush>(*p1).info.device_id(), 123u);
  EXPECT_TRUE(std::holds_alternative<MailPush>(*p2));
  ASSERT_TRUE(std::holds_alternative<ForwardedPush>(*p3));
  EXPECT_EQ(std::get<ForwardedPush>(*p3).kind, ForwardedPush::Kind::M2);
}

core::Task<void> cancelled_request(std::shared_ptr<ServerSession> s, core::Clock& clock) {
  // The outer limit of 1 second is shorter than the request's own 15, so the request is cancelled
  // from outside while it still waits.
  co_await core::with_timeout(clock, 1s, rdv::request(s, ack_request()));
}

TEST(RdvRequest, CancelledRequestLeavesNoEntry) {
  Harness h;
  auto f = core::spawn_future(h.rt.executor(), cancelled_request(h.s.session, h.clock));
  h.next_request();
  EXPECT_EQ(h.pending(), 1u);
  // Two sleepers are the request's own timeout and the one around it. Both must be registered
  // before the clock moves, and one second then fires only the outer one.
  ASSERT_TRUE(test::wait_until([&] { return h.clock.sleepers() >= 2; }));
  h.clock.advance(1s);
  f.get();
  EXPECT_EQ(h.pending(), 0u);
}

TEST(RdvWriter, WriteErrorEndsTheSessionInsteadOfLeavingAZombie) {
  Harness h;
  h.from_client.reset();  // the server stops reading: the next write fails
  auto a = h.start(ack_request());
  // The writer gives up, the queue closes: later requests fail at once.
  ASSERT_TRUE(test::wait_until([&] { return !h.s.session->requests().is_open(); }));
  // Returns although the clock has not moved, so the failure comes from the closed queue and not
  // from a timeout.
  auto r = h.run(rdv::request(h.s.session, ack_request()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "связь с сервером потеряна");
  ASSERT_TRUE(test::wait_until([&] { return h.clock.sleepers() > 0; }));
  // The first request was started before the queue closed and still waits on its timer, so the
  // clock has to pass its 15 seconds.
  h.clock.advance(15s);
  EXPECT_FALSE(a.get());
}

TEST(RdvText, ErrorTextOfAnswers) {
  RdvServerMsg offline;
  offline.mutable_error()->set_code(proto::Error::Offline);
  EXPECT_EQ(rdv::error_text(offline), "компьютер не в сети");
  RdvServerMsg ack;
  ack.mutable_ack();
  EXPECT_EQ(rdv::error_text(ack), "Ack(Ack)");
  RdvServerMsg profiles;
  for (int i = 0; i < 5; ++i) profiles.mutable_profiles()->add_profiles()->set_nick("ник-довольно-длинный");
  auto t = rdv::error_text(profiles);
  // Cutting the text in the middle of a character would leave a broken sequence that lossy_utf8
  // changes, so equality shows a cut between characters.
  EXPECT_EQ(text::lossy_utf8(t), t);
  std::size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx. Counting the other bytes counts characters,
  // so the limit of 80 applies to characters although a Cyrillic letter takes two bytes.
  for (unsigned char c : t) chars += (c & 0xC0) != 0x80;
  EXPECT_EQ(chars, 80u);
  for (auto [code, text] : std::vector<std::pair<int, std::string>>{{0, "неизвестная ошибка"},
                                                                    {3, "слишком много запросов, попробуйте позже"},
                                                                    {5, "ошибка proof-of-work"},
                                                                    {11, "ошибка сервера"},
                                                                    {42, "неизвестная ошибка"},
                                                                    {-1, "неизвестная ошибка"}}) {
    EXPECT_EQ(rdv::error_code_text(code), text) << code;
  }
}

TEST(Pow, SolvesChecksAndRefusesHopelessDifficulty) {
  std::array<std::uint8_t, 32> key{};
  key[0] = 7;
  std::vector<std::uint8_t> challenge{1, 2, 3};
  // Difficulty 0 accepts any nonce, so the search ends at its first candidate, 0, even for an
  // empty challenge.
  EXPECT_EQ(rdv::solve_pow(challenge, key, 0), 0u);
  EXPECT_EQ(rdv::solve_pow({}, key, 0), 0u);
  auto n = rdv::solve_pow(challenge, key, 12);
  ASSERT_TRUE(n);
  EXPECT_TRUE(rdv::check_pow(challenge, key, 12, *n));
  // The found nonce is the first one: every smaller one fails.
  for (std::uint64_t i = 0; i < *n; ++i) ASSERT_FALSE(rdv::check_pow(challenge, key, 12, i));
  EXPECT_FALSE(rdv::solve_pow(challenge, key, 41));
  std::atomic<bool> cancel{true};
  // The flag is set before the call, so the search gives up without a nonce instead of working
  // through difficulty 40.
  EXPECT_FALSE(rdv::solve_pow(challenge, key, 40, &cancel));
  core::Runtime rt(1);
  // The async form turns the empty result into an error whose text can be shown to the user.
  auto r = core::block_on(rt.executor(), rdv::solve_pow_async(challenge, key, 41));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "не удалось решить proof-of-work");
  rt.shutdown();
}

}  // namespace
}  // namespace zavc::net
