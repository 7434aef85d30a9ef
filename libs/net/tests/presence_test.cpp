// Presence state rules and the client-state accessors, without a server.
#include <gtest/gtest.h>

#include <atomic>

#include "zavc/net/presence.hpp"
#include "zavc/net/server_loop.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net {
namespace {

// The fixture builds a NetClient that has no server session, so the tests reach its state through
// the presence functions and dispatch_push alone. spawn_fetch and spawn_sync store their lists in
// the client before they return, which lets a test check them straight away. Replies and pushes
// are then filtered against the stored watch list. Changes show up as steps of presence_signal and
// mail_signal, so tests compare against a value read beforehand. presence_mutex guards the lists
// when they are read directly.
struct ClientFixture {
  core::Runtime rt{1};
  std::shared_ptr<const sign::DeviceKey> key =
      std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
  std::shared_ptr<NetClient> client =
      std::make_shared<NetClient>(rt.executor(), key, p2p::Endpoint{}, nullptr, core::system_clock());
  // The destructor body runs before the members are destroyed, so the runtime stops while the
  // client and key still exist.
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
  // Gives 750 down to 3 in steps of 3, then a second 3: 251 entries, 250 of them distinct.
  for (std::uint32_t i = 250; i > 0; --i) ids.push_back(i * 3);
  ids.push_back(3);
  presence::spawn_fetch(f.client, ids);
  std::lock_guard lock(f.client->presence_mutex);
  ASSERT_EQ(f.client->presence_watch.size(), presence::k_max_watch);
  EXPECT_TRUE(std::is_sorted(f.client->presence_watch.begin(), f.client->presence_watch.end()));
  EXPECT_EQ(f.client->presence_watch.front(), 3u);
  // 600 is the 200th multiple of 3, so the list is sorted before it is cut. Cutting first would
  // keep 750 down to 153 and leave 750 at the back.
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
  // One step for the whole reply and none for the push about 40, which is not watched.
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
  // With mode 0 the allowed list is stored empty, whatever IDs are passed.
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
  // From 1500 descending IDs the lowest 1000 stay, so here too sorting comes before the cap.
  EXPECT_EQ(f.client->presence_visibility->allowed.back(), 1000u);
}

TEST(ClientState, SessionSlotAndLoss) {
  std::array<std::uint8_t, 32> key{0x0A, 0xFF, 0x00, 0x7B, 0x99};
  // Only the first four bytes are printed, as eight digits; the fifth, 0x99, does not appear.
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

// A push loop's two next pushes: an answer, then a mail notification.
core::Task<void> two_pushes(std::shared_ptr<NetClient> client, ServerPush answer, std::atomic<bool>* answered) {
  // The pushes are awaited one after the other, so the flag and the mail push both wait until the
  // answer has a place in its queue.
  co_await client::dispatch_push(client, std::move(answer));
  *answered = true;
  co_await client::dispatch_push(std::move(client), MailPush{});
}

TEST(Pushes, MailCountsAndIntentRouting) {
  ClientFixture f;
  auto dispatch = [&](ServerPush p) { core::block_on(f.rt.executor(), client::dispatch_push(f.client, std::move(p))); };
  auto m0 = f.client->mail_signal->get();
  dispatch(MailPush{});
  dispatch(MailPush{});
  EXPECT_EQ(f.client->mail_signal->get(), m0 + 2);

  IntentId id{};
  id.fill(5);
  // A capacity of one lets a single unread answer fill the queue.
  auto q = std::make_shared<IntentQueue>(f.rt.executor(), 1);
  f.client->add_intent(id, q);
  auto answer = [](ForwardedPush::Kind kind, std::string intent) {
    ForwardedPush p;
    p.kind = kind;
    // The intent ID sits inside the serialised payload, so dispatch_push has to parse that payload
    // to find the queue.
    if (kind == ForwardedPush::Kind::M2) {
      proto::IntentAck ack;
      ack.set_intent_id(intent);
      p.forwarded.mutable_intent_ack()->set_payload(ack.SerializeAsString());
    } else {
      proto::Decision d;
      d.set_intent_id(intent);
      p.forwarded.mutable_decision()->set_payload(d.SerializeAsString());
    }
    return p;
  };
  using K = ForwardedPush::Kind;
  dispatch(answer(K::M2, std::string(15, '\5')));  // wrong length: dropped
  dispatch(answer(K::M2, std::string(17, '\5')));
  dispatch(answer(K::M4, std::string(16, '\6')));  // nobody waits for it: dropped
  // None of those reached the queue: its one place is still free.
  ASSERT_TRUE(q->try_send(proto::Forwarded{}));
  // Takes the probe message out again, so the next answer finds the queue empty.
  ASSERT_TRUE(core::block_on(f.rt.executor(), q->recv()));

  // A full queue holds the push loop until the request takes an answer, so
  // the answers reach it in the order they came.
  dispatch(answer(K::M2, std::string(16, '\5')));
  std::atomic<bool> second_in{false};
  auto loop =
      core::spawn_future(f.rt.executor(), two_pushes(f.client, answer(K::M4, std::string(16, '\5')), &second_in));
  // The wait is expected to run out: the queue holds the M2 answer, so the M4 dispatch stays
  // suspended and the flag stays false.
  EXPECT_FALSE(test::wait_until([&] { return second_in.load(); }, 200ms)) << "the loop went past a full queue";
  EXPECT_EQ(f.client->mail_signal->get(), m0 + 2);
  auto first = core::block_on(f.rt.executor(), q->recv());
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->has_intent_ack());
  // Taking the first answer freed the place. Waiting for the loop here makes sure the mail push
  // has been counted before the last check.
  loop.get();
  auto second = core::block_on(f.rt.executor(), q->recv());
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->has_decision());
  EXPECT_EQ(f.client->mail_signal->get(), m0 + 3);
}

}  // namespace
}  // namespace zavc::net
