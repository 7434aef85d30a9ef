// Waking a sleeping host through the server before pairing: the push, the
// polling on a manual clock, the second push and the server's answers.
#include <gtest/gtest.h>

#include <mutex>

#include "pairing_fixture.hpp"
#include "zavc/net/pairing_server.hpp"

namespace zavc::net::pairing::testing {
namespace {

using namespace std::chrono_literals;

// A server that knows one device: asleep but wakeable until `online_after`
// has passed since the first push (never when unset).
class WakeServer final : public ServerLink {
 public:
  // Times are kept relative to construction, so a new server counts from 0 s even when the clock
  // has already run through earlier cases.
  explicit WakeServer(core::ManualClock& clock) : clock_(clock), start_(clock.now()) {}

  core::Task<Result<proto::RdvServerMsg>> request(proto::RdvClientMsg msg) override {
    // The reply is built without a co_await, so the lock is never held across a suspension.
    std::lock_guard lock(mutex_);
    proto::RdvServerMsg reply;
    auto at = clock_.now() - start_;
    if (msg.has_resolve()) {
      resolves.push_back(at);
      // Before the first push the host is offline even with online_after at 0 s. With 10 s, a poll
      // at 9 s after the push finds it offline and one at 10.5 s finds it online.
      bool online = online_from_start || (first_push_ && online_after && clock_.now() - *first_push_ >= *online_after);
      reply.mutable_resolved()->set_online(online);
      reply.mutable_resolved()->set_wakeable(wakeable);
    } else if (msg.has_push_wake()) {
      pushes.push_back(at);
      names.push_back(msg.push_wake().caller_name());
      // Only the first push starts the countdown; a second one is recorded but does not restart
      // it.
      if (!first_push_) first_push_ = clock_.now();
      // The push is already recorded by now, so a refused push still counts in the lists that the
      // tests compare.
      if (push_reply) {
        reply = *push_reply;
      } else {
        reply.mutable_ack();
      }
    }
    co_return reply;
  }
  bool has_feature(std::string_view label) const override { return push_feature && label == "push/1"; }

  std::optional<core::Duration> online_after;
  bool online_from_start = false;
  bool wakeable = true;
  bool push_feature = true;
  std::optional<proto::RdvServerMsg> push_reply;
  std::vector<core::Duration> resolves, pushes;
  std::vector<std::string> names;

