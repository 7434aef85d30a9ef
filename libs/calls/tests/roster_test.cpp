#include <gtest/gtest.h>

#include <cmath>

#include "zavc/calls/roster.hpp"
#include "fake_audio.hpp"

using namespace zavc;
using namespace zavc::calls;
using namespace zavc::calls::testing;
using namespace std::chrono_literals;

namespace {

struct Inbox {
  std::vector<People> rosters;
  std::vector<std::vector<std::string>> speakers;
};

CallLinkHandle join(Rig& rig, Person peer, bool host_leg, Inbox* inbox) {
  auto spec = leg_spec(peer.id, peer.name, host_leg);
  if (inbox) {
    spec.roster_sender = [inbox](const People& r) { inbox->rosters.push_back(r); };
    spec.speakers_sender = [inbox](const std::vector<std::string>& s) { inbox->speakers.push_back(s); };
  }
  auto r = add_link(rig.hub, spec);
  EXPECT_TRUE(r);
  return *r;
}

}  // namespace

TEST(Roster, PersonsAndSpeakerKeys) {
  struct Case {
    Person a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {{"1", "Анна"}, {"1", "Борис"}, true},                                      // by ID, names aside
      {{"1", "Анна"}, {"2", "Анна"}, false}, {{"", "Анна"}, {"", "Анна"}, true},  // without ID: by name
      {{"", "Анна"}, {"1", "Анна"}, false},                                       // an ID never matches no ID
      {{"1", "Анна"}, {"", "Анна"}, false},  {{"", ""}, {"", ""}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_person(c.a, c.b), c.same) << c.a.id << "/" << c.a.name << " vs " << c.b.id << "/" << c.b.name;
  }
  EXPECT_EQ(speaker_key({"482-913-053", "Анна"}), "482-913-053");
  EXPECT_EQ(speaker_key({"", "Гость"}), "~Гость");
}

TEST(Roster, EachViewerHearsOfEveryoneButItself) {
  Rig rig;
  set_hub_identity(*rig.hub, "100-000-000", "Хост");
  Inbox to_a, to_b;
  auto a = join(rig, {"200-000-000", "Анна"}, true, &to_a);
  auto b = join(rig, {"300-000-000", "Борис"}, true, &to_b);
  set_link_participants(a, {{"400-000-000", "Дина"}, {"", "Гость"}, {"", ""}});
  set_link_participants(b, {{"200-000-000", "Анна с телефона"}, {"", "Гость"}, {"100-000-000", "Хост"}});

  ASSERT_FALSE(to_a.rosters.empty());
  ASSERT_FALSE(to_b.rosters.empty());
  EXPECT_EQ(to_a.rosters.back(), (People{{"100-000-000", "Хост"}, {"300-000-000", "Борис"}, {"", "Гость"}}));
  EXPECT_EQ(to_b.rosters.back(),
            (People{{"100-000-000", "Хост"}, {"200-000-000", "Анна"}, {"400-000-000", "Дина"}, {"", "Гость"}}));

  // Nothing changed: nothing sent. A new name: the whole roster again.
  const std::size_t sent_a = to_a.rosters.size(), sent_b = to_b.rosters.size();
  broadcast_roster(*rig.hub);
  EXPECT_EQ(to_a.rosters.size(), sent_a);
  EXPECT_EQ(to_b.rosters.size(), sent_b);
  set_link_identity(b, "300-000-000", "Боря");
  ASSERT_EQ(to_a.rosters.size(), sent_a + 1);
  EXPECT_EQ(to_a.rosters.back(), (People{{"100-000-000", "Хост"}, {"300-000-000", "Боря"}, {"", "Гость"}}));
  EXPECT_EQ(to_b.rosters.size(), sent_b);

  // When B leaves, A's roster shrinks to the host.
  remove_link(b, LegEnd::EndedHere);
  EXPECT_EQ(to_a.rosters.back(), (People{{"100-000-000", "Хост"}}));
  remove_link(a, LegEnd::EndedHere);
}

TEST(Roster, FirstRosterGoesEvenEmpty) {
  Rig rig;
  Inbox inbox;
  auto a = join(rig, {"200-000-000", "Анна"}, false, &inbox);
  ASSERT_EQ(inbox.rosters.size(), 1u);
  EXPECT_TRUE(inbox.rosters[0].empty());
  // An own identity that is the peer itself is left out as well.
  set_hub_identity(*rig.hub, "200-000-000", "Анна");
  EXPECT_EQ(inbox.rosters.size(), 1u);
  remove_link(a, LegEnd::EndedHere);
}

