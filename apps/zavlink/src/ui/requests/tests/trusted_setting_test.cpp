// The trusted page's switch and the request handler share one setting: a
// flip reaches both and settings.txt; a flip that remote input may have
// made is set back and changes nothing.
#include "ui/requests/trusted_setting.hpp"

#include <gtest/gtest.h>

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
    bool expected;
  } cases[] = {
      {true, false, false, false},
      {false, true, false, true},
      {true, false, true, true},
      {false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "stored " << c.stored << " flipped to " << c.flipped_to << " remote "
                                      << c.remote_input);
    test::TempDir dir;
    ASSERT_TRUE(settings::update_settings(dir.path(), [&](settings::Settings& s) {
      s.trusted = c.stored;
      s.overlay_x = -5;
    }));
    auto value = std::make_shared<std::atomic<bool>>(settings::load_settings(dir.path()).trusted);
    ui::TrustedDevicesPageFacade page;
    bind_trusted_setting(page,
                         {value, settings::SettingsWriter::create(dir.path(), {}), [&] { return c.remote_input; }});
    EXPECT_EQ(page.allow_trusted(), c.stored) << "the switch starts from the setting";

    // As the page does: the switch takes the value, then says so.
    page.set_allow_trusted(c.flipped_to);
    Q_EMIT page.trusted_setting_toggled(c.flipped_to);

    EXPECT_EQ(page.allow_trusted(), c.expected);
    EXPECT_EQ(value->load(), c.expected);
    const auto stored = settings::load_settings(dir.path());
    EXPECT_EQ(stored.trusted, c.expected);
    EXPECT_EQ(stored.overlay_x, -5);
  }
}

}  // namespace
