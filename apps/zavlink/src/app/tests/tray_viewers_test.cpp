// The tray's rows of the session windows: a call shown in the main window's
// call view is marked so, and its hidden window is not offered to reopen.
#include <algorithm>

#include "ui/session_window/session_windows.hpp"
#include "ui/session_window/testing/fake_ports.hpp"
#include "model/call_registry.hpp"
#include "model/session_registry.hpp"
#include "ui/tray/menu.hpp"
#include "ui/tray/tray_area.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::app {
namespace {

// Opens session windows on fake ports and checks what the tray makes of them. The windows record
// their sessions and calls in two registries which the tray model also holds, so gather() reads
// what open() caused, and build_tray_menu() turns a gathered row into entries.
class TrayViewersTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    loop_.emplace();
    windows_->shared().calls = calls_;
    windows_->shared().session_list = list_;
  }
  void TearDown() override {
    // The windows close and settle() runs while the loop scope still exists; only then is the loop
    // dropped, ahead of the base teardown.
    windows_->close_all_windows();
    settle();
    loop_.reset();
    UiTest::TearDown();
  }
  // Returns the new window's key, which the test compares with the row ids; a failed open records
  // a test failure and gives 0 instead of stopping.
  std::uint64_t open(const char* name, bool call) {
    auto fake = ui::session_window::testing::fake_session_ports();
    ui::session_window::SessionWindowRequest request;
    request.peer_name = name;
    request.call = call;
    request.mirrored = call;  // as the run opens a call
    auto key = windows_->open_with_ports(request, fake.ports, std::make_shared<viewer::PictureSlot<QImage>>());
    EXPECT_TRUE(key) << key.error().full();
    return key ? *key : 0;
  }

  // Optional so that the loop starts after the base SetUp() and ends before the base TearDown(),
  // which a plain member could not do.
  std::optional<ui::LoopScope> loop_;
  std::shared_ptr<model::CallRegistry> calls_ = std::make_shared<model::CallRegistry>();
  std::shared_ptr<model::SessionRegistry> list_ = std::make_shared<model::SessionRegistry>();
  std::shared_ptr<ui::session_window::SessionWindows> windows_ = ui::session_window::SessionWindows::create();
};

TEST_F(TrayViewersTest, ACallInTheCallViewIsMarkedAndNotReopened) {
  const auto screen = open("Борис", false);
  const auto call = open("Анна", true);
  ui::tray::TrayModel model;
  model.sessions = list_;
  model.calls = calls_;
  const auto rows = ui::tray::gather(model, {}).viewers;
  // Fatal, because the checks below index rows 0 and 1, expected in opening order.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, screen);
  EXPECT_FALSE(rows[0].in_call_view);
  EXPECT_EQ(rows[1].id, call);
  EXPECT_TRUE(rows[1].in_call_view);
  EXPECT_TRUE(rows[1].with_call);

  ui::tray::TrayInputs in;
  // Only the call's row goes in, so a reopen entry for the screen session cannot fail the check.
  in.viewers = {rows[1]};
  std::uint32_t next = 1;
  const auto menu = ui::tray::build_tray_menu(in, next);
  const bool reopen = std::any_of(menu.entries.begin(), menu.entries.end(),
                                  [](const auto& e) { return e.label.find("Открыть окно") != std::string::npos; });
  EXPECT_FALSE(reopen) << "the call's window is the call view";
}

}  // namespace
}  // namespace zavc::app
