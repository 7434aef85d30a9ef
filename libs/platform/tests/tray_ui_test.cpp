/*
 * Drives the tray module through a real QApplication on the offscreen platform. The first test
 * compares the QMenu made from a list of entries with what is expected and triggers its actions,
 * the second installs the tray code and plays a second start against it, and the third asks for a
 * running instance with nothing installed by that test. The application object is shared by the
 * suite, while each test has its own runtime directory and captured log.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "zavc/core/log_setup.hpp"
#include "zavc/platform/tray.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::mac_tray;

namespace {

class TrayUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps using argc and argv after the constructor returns, hence the static
    // storage.
    static int argc = 1;
    static char name[] = "tray_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    zavc::log::install_for_tests(*zavc::log::Filter::parse("info"), false, &log_);
  }
  void TearDown() override { zavc::log::uninstall_for_tests(); }

  static QApplication* app_;
  zavc::test::TempDir runtime_;
  std::string log_;
};
QApplication* TrayUi::app_ = nullptr;

TEST_F(TrayUi, NativeMenuFollowsTheModelAndReportsChosenIds) {
  std::vector<std::string> chosen;
  set_menu_event_handler([&](const std::string& id) { chosen.push_back(id); });
  // The three entries become actions 0 to 2; build_menu adds 3 to 6 itself, which makes 7.
  std::unique_ptr<QMenu> menu(build_menu({{"Сеансы", 0}, {"Отключить", 12}, {"", 0}}));
  auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 7);
  EXPECT_EQ(actions[0]->text(), "Сеансы");
  EXPECT_FALSE(actions[0]->isEnabled());
  EXPECT_TRUE(actions[1]->isEnabled());
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_TRUE(actions[3]->isSeparator());
  EXPECT_EQ(actions[4]->text(), "Открыть Zavlink");
  EXPECT_TRUE(actions[5]->isSeparator());
  EXPECT_EQ(actions[6]->text(), "Выйти из Zavlink");
  actions[1]->trigger();
  actions[6]->trigger();
  actions[0]->trigger();  // disabled heading: nothing
  // Entry id 12 is reported as "i12", and the quit action has a fixed word of its own.
  EXPECT_EQ(chosen, (std::vector<std::string>{"i12", "quit"}));
}

TEST_F(TrayUi, NoTrayHostLogsTheWarningAndSecondStartActivatesThisOne) {
  int opened = 0;
  set_callbacks({[&] { ++opened; }, {}, {}});
  install();
  EXPECT_NE(log_.find("значок в строке меню не создался"), std::string::npos) << log_;
  EXPECT_NE(log_.find("Dock: щелчок по значку показывает окно"), std::string::npos);
  menu_closure();  // no item: nothing happens
  remove_status_item();

  // What a second start of the program does; this thread's loop answers.
  std::atomic<int> answered{-1};
  std::thread second_start([&] { answered = activate_running_instance() ? 1 : 0; });
  // The wait is an EXPECT so that a timeout still reaches join(); returning early would destroy a
  // joinable std::thread, which terminates the process.
  EXPECT_TRUE(zavc::test::wait_until(
      [&] {
        QCoreApplication::processEvents();
        return answered >= 0;
      },
      std::chrono::seconds(20)));
  second_start.join();
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(opened, 1);

  install();  // the activation listener is not added twice
  EXPECT_NE(log_.find("Dock: обработчик щелчка по значку не добавился"), std::string::npos);
}

TEST_F(TrayUi, NoRunningInstanceMeansNoActivation) {
  EXPECT_FALSE(activate_running_instance(std::chrono::milliseconds(300)));
}

}  // namespace
