#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "zavc/calls/hub.hpp"
#include "zavc/calls/roster.hpp"
#include "fake_audio.hpp"

using namespace zavc;
using namespace zavc::calls;
using namespace zavc::calls::testing;
using namespace std::chrono_literals;

TEST(CallHub, DevicesOpenWithTheFirstLegAndCloseWithTheLast) {
  Rig rig;
  int changes = 0;
  add_listener(*rig.hub, [&] { ++changes; });

  auto a = add_link(rig.hub, leg_spec("111", "A", true));
  ASSERT_TRUE(a) << a.error().full();
  EXPECT_EQ(rig.io->mic_opens, 1);
  EXPECT_EQ(rig.io->output_opens, 1);
  EXPECT_FALSE(rig.io->mic_flag);  // the real hub's side
  EXPECT_TRUE(rig.hub->far_end_on->load());
  EXPECT_EQ(changes, 1);

  auto b = add_link(rig.hub, leg_spec("222", "B", true));
  ASSERT_TRUE(b);
  EXPECT_EQ(rig.io->mic_opens, 1);
  EXPECT_EQ(rig.io->output_opens, 1);
  EXPECT_EQ(links(*rig.hub).size(), 2u);

  rig.hub->mic_enabled = false;
  rig.hub->mic_level = 0.5f;
  remove_link(*a, LegEnd::EndedHere);
  EXPECT_EQ(rig.io->mic_live(), 1);
  EXPECT_EQ(rig.io->output_live(), 1);
  EXPECT_FALSE(rig.hub->mic_enabled);  // survives while the call lasts

  remove_link(*b, LegEnd::EndedHere);
  EXPECT_EQ(rig.io->mic_live(), 0);
  EXPECT_EQ(rig.io->output_live(), 0);
  EXPECT_FALSE(rig.hub->devices_open());
  EXPECT_FALSE(rig.queue->is_open());
  EXPECT_FALSE(rig.hub->far_end_on->load());
  EXPECT_TRUE(rig.hub->mic_enabled);
  EXPECT_EQ(rig.hub->mic_level, 0.0f);
  EXPECT_EQ(changes, 4);
}

TEST(CallHub, FailingDeviceLeavesNothingOpenAndTheNextJoinTriesAgain) {
  for (bool mic_fails : {true, false}) {
    SCOPED_TRACE(mic_fails ? "microphone" : "output");
    Rig rig;
    int changes = 0;
    add_listener(*rig.hub, [&] { ++changes; });
    rig.io->fail_mic = mic_fails;
    rig.io->fail_output = !mic_fails;
    auto r = add_link(rig.hub, leg_spec("111", "A", false));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), mic_fails ? "микрофона нет" : "устройства вывода нет");
    EXPECT_TRUE(links(*rig.hub).empty());
    EXPECT_EQ(rig.io->mic_live(), 0);
    EXPECT_EQ(rig.io->output_live(), 0);
    EXPECT_EQ(rig.queue->source_count(), 0u);
    EXPECT_FALSE(rig.queue->is_open());
    EXPECT_FALSE(rig.hub->far_end_on->load());
    EXPECT_FALSE(rig.hub->devices_open());
    EXPECT_EQ(rig.io->mic_opens, 0);  // neither path got a microphone
    EXPECT_EQ(changes, 0);

    rig.io->fail_mic = rig.io->fail_output = false;
    auto again = add_link(rig.hub, leg_spec("111", "A", false));
    ASSERT_TRUE(again);
    EXPECT_EQ(rig.io->mic_live(), 1);
    EXPECT_EQ(rig.io->output_live(), 1);
    remove_link(*again, LegEnd::EndedHere);
  }
}

TEST(CallHub, RemovingWithoutHandleOrTwiceTouchesNothingElse) {
  Rig rig;
  int changes = 0;
  add_listener(*rig.hub, [&] { ++changes; });
  remove_link(std::nullopt, LegEnd::EndedHere);
  EXPECT_EQ(changes, 0);

  auto a = add_link(rig.hub, leg_spec("111", "A", true));
  auto b = add_link(rig.hub, leg_spec("111", "A", true));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->link->id, 1u);
  EXPECT_EQ(b->link->id, 2u);
  CallLinkHandle stale = *a;
  remove_link(*a, LegEnd::EndedHere);
  auto c = add_link(rig.hub, leg_spec("111", "A", true));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->link->id, 3u);  // never reused
  // The old handle of the same peer removes nothing newer.
  remove_link(stale, LegEnd::EndedHere);
  auto left = links(*rig.hub);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0]->id, 2u);
  EXPECT_EQ(left[1]->id, 3u);
  remove_link(*b, LegEnd::EndedHere);
  remove_link(*c, LegEnd::EndedHere);
  EXPECT_FALSE(rig.hub->devices_open());
}

