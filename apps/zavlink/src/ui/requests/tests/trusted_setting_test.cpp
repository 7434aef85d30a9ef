// The trusted page's switch and the request handler share one setting: a
// flip reaches both and settings.txt; a flip that remote input may have
// made is set back and changes nothing; one that could not be saved yet
// stays, is said, and reaches the file once the folder takes writes.
#include "ui/requests/trusted_setting.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "area/testing/context.hpp"
#include "model/settings_model.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/trusted_devices_page.hpp"

using namespace zavc;
using namespace zavc::ui::requests;

namespace {

TEST(TrustedSetting, OneValueForThePageTheHandlerAndTheFile) {
  const struct {
    bool stored;
    bool flipped_to;
    bool remote_input;
    bool refused;  // the data folder cannot be written
    bool expected;
  } cases[] = {
      {true, false, false, false, false}, {false, true, false, false, true}, {true, false, true, false, true},
      {false, true, true, false, false},  {true, false, false, true, false}, {false, true, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "stored " << c.stored << " flipped to " << c.flipped_to << " remote "
                                      << c.remote_input << " refused " << c.refused);
    test::TempDir home;
    const auto dir = home.path() / "data";
    ASSERT_TRUE(settings::update_settings(dir, [&](settings::Settings& s) {
      s.trusted = c.stored;
      s.overlay_x = -5;
    }));
    auto stored_settings = area::testing::settings_at(dir);
    auto value = std::make_shared<std::atomic<bool>>(stored_settings->current().trusted);
    ui::TrustedDevicesPageFacade page;
    std::vector<std::string> said;
    bind_trusted_setting(page, {value, stored_settings, [&](const std::string& text) { said.push_back(text); },
                                [&] { return c.remote_input; }});
    EXPECT_EQ(page.allow_trusted(), c.stored) << "the switch starts from the setting";

    // A file where the data folder should be.
    if (c.refused) {
      std::filesystem::rename(dir, home.path() / "moved");
      std::ofstream(dir) << "x";
    }
    // As the page does: the switch takes the value, then says so.
    page.set_allow_trusted(c.flipped_to);
    Q_EMIT page.trusted_setting_toggled(c.flipped_to);
    if (c.refused) {
      std::filesystem::remove(dir);
      std::filesystem::rename(home.path() / "moved", dir);
      EXPECT_EQ(settings::load_settings(dir).trusted, c.stored) << "not saved yet";
      // The folder takes writes again (what the data folder's probe tells).
      stored_settings->retry_unsaved();
    }

    EXPECT_EQ(page.allow_trusted(), c.expected);
    EXPECT_EQ(value->load(), c.expected);
    EXPECT_EQ(said.size(), c.refused && !c.remote_input ? 1u : 0u);
    if (!said.empty()) {
      EXPECT_TRUE(said[0].starts_with("Настройка пока не сохранена: ")) << said[0];
    }
    const auto stored = settings::load_settings(dir);
    EXPECT_EQ(stored.trusted, c.expected);
    EXPECT_EQ(stored.overlay_x, -5);
  }
}

}  // namespace
