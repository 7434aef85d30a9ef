// Presence state rules and the client-state accessors, without a server.
#include <gtest/gtest.h>

#include "zavc/net/presence.hpp"
#include "zavc/net/presence_ui.hpp"
#include "zavc/net/server_loop.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net {
namespace {

struct ClientFixture {
  core::Runtime rt{1};
  std::shared_ptr<const sign::DeviceKey> key =
      std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
  std::shared_ptr<NetClient> client =
      std::make_shared<NetClient>(rt.executor(), key, p2p::Endpoint{}, nullptr, core::system_clock());
  ~ClientFixture() { rt.shutdown(); }
};

proto::PresenceInfo info(std::uint32_t id, bool online) {
  proto::PresenceInfo i;
  i.set_device_id(id);
  i.set_online(online);
  return i;
}

TEST(Presence, WatchListIsSortedUniqueAndCapped) {
  ClientFixture f;
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 250; i > 0; --i) ids.push_back(i * 3);
  ids.push_back(3);
  presence::spawn_fetch(f.client, ids);
  std::lock_guard lock(f.client->presence_mutex);
  ASSERT_EQ(f.client->presence_watch.size(), presence::k_max_watch);
  EXPECT_TRUE(std::is_sorted(f.client->presence_watch.begin(), f.client->presence_watch.end()));
  EXPECT_EQ(f.client->presence_watch.front(), 3u);
  EXPECT_EQ(f.client->presence_watch.back(), 600u);
}

TEST(Presence, RepliesAndPushesOnlyKeepWatchedIds) {
  ClientFixture f;
  presence::spawn_fetch(f.client, {10, 20});
  auto before = f.client->presence_signal->get();
  proto::PresenceList list;
  *list.add_items() = info(10, true);
  *list.add_items() = info(30, true);  // not watched
  presence::apply_list(*f.client, list);
  EXPECT_TRUE(f.client->presence_of(10));
  EXPECT_FALSE(f.client->presence_of(30));
  presence::apply_notify(*f.client, info(40, true));
  EXPECT_EQ(f.client->presence_signal->get(), before + 1);
  presence::apply_notify(*f.client, info(20, true));
  EXPECT_EQ(f.client->presence_signal->get(), before + 2);
  // A new watch list drops the entries it no longer holds, without a bump.
  presence::spawn_fetch(f.client, {20});
  EXPECT_FALSE(f.client->presence_of(10));
  EXPECT_TRUE(f.client->presence_of(20));
  // An empty reply empties the cache and still bumps.
  presence::apply_list(*f.client, {});
  EXPECT_FALSE(f.client->presence_of(20));
  EXPECT_EQ(f.client->presence_signal->get(), before + 3);
}

TEST(Presence, VisibilityRecordIsNormalised) {
  ClientFixture f;
  presence::spawn_sync(f.client, 0, {3, 2, 1});
  {
    std::lock_guard lock(f.client->presence_mutex);
    EXPECT_EQ(f.client->presence_visibility->allowed.size(), 0u);
  }
  std::vector<std::uint32_t> many;
  for (std::uint32_t i = 1500; i > 0; --i) many.push_back(i);
  presence::spawn_sync(f.client, 1, many);
  std::lock_guard lock(f.client->presence_mutex);
  EXPECT_EQ(f.client->presence_visibility->allowed.size(), presence::k_max_allowed);
  EXPECT_EQ(f.client->presence_visibility->allowed.back(), 1000u);
}

TEST(ClientState, SessionSlotAndLoss) {
  std::array<std::uint8_t, 32> key{0x0A, 0xFF, 0x00, 0x7B, 0x99};
  EXPECT_EQ(to_hex(key), "0aff007b");
  ClientFixture f;
  auto s = f.client->server_session();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "нет связи с сервером");
  EXPECT_FALSE(f.client->server_has_mail());
  EXPECT_FALSE(f.client->my_id());
  // A loss with an empty cache does not bump presence.
  auto p0 = f.client->presence_signal->get();
  f.client->set_server_session(std::nullopt);
  EXPECT_EQ(f.client->presence_signal->get(), p0);
}