TEST(CallHub, NamesAndUnchangedIdentityNeitherNotifyNorSend) {
  Rig rig;
  int changes = 0;
  add_listener(*rig.hub, [&] { ++changes; });
  int rosters = 0;
  auto spec = leg_spec("222", "B", true);
  spec.roster_sender = [&](const People&) { ++rosters; };
  auto a = add_link(rig.hub, spec);
  ASSERT_TRUE(a);
  EXPECT_EQ(rosters, 1);
  EXPECT_EQ(changes, 1);

  set_link_names(*a, {"222"});
  EXPECT_EQ(changes, 1);
  set_hub_identity(*rig.hub, "111", "Я");
  EXPECT_EQ(rosters, 2);
  EXPECT_EQ(changes, 1);  // identity does not notify
  set_hub_identity(*rig.hub, "111", "Я");
  EXPECT_EQ(rosters, 2);

  set_link_identity(*a, "222", "Б");
  EXPECT_EQ(a->link->peer(), (Person{"222", "Б"}));
  EXPECT_EQ(changes, 2);
  set_link_participants(*a, {{"333", "В"}});
  EXPECT_EQ(changes, 3);

  set_hub_mic_enabled(*rig.hub, true);
  EXPECT_EQ(changes, 3);
  set_hub_mic_enabled(*rig.hub, false);
  EXPECT_EQ(changes, 4);
  remove_link(*a, LegEnd::EndedHere);
}

// A listener that calls back into the hub must not find a lock held.
TEST(CallHub, ListenersRunOutsideLocks) {
  Rig rig;
  std::optional<CallLinkHandle> extra;
  bool added = false;
  int depth = 0;
  add_listener(*rig.hub, [&] {
    if (depth > 0) return;
    ++depth;
    (void)links(*rig.hub);
    (void)collect_participants(*rig.hub);
    (void)suppressed_links(*rig.hub, links(*rig.hub));
    set_hub_identity(*rig.hub, "999", "Я");
    set_hub_mic_enabled(*rig.hub, !rig.hub->mic_enabled);
    if (!added) {
      added = true;
      auto r = add_link(rig.hub, leg_spec("333", "В", true));
      if (r) extra = *r;
    }
    --depth;
  });
  auto done = std::async(std::launch::async, [&] {
    auto a = add_link(rig.hub, leg_spec("222", "Б", true));
    if (!a) return false;
    set_link_participants(*a, {{"444", "Г"}});
    set_link_identity(*a, "222", "Борис");
    remove_link(*a, LegEnd::EndedHere);
    remove_link(std::exchange(extra, std::nullopt), LegEnd::EndedHere);
    return !rig.hub->devices_open();
  });
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "deadlock";
  EXPECT_TRUE(done.get());
}

// Roster and speaker senders run outside every lock of the hub too: one
// that changes the call from inside neither deadlocks nor leaves its peer
// with an older roster than the newest.
TEST(CallHub, SendersRunOutsideLocksAndTheLastRosterIsTheNewest) {
  Rig rig;
  std::vector<People> got;
  std::optional<CallLinkHandle> self;
  int renames = 0;
  auto spec = leg_spec("222", "Б", true);
  spec.roster_sender = [&](const People& r) {
    got.push_back(r);
    // Each roster renames the other leg's peer once more, which queues a
    // newer roster for this leg while this one is being sent.
    if (self && renames < 3) {
      ++renames;
      (void)links(*rig.hub);
      set_link_identity(*self, "333", "В" + std::to_string(renames));
    }
  };
  spec.speakers_sender = [&](const std::vector<std::string>&) {
    set_hub_identity(*rig.hub, "100", "Хост" + std::to_string(renames));
  };
  auto done = std::async(std::launch::async, [&] {
    auto a = add_link(rig.hub, spec);
    auto b = add_link(rig.hub, leg_spec("333", "В", true));
    if (!a || !b) return false;
    self = *b;
    set_hub_identity(*rig.hub, "100", "Хост");
    send_speaker_lists(*rig.hub, std::chrono::steady_clock::now());
    remove_link(*b, LegEnd::EndedHere);
    remove_link(*a, LegEnd::EndedHere);
    return true;
  });
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "deadlock";
  ASSERT_TRUE(done.get());
  EXPECT_EQ(renames, 3);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), (People{{"100", "Хост3"}}));
}

