// The presence feed's pacing on a clock the test moves: a burst of changes
// makes one refresh and a pause, the 30-second step asks the server every
// 20th time, and two feeds (or a job the UI never took) hold nothing back.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "model/presence_feed.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/net/client_state.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::model {
namespace {

using Feed = PresenceFeed;

// The UI thread's queue as the feed sees it; the test runs the jobs.
struct UiQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  bool refuse = false;

  Feed::Post post() {
    return [this](std::function<void()> job) {
      std::lock_guard lock(mutex);
      if (refuse) return false;
      jobs.push_back(std::move(job));
      return true;
    };
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return jobs.size();
  }
  void run() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      now.swap(jobs);
    }
    for (auto& job : now) job();
  }
};

// What one feed did: its actions' calls and its signals.
struct Seen {
  int applied = 0;
  int refreshed = 0;
  int changed = 0;
};

class PresenceFeedTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::test::ensure_gui(); }
  void TearDown() override {
    feeds_.clear();
    // The cancelled loops leave the clock before it goes.
    EXPECT_TRUE(test::wait_until([&] { return clock_.sleepers() == 0; }));
    rt_.shutdown();
    clients_.clear();
  }

  std::shared_ptr<net::NetClient> client() {
    auto key = std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
    clients_.push_back(std::make_shared<net::NetClient>(rt_.executor(), key, p2p::Endpoint{}, nullptr, clock_));
    return clients_.back();
  }
  Feed& follow(const std::shared_ptr<net::NetClient>& c, UiQueue& ui, Seen& seen) {
    feeds_.push_back(std::make_unique<Feed>(ui.post()));
    Feed& feed = *feeds_.back();
    QObject::connect(&feed, &Feed::changed, [&seen] { ++seen.changed; });
    Feed::Actions actions;
    actions.apply_presence_update = [&seen] { ++seen.applied; };
    actions.refresh_peer_lists = [&seen] { ++seen.refreshed; };
    feed.follow(c, std::move(actions));
    return feed;
  }
  static void bump(const std::shared_ptr<net::NetClient>& c) { net::NetClient::bump(*c->presence_signal); }
  // The change loop sleeps out its pause (it reached the clock).
  bool pausing(std::size_t loops = 1) {
    return test::wait_until([&] { return clock_.sleepers_due(clock_.now() + Feed::k_pause) == loops; });
  }

  core::ManualClock clock_;
  core::Runtime rt_{1};
  std::vector<std::shared_ptr<net::NetClient>> clients_;
  std::vector<std::unique_ptr<Feed>> feeds_;
};

TEST_F(PresenceFeedTest, OneRefreshPerBurstOfChangesAndAPauseAfterIt) {
  auto c = client();
  UiQueue ui;
  Seen seen;
  Feed& feed = follow(c, ui, seen);
  ASSERT_EQ(ui.size(), 1u);
  ui.run();
  EXPECT_EQ(seen.applied, 1) << "the first apply step";

  bump(c);
  ASSERT_TRUE(pausing());
  for (int i = 0; i < 49; ++i) bump(c);
  EXPECT_EQ(ui.size(), 1u);
  // The queued job has not run yet: the wake-up after the pause posts nothing more.
  clock_.advance(Feed::k_pause);
  ASSERT_TRUE(pausing());
  EXPECT_EQ(ui.size(), 1u);
  ui.run();
  EXPECT_EQ(seen.refreshed, 1);
  EXPECT_EQ(seen.changed, 1);

  // A change during the pause waits for its end.
  bump(c);
  EXPECT_EQ(ui.size(), 0u);
  clock_.advance(Feed::k_pause);
  ASSERT_TRUE(test::wait_until([&] { return ui.size() == 1; }));
  ui.run();
  EXPECT_EQ(seen.refreshed, 2);
  EXPECT_EQ(seen.changed, 2);

  // After stop a job still queued does nothing, and the loops end.
  ASSERT_TRUE(pausing());
  clock_.advance(Feed::k_pause);
  bump(c);
  ASSERT_TRUE(test::wait_until([&] { return ui.size() == 1; }));
  feed.stop();
  ui.run();
  EXPECT_EQ(seen.refreshed, 2);
  EXPECT_EQ(seen.changed, 2);
  EXPECT_TRUE(test::wait_until([&] { return clock_.sleepers() == 0; }));
}

TEST_F(PresenceFeedTest, EveryTwentiethStepAsksTheServer) {
  auto c = client();
  // A query waits for this lock, so the one the step starts stays countable.
  core::block_on(rt_.executor(), c->presence_exchange_lock.lock());
  const std::size_t idle = c->tasks().size();
  UiQueue ui;
  Seen seen;
  follow(c, ui, seen);
  ui.run();
  for (std::uint32_t step = 1; step <= Feed::k_query_every; ++step) {
    ASSERT_TRUE(test::wait_until([&] { return clock_.sleepers_due(clock_.now() + Feed::k_period) == 1; }));
    clock_.advance(Feed::k_period);
    ASSERT_TRUE(test::wait_until([&] { return ui.size() == 1; })) << "step " << step;
    ui.run();
    EXPECT_EQ(c->tasks().size(), step == Feed::k_query_every ? idle + 1 : idle) << "step " << step;
  }
  EXPECT_EQ(seen.applied, 21);
  EXPECT_EQ(seen.refreshed, 20);
  EXPECT_EQ(seen.changed, 20);
  c->presence_exchange_lock.unlock();
  EXPECT_TRUE(test::wait_until([&] { return c->tasks().size() == idle; }));
}

TEST_F(PresenceFeedTest, NeitherAnotherFeedNorARefusedJobHoldsARefreshBack) {
  auto a = client();
  auto b = client();
  UiQueue ui_a, ui_b;
  Seen seen_a, seen_b;
  follow(a, ui_a, seen_a);
  follow(b, ui_b, seen_b);
  ui_a.run();
  ui_b.run();
  // A's refresh waits in its queue; B's change still makes one of its own.
  bump(a);
  ASSERT_TRUE(pausing());
  bump(b);
  ASSERT_TRUE(pausing(2));
  EXPECT_EQ(ui_a.size(), 1u);
  EXPECT_EQ(ui_b.size(), 1u);
  ui_a.run();
  ui_b.run();
  clock_.advance(Feed::k_pause);
  ASSERT_TRUE(test::wait_until([&] { return clock_.sleepers_due(clock_.now() + Feed::k_pause) == 0; }));

  // A job the UI refused (its loop not running) leaves nothing queued.
  {
    std::lock_guard lock(ui_a.mutex);
    ui_a.refuse = true;
  }
  bump(a);
  ASSERT_TRUE(pausing());
  {
    std::lock_guard lock(ui_a.mutex);
    ui_a.refuse = false;
  }
  clock_.advance(Feed::k_pause);
  bump(a);
  ASSERT_TRUE(test::wait_until([&] { return ui_a.size() == 1; }));
  ui_a.run();
  EXPECT_EQ(seen_a.refreshed, 2);
  EXPECT_EQ(seen_b.refreshed, 1);
}

}  // namespace
}  // namespace zavc::model
