// The panel's choices in settings.txt: written through the one settings
// writer in order, folded while a write is under way, kept across a restart
// beside the other keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>

#include "area/testing/context.hpp"
#include "model/settings_model.hpp"
#include "settings/writer.hpp"
#include "ui/panel/prefs_store.hpp"

using namespace zavc;
using namespace zavc::ui::panel;
namespace fs = std::filesystem;

// The writer gets a queue instead of a thread: a write counts as under way from the moment its job
// is queued until the test runs it by hand. That makes the folding of choices repeatable without
// any timing.
TEST(PanelPrefsWriter, OneWriteAtATimeTheLatestChoiceLast) {
  std::deque<std::function<void()>> queue;
  std::vector<PanelPrefs> written;
  auto writer = settings::SettingsWriter::create(
      settings::Settings{},
      [&](std::function<void()> job) {
        queue.push_back(std::move(job));
        return true;
      },
      [&](const settings::Settings& s) -> Result<void> {
        written.push_back(prefs_from(s));
        return {};
      });
  // The model's callbacks run at once on the calling thread, so nothing but the writer's own queue
  // can delay a save.
  PrefsStore store(model::SettingsModel::create(writer, nullptr, [](std::function<void()> fn) {
    fn();
    return true;
  }));
  const auto save = [&store](const PanelPrefs& p) { store.save(p); };

  save({.compact = true});
  save({.compact = true, .mini = true});
  // Each save passes a whole PanelPrefs, not a change to the last one. This one leaves compact and
  // mini at their defaults, so the single write below holds the position alone.
  save({.position = Point{10, 20}});
  ASSERT_EQ(queue.size(), 1u) << "choices during a write wait for it";
  // The job runs while still in the deque and is popped afterwards. A push_back from inside it
  // would leave the running function valid, since a deque does not move its elements on push_back.
  queue.front()();
  queue.pop_front();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], (PanelPrefs{.position = Point{10, 20}}));

  save({.compact = true});
  ASSERT_EQ(queue.size(), 1u) << "the next choice starts a new write";
  queue.front()();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[1], PanelPrefs{.compact = true});
}

// The warning depends on what differs between the two values: a lost position or voice setting has
// its own text, while lost compact and mini flags give an empty one.
TEST(PanelPrefsWriter, AFailedSaveNamesWhatItLost) {
  PanelPrefs moved{.position = Point{1, 2}};
  PanelPrefs louder;
  louder.voice.volume = 1.5f;
  const struct {
    PanelPrefs before, now;
    std::string_view want;
  } cases[] = {
      {{}, moved, "место панели не сохранилось"},
      {{}, louder, "настройки голоса не сохранены"},
      {{}, {.compact = true, .mini = true}, ""},
      {moved, moved, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(prefs_warning(c.before, c.now), c.want);
}

TEST(PanelPrefsWriter, KeptAcrossARestartBesideTheOtherKeys) {
  // The process id in the name keeps test runs at the same time apart, and remove_all clears what
  // an earlier run with the same id left.
  const fs::path dir = fs::path(::testing::TempDir()) / ("zavc-panel-prefs-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ASSERT_TRUE(settings::update_settings(dir, [](settings::Settings& s) {
    s.lan = false;
    s.overlay_x = 77;
    s.voice.pc_volume = 0.5f;
  }));
  // Each save is written before it returns.
  PrefsStore store(area::testing::settings_at(dir));
  // The last, default value shows that a save also clears what earlier ones stored, not only adds
  // to it.
  for (const PanelPrefs& prefs :
       {PanelPrefs{.compact = true, .mini = true, .position = Point{-1200, 40}}, PanelPrefs{.compact = true},
        PanelPrefs{.voice = {.mic_gain = 1.5f, .volume = 0.25f, .noise = false, .echo = false}}, PanelPrefs{}}) {
    store.save(prefs);
    const auto stored = settings::load_settings(dir);
    auto expected = prefs;
    expected.voice.pc_volume = 0.5f;  // the computer sound's volume is not the panel's
    EXPECT_EQ(prefs_from(stored), expected);
    EXPECT_FALSE(stored.lan);
    EXPECT_EQ(stored.overlay_x, 77);
  }
  fs::remove_all(dir);
}
