// The Qt pickers: Russian texts, the home folder first and then the last
// folder used, and the profile photo's own title and filter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "zavc/core/fs.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/platform/qt_dialogs.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::macos {
namespace {

namespace fs = std::filesystem;

// What the next picker showed; `answer` closes it.
struct Seen {
  std::string title, folder, accept_label, filter;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
};

Seen on_next_dialog(const std::function<void(QFileDialog&)>& answer, const std::function<void()>& pick) {
  Seen seen;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dlg || !dlg->isVisible()) return;
    poll.stop();
    seen = {dlg->windowTitle().toStdString(), dlg->directory().absolutePath().toStdString(),
            dlg->labelText(QFileDialog::Accept).remove('&').toStdString(), dlg->nameFilters().join(";").toStdString(),
            dlg->fileMode()};
    answer(*dlg);
  });
  poll.start();
  pick();
  return seen;
}

class QtDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "qt_dialogs_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override { install_qt_dialogs(); }
  void TearDown() override { set_dialogs(nullptr); }
  static QApplication* app_;
};
QApplication* QtDialogs::app_ = nullptr;

TEST_F(QtDialogs, RussianStartsAtHomeThenAtTheLastFolder) {
  zavc::test::TempDir home, other;
  ASSERT_TRUE(zavc::core::write_file_atomic(other / "a.txt", "a"));
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  setenv("HOME", home.path().c_str(), 1);
  struct Restore {
    std::string home;
    ~Restore() { setenv("HOME", home.c_str(), 1); }
  } restore{saved_home};
  const std::string home_dir = QDir(QString::fromStdString(home.path().string())).absolutePath().toStdString();
  const std::string other_dir = QDir(QString::fromStdString(other.path().string())).absolutePath().toStdString();

  // Cancelled: nothing, and the folder is not remembered.
  std::optional<std::vector<fs::path>> got = std::vector<fs::path>{};
  Seen first = on_next_dialog([](QFileDialog& d) { d.reject(); }, [&] { got = pick_files(); });
  EXPECT_FALSE(got);
  EXPECT_EQ(first.title, "Отправить файлы");
  EXPECT_EQ(first.folder, home_dir) << "not the working folder";
  EXPECT_EQ(first.accept_label, "Открыть") << "Qt's own texts are in Russian";

  Seen second = on_next_dialog(
      [&](QFileDialog& d) {
        d.setDirectory(QString::fromStdString(other_dir));
        d.selectFile(QString::fromStdString(other_dir + "/a.txt"));
        static_cast<QDialog&>(d).accept();  // the dialog's own checks run
      },
      [&] { got = pick_files(); });
  EXPECT_EQ(second.folder, home_dir);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<fs::path>{other / "a.txt"}));

  // The photo dialog opens where the files came from, one picture at a time.
  Seen photo = on_next_dialog([](QFileDialog& d) { d.reject(); }, [&] { got = pick_photo(); });
  EXPECT_EQ(photo.title, "Аватарка");
  EXPECT_EQ(photo.folder, other_dir);
  EXPECT_EQ(photo.mode, QFileDialog::ExistingFile);
  EXPECT_EQ(photo.filter, "Картинка (*.png *.jpg *.jpeg)");
}

}  // namespace
}  // namespace zavc::macos