TEST(Pushes, MailCountsAndIntentRouting) {
  ClientFixture f;
  auto m0 = f.client->mail_signal->get();
  client::dispatch_push(f.client, MailPush{});
  client::dispatch_push(f.client, MailPush{});
  EXPECT_EQ(f.client->mail_signal->get(), m0 + 2);

  IntentId id{};
  id.fill(5);
  auto q = std::make_shared<IntentQueue>(f.rt.executor(), 1);
  f.client->add_intent(id, q);
  auto m2 = [](std::string intent) {
    proto::IntentAck ack;
    ack.set_intent_id(intent);
    ForwardedPush p;
    p.kind = ForwardedPush::Kind::M2;
    p.forwarded.mutable_intent_ack()->set_payload(ack.SerializeAsString());
    return p;
  };
  client::dispatch_push(f.client, m2(std::string(15, '\5')));  // wrong length: dropped
  client::dispatch_push(f.client, m2(std::string(17, '\5')));
  client::dispatch_push(f.client, m2(std::string(16, '\5')));
  // The queue holds one; a second delivery must not block the caller.
  client::dispatch_push(f.client, m2(std::string(16, '\5')));
  auto first = core::block_on(f.rt.executor(), q->recv());
  ASSERT_TRUE(first);
  auto second = core::block_on(f.rt.executor(), q->recv());
  EXPECT_TRUE(second);
}

}  // namespace
}  // namespace zavc::net

namespace zavc::net {
namespace {

TEST(PresenceUi, BurstsOfChangesCollapseIntoFewRefreshes) {
  core::Runtime rt(1);
  core::ManualClock clock;
  auto signal = core::make_watch<std::uint64_t>(0);
  std::mutex m;
  std::vector<std::function<void()>> posted;
  auto hooks = std::make_shared<presence_ui::Hooks>();
  hooks->post = [&](std::function<void()> job) {
    std::lock_guard lock(m);
    posted.push_back(std::move(job));
  };
  int refreshes = 0;
  hooks->refresh_peer_lists = [&] { ++refreshes; };
  presence_ui::refresh_pending().store(false);
  core::spawn(rt.executor(), presence_ui::change_loop(signal->subscribe(), hooks, clock));
  auto count = [&] {
    std::lock_guard lock(m);
    return posted.size();
  };
  NetClient::bump(*signal);
  ASSERT_TRUE(test::wait_until([&] { return clock.sleepers() == 1; }));
  for (int i = 0; i < 49; ++i) NetClient::bump(*signal);
  EXPECT_EQ(count(), 1u);
  // The queued job has not run yet: the next wake-up posts nothing more.
  clock.advance(presence_ui::k_pause);
  ASSERT_TRUE(test::wait_until([&] { return clock.sleepers() == 1; }));
  EXPECT_EQ(count(), 1u);
  // Once it ran, the next change posts again.
  posted[0]();
  EXPECT_EQ(refreshes, 1);
  NetClient::bump(*signal);
  clock.advance(presence_ui::k_pause);
  ASSERT_TRUE(test::wait_until([&] { return count() == 2; }));
  signal->close();
  rt.shutdown();
}

TEST(PresenceUi, EveryTwentiethTickQueriesTheServer) {
  int applied = 0, refreshed = 0;
  presence_ui::Hooks hooks;
  hooks.apply_presence_update = [&] { ++applied; };
  hooks.refresh_peer_lists = [&] { ++refreshed; };
  std::uint32_t ticks = 0;
  for (int i = 0; i < 19; ++i) presence_ui::periodic_refresh(ticks, hooks, nullptr);
  EXPECT_EQ(applied, 19);
  EXPECT_EQ(refreshed, 19);
  // Tick 20 with a client starts a query exchange (which finds no session).
  ClientFixture f;
  presence_ui::periodic_refresh(ticks, hooks, f.client);
  EXPECT_EQ(ticks, 20u);
  EXPECT_EQ(refreshed, 20);
}

}  // namespace
}  // namespace zavc::net
