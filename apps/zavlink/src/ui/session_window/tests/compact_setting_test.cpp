#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "ui/session_window/session_windows.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/session_window.hpp"

namespace zavc::ui::session_window {
namespace {

// The window opens in the saved form; a switch saves only `compact`.
TEST(CompactSetting, ReadOnOpenSavedOnSwitch) {
  zavc::test::TempDir dir;
  settings::Settings saved;
  saved.compact = true;
  saved.trusted = false;
  ASSERT_TRUE(settings::save_settings(saved, dir.path()));

  SessionWindowFacade facade;
  keep_compact_setting(facade, dir.path());
  EXPECT_TRUE(facade.compact_view());
  facade.set_compact_view(false);
  Q_EMIT facade.compact_view_toggled(false);
  saved.compact = false;
  EXPECT_EQ(settings::load_settings(dir.path()), saved);
}

}  // namespace
}  // namespace zavc::ui::session_window