TEST(CallHub, SuppressionKeepsTheSessionHostedByTheLowerId) {
  struct Leg {
    const char* peer;
    bool host;
  };
  struct Case {
    const char* name;
    const char* own;
    std::vector<Leg> legs;
    std::vector<bool> expected;
  };
  const std::vector<Case> cases = {
      {"own sorts first: viewer leg goes",
       "100-000-000",
       {{"200-000-000", true}, {"200-000-000", false}},
       {false, true}},
      {"own sorts last: host leg goes", "300-000-000", {{"200-000-000", true}, {"200-000-000", false}}, {true, false}},
      {"order of joining does not matter",
       "100-000-000",
       {{"200-000-000", false}, {"200-000-000", true}},
       {true, false}},
      {"no own ID: nothing", "", {{"200-000-000", true}, {"200-000-000", false}}, {false, false}},
      {"empty peer IDs: nothing", "100-000-000", {{"", true}, {"", false}}, {false, false}},
      {"two legs of one kind: nothing", "100-000-000", {{"200-000-000", true}, {"200-000-000", true}}, {false, false}},
      {"other peers untouched",
       "100-000-000",
       {{"200-000-000", true}, {"300-000-000", false}, {"200-000-000", false}},
       {false, false, true}},
      {"bytewise order", "099-000-000", {{"100-000-000", false}, {"100-000-000", true}}, {true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    set_hub_identity(*rig.hub, c.own, "Я");
    std::vector<CallLinkHandle> handles;
    for (const auto& l : c.legs) handles.push_back(*add_link(rig.hub, leg_spec(l.peer, "", l.host)));
    EXPECT_EQ(suppressed_links(*rig.hub, links(*rig.hub)), c.expected);
    for (auto& h : handles) remove_link(h, LegEnd::EndedHere);
  }
}

TEST(CallHub, BothComputersAgreeOnOneSession) {
  // Two computers with two sessions between them: each keeps the session
  // that the computer with the lower ID hosts.
  for (auto [a_id, b_id] : {std::pair{"111-111-111", "222-222-222"}, std::pair{"222-222-222", "111-111-111"}}) {
    Rig a, b;
    set_hub_identity(*a.hub, a_id, "A");
    set_hub_identity(*b.hub, b_id, "B");
    auto a_hosts = *add_link(a.hub, leg_spec(b_id, "B", true));
    auto a_views = *add_link(a.hub, leg_spec(b_id, "B", false));
    auto b_hosts = *add_link(b.hub, leg_spec(a_id, "A", true));
    auto b_views = *add_link(b.hub, leg_spec(a_id, "A", false));
    const auto fa = suppressed_links(*a.hub, links(*a.hub));
    const auto fb = suppressed_links(*b.hub, links(*b.hub));
    // Session 1: hosted by A (A's host leg, B's viewer leg); session 2: hosted by B.
    const bool session1_kept = !fa[0];
    EXPECT_EQ(fa[0], fb[1]);
    EXPECT_EQ(fa[1], fb[0]);
    EXPECT_NE(fa[0], fa[1]);
    EXPECT_EQ(session1_kept, std::string(a_id) < std::string(b_id));
    for (auto* h : {&a_hosts, &a_views, &b_hosts, &b_views}) remove_link(*h, LegEnd::EndedHere);
  }
}

TEST(CallHub, FeedLinkAudioTakesOnlyTheReceivedCode) {
  Rig rig;
  auto leg = *add_link(rig.hub, leg_spec("222", "B", true));  // receives the viewer's voice, code 2
  const std::vector<std::uint8_t> packet{0xf8, 0xff, 0xfe};
  feed_link_audio(*leg.link, k_code_host_voice, 1, packet);
  feed_link_audio(*leg.link, k_code_computer, 2, packet);
  EXPECT_EQ(leg.link->buffered(), 0u);
  feed_link_audio(*leg.link, k_code_viewer_voice, 3, packet);
  EXPECT_EQ(leg.link->buffered(), 1u);
  remove_link(leg, LegEnd::EndedHere);
}
