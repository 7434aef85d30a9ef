// The endpoint's resolver with injected system lookups and fallbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/resolver.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::p2p {
namespace {

using namespace std::chrono_literals;
using asio::ip::make_address;
using Ep = asio::ip::udp::endpoint;

// A fallback whose answers are set by the test; `hang` makes it never answer.
class FakeDns final : public DnsResolver {
 public:
  std::vector<asio::ip::address_v4> v4{make_address("192.0.2.1").to_v4()};
  std::vector<asio::ip::address_v6> v6{make_address("2001:db8::1").to_v6()};
  std::vector<TxtRecord> txt{{{'k', '=', 'v'}}};
  bool hang = false;
  // Atomic because lookups run on the runtime's threads while the test body reads the counts.
  std::atomic<int> calls{0}, clears{0}, resets{0};
  // Not owned. It must be set before a lookup with `hang` on, which sleeps on it; the fixture's
  // constructor does so.
  core::ManualClock* clock = nullptr;

  core::Task<Result<std::vector<asio::ip::address_v4>>> lookup_ipv4(std::string) override {
    ++calls;
    // An hour on the manual clock is out of reach: `run` moves it at most 100 steps, 100 s at the
    // default step.
    if (hang) co_await clock->sleep(1h);
    co_return v4;
  }
  core::Task<Result<std::vector<asio::ip::address_v6>>> lookup_ipv6(std::string) override {
    ++calls;
    if (hang) co_await clock->sleep(1h);
    co_return v6;
  }
  core::Task<Result<std::vector<TxtRecord>>> lookup_txt(std::string) override {
    ++calls;
    if (hang) co_await clock->sleep(1h);
    co_return txt;
  }
  void clear_cache() override { ++clears; }
  void reset() override { ++resets; }
  std::string describe() const override { return "Fake"; }
};

// A system lookup with a fixed answer, or one that blocks until released.
struct FakeSystem {
  std::vector<Ep> answer;
  bool block = false;
  // Held by pointer so that the lookup made by `fn` counts into the same number the test reads.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
  // Call it once per object: a promise gives out its future only once, and a second call throws.
  // The lambda captures copies and shared state, never `this`, so it may still run after this
  // object is gone.
  dns::BlockingLookup fn() const {
    auto f = release->get_future().share();
    return [answer = answer, block = block, calls = calls, f](const std::string&) {
      ++*calls;
      if (block) f.wait();
      return answer;
    };
  }
  // Frees a lookup blocked in `f.wait()`. Test locals go before the fixture, so this happens ahead
  // of the runtime's shutdown. A copy would share the promise, and its destructor would set the
  // value a second time, which throws.
  ~FakeSystem() { release->set_value(); }
};

class Resolver : public ::testing::Test {
 protected:
  Resolver() : rt_(2) { fake_->clock = &clock_; }
  // Members go in reverse order, `fake_` and `clock_` before `rt_`, so tasks that use them must be
  // stopped here first.
  ~Resolver() override { rt_.shutdown(); }

  // Runs the lookup, moving the clock on by `step` whenever it waits.
  template <class T>
  T run(core::Task<T> task, core::Duration step = 1s) {
    auto fut = core::spawn_future(rt_.executor(), std::move(task));
    // Up to 100 waits of 20 ms, about 2 s of real time. The clock moves only when something sleeps
    // on it, so a lookup that never waits leaves the time unchanged.
    for (int i = 0; i < 100 && fut.wait_for(20ms) != std::future_status::ready; ++i) {
      if (clock_.sleepers() > 0) clock_.advance(step);
    }
    // Blocks without a limit if the task is still unfinished after the loop.
    return fut.get();
  }

