// The composer through the page's controller and QML: an edit started from
// a message's menu puts its text into the composer and the keyboard there.
#include <gtest/gtest.h>

#include <QTest>

#include "fake_net.hpp"
#include "test_files.hpp"
#include "ui/messenger/messages_ui.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::messenger_ui {
namespace {

namespace engine = zavc::messenger::engine;
using zavc::messenger::test::FakePort;
using zavc::messenger::test::FakeServer;
using zavc::messenger::test::id_from;

// Runs the real controller, engine and QML page against a fake server and port, with a manual
// clock and a temporary store folder.
class ComposerTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    main_ = MainWindow::create_detached();
    host(R"(property MainWindowFacade main
            MessengerPage { main: window_root.main; anchors.fill: parent })",
         1100, 720);
    main_->attach(&qwindow(), &window().ui_state());
    qwindow().setProperty("main", QVariant::fromValue(main_.get()));
    MessengerDeps deps;
    deps.now_ms = [this] { return engine::now_ms(clock_); };
    // Focus is fixed to true, so the result does not depend on which desktop window is active.
    deps.window_focused = [] { return true; };
    // An empty hook would fall through to macos::notify and show real notices.
    deps.notify = [](const Notice&) {};
    controller_ = MessagesController::attach(main_, std::move(deps));
    zavc::messenger::EngineConfig cfg;
    cfg.dir = dir_.path();
    cfg.net = port_;
    cfg.device_key = key_;
    cfg.is_contact = [](std::uint32_t) { return true; };
    cfg.clock = &clock_;
    // The controller has to be attached before the engine is opened, since the engine's config
    // takes its change hook.
    cfg.on_change = controller_->change_hook();
    engine_ = engine::open(std::move(cfg));
    controller_->attach_engine({engine_, {}});
    settle();
  }
  void TearDown() override {
    // The controller is released before the base class tears down its part of the fixture.
    controller_.reset();
    UiTest::TearDown();
  }
  MessengerPageFacade& page() { return *main_->messenger(); }

  LoopScope loop_;
  // Members are destroyed in reverse order, so the clock outlives engine_, whose config holds a
  // plain pointer to it.
  core::ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::milliseconds(1'800'000'000'000))};
  std::shared_ptr<FakeServer> server_ = std::make_shared<FakeServer>();
  std::shared_ptr<sign::DeviceKey> key_ = std::make_shared<sign::DeviceKey>(*sign::crypto::generate_device_key());
  std::shared_ptr<FakePort> port_ = std::make_shared<FakePort>(server_, id_from(11111111), key_->public_key());
  zavc::test::TempDir dir_;
  zavc::messenger::EnginePtr engine_;
  std::shared_ptr<MainWindow> main_;
  std::shared_ptr<MessagesController> controller_;
};

// Sends one message, moves the focus elsewhere, then starts an edit and types into it.
TEST_F(ComposerTest, AnEditTakesTheComposerAndItsKeys) {
  Q_EMIT main_->open_chat_with(QString::fromStdString(zavc::messenger::profiles::format_id(id_from(22222222))));
  Q_EMIT page().send_message("привет");
  settle();
  ASSERT_EQ(page().message_rows().size(), 1);
  const QString id = page().message_rows().rows()[0].id;
  qwindow().requestActivate();
  QQuickItem* input = item("composer_input");
  ASSERT_TRUE(input);
  // The opening's focus has come; then the chat search takes the keys.
  QTest::qWait(60);
  // Focus is taken away first; otherwise the later focus check would pass even if edit_message
  // never moved it.
  item("chat_search")->forceActiveFocus();
  ASSERT_FALSE(input->hasActiveFocus());

  Q_EMIT page().edit_message(id);
  settle();
  EXPECT_EQ(page().editing_message_id(), id);
  EXPECT_TRUE(input->hasActiveFocus());
  EXPECT_EQ(input->property("text").toString(), "привет");
  // End puts the caret behind the loaded text, so the typed "!" makes "привет!". The last check
  // reads the page's draft, which shows that the keys reached the composer and its text reached
  // the page.
  QTest::keyClick(&qwindow(), Qt::Key_End);
  QTest::keyClick(&qwindow(), '!');
  settle();
  EXPECT_EQ(page().composer_draft(), "привет!");
}

}  // namespace
}  // namespace zavc::ui::messenger_ui
