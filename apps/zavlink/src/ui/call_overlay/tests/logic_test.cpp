// The overlay's rules by table: the speaking hold, the preview's people,
// when the window is on screen, and where it goes.
#include <gtest/gtest.h>

#include "ui/call_overlay/logic.hpp"

using namespace zavc;
using namespace zavc::ui::call_overlay;
using namespace std::chrono_literals;

TEST(SpeakingHold, AVoiceThatDropsKeepsSpeakingForAMoment) {
  SpeakingHold hold;
  const auto t0 = Clock::now();
  struct Step {
    Clock::duration at;
    float level;
    bool speaking;
  } steps[] = {
      {0ms, 0.02f, false},                                             // exactly the threshold is silence
      {10ms, 0.021f, true}, {200ms, 0.0f, true}, {459ms, 0.0f, true},  // 0.449 s after the last loud moment
      {460ms, 0.0f, false}, {600ms, 0.5f, true},
  };
  for (const auto& s : steps) {
    const auto rows = hold.rows({{"482 913 053", "Анна", s.level}}, t0 + s.at);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].speaking, s.speaking) << (s.at / 1ms) << " ms";
    EXPECT_EQ(rows[0].label, "482 913 053");
    EXPECT_EQ(rows[0].name, "Анна");
  }
  // The key is the ID and the name: a namesake without an ID is someone else.
  hold.rows({{"1", "Б", 0.3f}}, t0 + 5s);
  const auto rows = hold.rows({{"1", "Б", 0.0f}, {"", "Б", 0.0f}}, t0 + 5400ms);
  EXPECT_TRUE(rows[0].speaking);
  EXPECT_FALSE(rows[1].speaking);
  EXPECT_EQ(hold.remembered(), 2u);
  // Someone not heard for 5 s is forgotten; the others keep their own times.
  hold.rows({}, t0 + 5600ms);
  EXPECT_EQ(hold.remembered(), 1u);
}

// A name shown twice gets each row's ID after it; a row without an ID, or
// whose name is its ID, keeps its text.
TEST(OverlayNames, NamesakesGetTheirIds) {
  const struct {
    std::vector<Row> rows;
    std::vector<std::string> names;
  } cases[] = {
      {{{"482 913 053", "vm"}, {"111 222 333", "vm"}}, {"vm · 482 913 053", "vm · 111 222 333"}},
      {{{"482 913 053", "vm"}, {"111 222 333", "Анна"}}, {"vm", "Анна"}},
      {{{"482 913 053", "vm"}, {"", "vm"}}, {"vm · 482 913 053", "vm"}},
      {{{"482 913 053", ""}, {"482 913 053", ""}}, {"", ""}},
      {{{"", "Пример: Анна"}, {"", "Пример: Иван"}}, {"Пример: Анна", "Пример: Иван"}},
  };
  for (const auto& c : cases) {
    auto rows = c.rows;
    tell_namesakes_apart(rows);
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.name);
    EXPECT_EQ(names, c.names) << c.rows[0].name;
  }
}

TEST(OverlayPreview, AnnaBlinksEverySevenTenths) {
  const auto a = preview_people(1400);
  const auto b = preview_people(2100);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].name, "Пример: Анна");
  EXPECT_EQ(a[1].name, "Пример: Иван");
  EXPECT_TRUE(a[0].id.empty());
  EXPECT_GT(a[0].level, 0.02f);
  EXPECT_EQ(b[0].level, 0.0f);
  EXPECT_EQ(a[1].level, 0.0f);
}

TEST(OverlayDecision, WhenTheWindowIsOnScreen) {
  struct Case {
    bool enabled, always, present, preview, in_view;
    Decision d;
    bool other_way = true;  // the tray's icon leads back too
  } cases[] = {
      {true, true, true, false, true, Decision::Show},
      {true, false, true, false, true, Decision::Keep},   // the program is in front
      {true, false, true, false, false, Decision::Show},  // it is not
      {true, false, true, true, true, Decision::Show},    // the preview
      {true, true, false, false, false, Decision::Drop},  // nobody: the call is over, the window goes
      {false, true, true, false, false, Decision::Drop},
      {false, true, true, true, false, Decision::Keep},  // switched off during a preview
      {false, false, false, false, false, Decision::Drop},
      // No tray's icon: the overlay is the way back, switched off or not.
      {false, false, true, false, false, Decision::Show, false},
      {false, false, true, false, true, Decision::Drop, false},
      {false, false, false, false, false, Decision::Drop, false},
  };
  for (const auto& c : cases) {
    Placement p;
    p.enabled = c.enabled;
    p.always = c.always;
    EXPECT_EQ(decide(p, c.present, c.preview, c.in_view, c.other_way), c.d)
        << c.enabled << c.always << c.present << c.preview << c.in_view << c.other_way;
  }
}

TEST(OverlayPosition, CornerOffsetsAndMonitor) {
  using M = macos::MonitorChoice;
  const std::vector<M> two{{"a", 0, 0, 1440, 900, 60, false, 1}, {"b", 1440, 0, 1920, 1080, 60, true, 2}};
  struct Case {
    const char* what;
    std::vector<M> monitors;
    std::uint8_t corner, monitor;
    std::int32_t ox, oy;
    std::int64_t w, h;
    std::pair<std::int64_t, std::int64_t> at;
  } cases[] = {
      {"bottom right of the main", two, 3, 0, 20, 30, 250, 60, {3090, 990}},
      {"monitor 3 of two: the main", two, 3, 3, 20, 30, 250, 60, {3090, 990}},
      {"monitor 1 is the first listed", two, 0, 1, 16, 16, 250, 50, {16, 16}},
      {"top right", two, 1, 2, 10, 5, 250, 50, {3100, 5}},
      {"bottom left", two, 2, 2, 10, 5, 250, 50, {1450, 1025}},
      {"no main: the first", {{"x", -1920, 100, 1920, 1080, 60, false, 1}}, 0, 0, 16, 16, 250, 50, {-1904, 116}},
      {"no monitors: 1920 × 1080 at the origin", {}, 3, 0, 16, 16, 250, 76, {1654, 988}},
      {"an unknown size counts as 250 × 60", {}, 3, 0, 0, 0, -1, -1, {1670, 1020}},
  };
  for (const auto& c : cases) {
    Placement p;
    p.corner = c.corner;
    p.monitor = c.monitor;
    p.offset_x = c.ox;
    p.offset_y = c.oy;
    EXPECT_EQ(overlay_position(c.monitors, p, c.w, c.h), c.at) << c.what;
  }
}
