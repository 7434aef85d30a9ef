#include <gtest/gtest.h>

#include <fstream>

#include "area/testing/context.hpp"
#include "model/settings_model.hpp"
#include "settings/settings.hpp"
#include "ui/session_window/session_windows.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/session_window.hpp"

namespace zavc::ui::session_window {
namespace {

namespace fs = std::filesystem;

// The window opens in the saved form; a switch saves only `compact`, and a
// switch whose save failed stays while the file keeps the old form, until
// the folder takes writes again.
TEST(CompactSetting, ReadOnOpenSavedOnSwitchAndLaterWhenNotSavedAtOnce) {
  zavc::test::TempDir home;
  const fs::path dir = home.path() / "data";
  settings::Settings saved;
  saved.compact = true;
  saved.trusted = false;
  ASSERT_TRUE(settings::save_settings(saved, dir));

  SessionWindowFacade facade;
  auto stored = area::testing::settings_at(dir);
  keep_compact_setting(facade, stored);
  EXPECT_TRUE(facade.compact_view());
  facade.set_compact_view(false);
  Q_EMIT facade.compact_view_toggled(false);
  saved.compact = false;
  EXPECT_EQ(settings::load_settings(dir), saved);

  // A file where the data folder should be: nothing can be written there.
  fs::rename(dir, home.path() / "moved");
  std::ofstream(dir) << "x";
  facade.set_compact_view(true);
  Q_EMIT facade.compact_view_toggled(true);
  EXPECT_TRUE(facade.compact_view()) << "the switch stays";
  EXPECT_TRUE(stored->current().compact);
  fs::remove(dir);
  fs::rename(home.path() / "moved", dir);
  EXPECT_EQ(settings::load_settings(dir), saved);
  stored->retry_unsaved();
  saved.compact = true;
  EXPECT_EQ(settings::load_settings(dir), saved);
}

}  // namespace
}  // namespace zavc::ui::session_window