  core::Runtime rt_;
  core::ManualClock clock_;
  std::shared_ptr<FakeDns> fake_ = std::make_shared<FakeDns>();
};

TEST_F(Resolver, SystemAnswersItsFamilyAndTheOtherGoesToTheFallback) {
  FakeSystem sys{{Ep(make_address("2001:db8::7"), 0)}};
  SystemFirst r(fake_, &clock_, sys.fn());
  auto v6 = run(r.resolve_ipv6("relay.example"));
  ASSERT_TRUE(v6);
  EXPECT_EQ(*v6, std::vector{make_address("2001:db8::7").to_v6()});
  EXPECT_EQ(fake_->calls, 0);
  auto v4 = run(r.resolve_ipv4("relay.example"));
  ASSERT_TRUE(v4);
  EXPECT_EQ(*v4, fake_->v4);
  EXPECT_EQ(fake_->calls, 1);
  EXPECT_EQ(*sys.calls, 2);  // every address lookup asks the system anew
}

TEST_F(Resolver, SystemFailingAtOnceGoesToTheFallbackAtOnce) {
  // An empty answer is how the system lookup reports failure.
  FakeSystem sys{{}};
  SystemFirst r(fake_, &clock_, sys.fn());
  auto v4 = run(r.resolve_ipv4("relay.example"));
  ASSERT_TRUE(v4);
  EXPECT_EQ(*v4, fake_->v4);
}

TEST_F(Resolver, HangingSystemTurnsToTheFallbackAfterFourSeconds) {
  FakeSystem sys{{Ep(make_address("192.0.2.9"), 0)}, true};
  SystemFirst r(fake_, &clock_, sys.fn());
  auto fut = core::spawn_future(rt_.executor(), r.resolve_ipv4("relay.example"));
  // The timeout must be sleeping before the clock moves, or the 3900 ms would pass before it
  // started counting.
  ASSERT_TRUE(test::wait_until([&] { return clock_.sleepers() > 0; }));
  clock_.advance(3900ms);
  EXPECT_EQ(fut.wait_for(50ms), std::future_status::timeout);
  // 3900 + 100 ms reaches exactly four seconds.
  clock_.advance(100ms);
  auto v4 = fut.get();
  ASSERT_TRUE(v4);
  EXPECT_EQ(*v4, fake_->v4);  // the late system answer is ignored
}

TEST_F(Resolver, SilentFallbackFailsAfterFiveMoreSeconds) {
  FakeSystem sys{{}};
  fake_->hang = true;
  SystemFirst r(fake_, &clock_, sys.fn());
  auto before = clock_.now();
  auto v6 = run(r.resolve_ipv6("relay.example"), 1s);
  // 5 s of fallback, plus any step taken while the system's empty answer
  // was on its way.
  EXPECT_GE(clock_.now() - before, 5s);
  // Below 9 s also shows that a full 4 s system wait did not come before the fallback's 5 s.
  EXPECT_LT(clock_.now() - before, 9s);
  ASSERT_FALSE(v6);
  EXPECT_NE(v6.error().full().find("5 с"), std::string::npos);
}

TEST_F(Resolver, TxtGoesOnlyToTheFallback) {
  // The system has an address to give, so zero calls shows it was not asked at all.
  FakeSystem sys{{Ep(make_address("192.0.2.9"), 0)}};
  SystemFirst r(fake_, &clock_, sys.fn());
  auto txt = run(r.resolve_txt("_zavc.example"));
  ASSERT_TRUE(txt);
  EXPECT_EQ(*txt, fake_->txt);
  EXPECT_EQ(*sys.calls, 0);
}

TEST_F(Resolver, ResetKeepsTheSameFallbackAndDescribesIt) {
  FakeSystem sys{{}};
  SystemFirst r(fake_, &clock_, sys.fn());
  auto r2 = r.reset();
  EXPECT_EQ(fake_->resets, 1);
  // Both resolvers hold one fallback object, which is why clearing through `r2` shows up in
  // `fake_`.
  EXPECT_EQ(r2.fallback(), r.fallback());
  r2.clear_cache();
  EXPECT_EQ(fake_->clears, 1);
  EXPECT_EQ(r2.describe(), "SystemFirst { fallback: Fake }");
}

TEST_F(Resolver, IpAddressComesBackFromTheSystemLookupAsItself) {
  // The real system call is used here; a numeric address needs no name server.
  auto got = run(dns::system_lookup("127.0.0.1", clock_, 4s, dns::getaddrinfo_lookup));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].address(), make_address("127.0.0.1"));
}

}  // namespace
}  // namespace zavc::p2p