TEST(Roster, ParticipantsTable) {
  struct Leg {
    Person peer;
    People participants;
    float level;
    std::optional<std::vector<std::string>> speakers;
  };
  struct Case {
    const char* name;
    std::vector<Leg> legs;
    std::vector<CallParticipant> expected;
  };
  const std::string own = "100-000-000";
  const std::vector<Case> cases = {
      {"peer first, then its people; own ID never listed",
       {{{"200", "Анна"}, {{own, "Я"}, {"300", "Борис"}}, 0.5f, std::nullopt}},
       {{"200", "Анна", 0.5f}, {"300", "Борис", 0.0f}}},
      {"own ID excluded also as a peer",
       {{{own, "Я же"}, {{"300", "Борис"}}, 0.5f, std::nullopt}},
       {{"300", "Борис", 0.0f}}},
      {"a person met twice keeps the first row's level",
       {{{"300", "Борис"}, {{"200", "Анна"}}, 0.2f, std::nullopt}, {{"200", "Анна"}, {}, 0.7f, std::nullopt}},
       {{"300", "Борис", 0.2f}, {"200", "Анна", 0.0f}}},
      {"names match only among people without ID",
       {{{"200", "Анна"}, {{"", "Анна"}, {"500", "Анна"}, {"", "Анна"}, {"", ""}}, 0.3f, std::nullopt}},
       {{"200", "Анна", 0.3f}, {"", "Анна", 0.0f}, {"500", "Анна", 0.0f}}},
      {"a reported speaker without ID shows about 0.1 even while the leg is silent",
       {{{"200", "Анна"}, {{"", "Гость"}, {"400", "Дина"}}, 0.0f, std::vector<std::string>{"~Гость"}}},
       {{"200", "Анна", 0.0f}, {"", "Гость", k_speaking_level}, {"400", "Дина", 0.0f}}},
      {"a reported speaker takes the leg's level when louder",
       {{{"200", "Анна"}, {{"400", "Дина"}}, 0.4f, std::vector<std::string>{"200", "400"}}},
       {{"200", "Анна", 0.4f}, {"400", "Дина", 0.4f}}},
      {"an empty speaker list silences everyone",
       {{{"200", "Анна"}, {}, 0.4f, std::vector<std::string>{}}},
       {{"200", "Анна", 0.0f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    set_hub_identity(*rig.hub, own, "Я");
    std::vector<CallLinkHandle> handles;
    for (const auto& l : c.legs) {
      auto h = join(rig, l.peer, true, nullptr);
      set_link_participants(h, l.participants);
      if (l.speakers) set_link_names(h, *l.speakers);
      h.link->level = l.level;
      handles.push_back(h);
    }
    EXPECT_EQ(collect_participants(*rig.hub), c.expected);
    for (auto& h : handles) remove_link(h, LegEnd::EndedHere);
  }
  // Just under 0.1, so a level the leg measured itself from 0.1 up shows as it is.
  EXPECT_EQ(std::nextafter(k_speaking_level, 1.0f), 0.1f);
}

// Whom "Добавить в звонок" leaves out: the legs' peers and those they
// reported, by the digits of the ID whatever its blanks and hyphens.
TEST(Roster, InCallByTheDigitsOfTheId) {
  Rig rig;
  set_hub_identity(*rig.hub, "100-000-001", "Я");
  EXPECT_FALSE(in_call(*rig.hub, "482-913-053")) << "no call";
  auto a = join(rig, {"482-913-053", "Анна"}, true, nullptr);
  set_link_participants(a, {{"300-000-003", "Борис"}, {"", "Гость"}});
  const struct {
    const char* id;
    bool in;
  } cases[] = {{"482-913-053", true},  {"482 913 053", true},  {"482913053", true}, {"300000003", true},
               {"100-000-001", false}, {"482-913-054", false}, {"", false},         {"Гость", false}};
  for (const auto& c : cases) EXPECT_EQ(in_call(*rig.hub, c.id), c.in) << c.id;
  remove_link(a, LegEnd::EndedHere);
  EXPECT_FALSE(in_call(*rig.hub, "482-913-053")) << "left";
}

TEST(Roster, SpeakerListsPerLeg) {
  Rig rig;
  set_hub_identity(*rig.hub, "100", "Я");
  Inbox to_a, to_b;
  auto a = join(rig, {"200", "Анна"}, true, &to_a);
  auto b = join(rig, {"300", "Борис"}, true, &to_b);
  auto guest = join(rig, {"", "Гость"}, true, nullptr);  // no sender: gets no list
  const auto t0 = std::chrono::steady_clock::now();

  rig.hub->mic_level = 0.05f;
  b.link->level = 0.5f;       // reports nothing: its peer speaks by level
  guest.link->level = 0.01f;  // too quiet
  set_link_names(a, {"200", "500"});
  send_speaker_lists(*rig.hub, t0);
  ASSERT_EQ(to_a.speakers.size(), 1u);
  ASSERT_EQ(to_b.speakers.size(), 1u);
  EXPECT_EQ(to_a.speakers.back(), (std::vector<std::string>{"100", "300"}));
  EXPECT_EQ(to_b.speakers.back(), (std::vector<std::string>{"100", "200", "500"}));

  // Unchanged lists go again only after more than 3 seconds.
  send_speaker_lists(*rig.hub, t0 + 3s);
  EXPECT_EQ(to_a.speakers.size(), 1u);
  send_speaker_lists(*rig.hub, t0 + 3s + 1ms);
  EXPECT_EQ(to_a.speakers.size(), 2u);
  EXPECT_EQ(to_b.speakers.size(), 2u);

  // Muted: this computer is not speaking however loud; a change goes at once.
  rig.hub->mic_enabled = false;
  guest.link->level = 0.3f;
  send_speaker_lists(*rig.hub, t0 + 4s);
  EXPECT_EQ(to_a.speakers.back(), (std::vector<std::string>{"300", "~Гость"}));
  EXPECT_EQ(to_b.speakers.back(), (std::vector<std::string>{"200", "500", "~Гость"}));

  // A leg never hears of its own peer, each key comes once, at most 16.
  std::vector<std::string> many{"200", "300", "300"};
  for (int i = 0; i < 20; ++i) many.push_back("9" + std::to_string(i));
  set_link_names(b, many);
  send_speaker_lists(*rig.hub, t0 + 5s);
  ASSERT_EQ(to_a.speakers.back().size(), 16u);
  EXPECT_EQ(to_a.speakers.back()[0], "300");
  EXPECT_EQ(to_a.speakers.back()[1], "90");
  for (auto* h : {&a, &b, &guest}) remove_link(*h, LegEnd::EndedHere);
}