 private:
  std::mutex mutex_;
  core::ManualClock& clock_;
  core::SteadyTime start_;
  std::optional<core::SteadyTime> first_push_;
};

class Wake : public PairingFixture {
 protected:
  // Runs the wake step to its end, moving the clock from timer to timer;
  // returns how long it took and what it told the user.
  std::pair<core::Duration, std::vector<std::string>> run(std::uint32_t mode) {
    std::vector<std::string> statuses;
    // The callback holds a reference to the local list, which is sound because run() does not
    // return until the task is done.
    auto on_status = [&statuses](const std::string& s) { statuses.push_back(s); };
    auto begin = clock_.now();
    auto done = start(wake_if_asleep(host_, host_id_, "Зритель", mode, on_status));
    while (done.wait_for(0s) != std::future_status::ready) {
      // Either condition ends this wait: a task that finishes without setting a timer would
      // otherwise never satisfy the first one.
      test::wait_until([&] { return clock_.sleepers() > 0 || done.wait_for(0s) == std::future_status::ready; });
      // Jumping exactly to the next deadline keeps the measured times exact, so the cases can
      // compare durations for equality. A finished task may leave no deadline, and then the clock
      // stays put.
      if (auto next = clock_.next_deadline()) clock_.advance(*next - clock_.now());
    }
    // The result is void, but get() rethrows an exception from the task, which would otherwise
    // pass unnoticed.
    done.get();
    return {clock_.now() - begin, statuses};
  }
};

TEST_F(Wake, PushesPollsAndWaitsForTheHost) {
  struct Case {
    const char* name;
    std::uint32_t mode;
    std::function<void(WakeServer&)> setup;
    core::Duration took;
    std::vector<core::Duration> pushes;
    std::vector<std::string> statuses;
  };
  const std::string calling = "телефон собеседника спит — звоним через уведомление…";
  const std::string files = "телефон собеседника спит — отправили ему уведомление…";
  // Mode 3 expects this text and mode 4 the calling one. In the mode 3 row the host is online from
  // the push on, so 2.2 s is the first poll at 1.5 s plus 0.7 s to settle.
  std::vector<Case> cases{
      // Online at the poll of 10.5 s, then 0.7 s to settle.
      {"wakes after 10 s", 4, [](WakeServer& s) { s.online_after = 10s; }, 11200ms, {0s}, {calling}},
      {"files only", 3, [](WakeServer& s) { s.online_after = 0s; }, 2200ms, {0s}, {files}},
      // A second push at the first poll past 20 s; given up at 45 s.
      {"never wakes", 4, [](WakeServer&) {}, 45s, {0s, 21s}, {calling}},
      {"already online", 4, [](WakeServer& s) { s.online_from_start = true; }, 0s, {}, {}},
      {"not wakeable", 4, [](WakeServer& s) { s.wakeable = false; }, 0s, {}, {}},
      {"no push service", 4, [](WakeServer& s) { s.push_feature = false; }, 0s, {}, {}},
      {"unknown to the server",
       4,
       [](WakeServer& s) { s.push_reply.emplace().mutable_error()->set_code(proto::Error::NotFound); },
       0s,
       {0s},
       {}},
      {"push refused",
       4,
       [](WakeServer& s) { s.push_reply.emplace().mutable_error()->set_code(proto::Error::RateLimited); },
       0s,
       {0s},
       {}},
  };
  // The clock is not reset between rows; run() returns a difference and each row has its own
  // server, so the rows stay independent.
  for (const auto& c : cases) {
    auto server = std::make_shared<WakeServer>(clock_);
    c.setup(*server);
    host_.set_server(server);
    auto [took, statuses] = run(c.mode);
    EXPECT_EQ(took, c.took) << c.name;
    EXPECT_EQ(server->pushes, c.pushes) << c.name;
    // The two rows with an error reply expect one push but no status: the user is told of the
    // notification only once the server accepts it.
    EXPECT_EQ(statuses, c.statuses) << c.name;
    for (const auto& n : server->names) EXPECT_EQ(n, "Зритель") << c.name;
  }
}

TEST_F(Wake, PushAnswersAndTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(proto::RdvServerMsg&)> reply;
    Result<bool> want;
  };
  // An unknown ID is a plain false, not an error; the other error codes come back as errors with a
  // text for the user.
  std::vector<Case> cases{
      {"ack", [](proto::RdvServerMsg& m) { m.mutable_ack(); }, true},
      {"no such ID", [](proto::RdvServerMsg& m) { m.mutable_error()->set_code(proto::Error::NotFound); }, false},
      {"too often", [](proto::RdvServerMsg& m) { m.mutable_error()->set_code(proto::Error::RateLimited); },
       fail("слишком часто — подождите минуту")},
      {"other code", [](proto::RdvServerMsg& m) { m.mutable_error()->set_code(proto::Error::Offline); },
       fail("сервер: компьютер не в сети")},
  };
  for (const auto& c : cases) {
    auto server = std::make_shared<WakeServer>(clock_);
    // emplace sets an empty reply that the row then fills in; once set, it replaces the server's
    // default ack.
    c.reply(server->push_reply.emplace());
    host_.set_server(server);
    // push_wake is called directly, without the polling around it, so get() can block here
    // although nobody advances the clock.
    auto r = start(push_wake(host_, host_id_, 4, "Зритель")).get();
    // This has to stop the test on a mismatch, since the branches below read the value or the
    // error of both results according to r alone.
    ASSERT_EQ(r.has_value(), c.want.has_value()) << c.name;
    if (r) {
      EXPECT_EQ(*r, *c.want) << c.name;
    } else {
      EXPECT_EQ(r.error().text(), c.want.error().text()) << c.name;
    }
  }

  // Any other reply is unexpected; no session or no push service sends nothing.
  auto server = std::make_shared<WakeServer>(clock_);
  server->push_reply.emplace().mutable_resolved();
  host_.set_server(server);
  auto odd = start(push_wake(host_, host_id_, 4, "Зритель")).get();
  ASSERT_FALSE(odd);
  // Only the start is compared, as the rest of the text depends on the reply.
  EXPECT_TRUE(odd.error().text().starts_with("неожиданный ответ сервера: ")) << odd.error().text();
  server->push_feature = false;
  EXPECT_EQ(start(push_wake(host_, host_id_, 4, "Зритель")).get(), false);
  // The local pointer keeps the server alive after the host lets go of it, so its list can still
  // be read below.
  host_.set_server(nullptr);
  EXPECT_EQ(start(push_wake(host_, host_id_, 4, "Зритель")).get(), false);
  // The one push is that of the odd reply; the two calls after it returned false without reaching
  // the server.
  EXPECT_EQ(server->pushes.size(), 1u);
}

}  // namespace
}  // namespace zavc::net::pairing::testing
