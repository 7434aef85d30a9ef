/*
 * Checks the desktop helpers: where the home, data and download folders lie, how notifications and
 * error lines are put together, how the pickers reach the installed Dialogs, and how programs are
 * started. The folder functions follow the environment as it is at the call, so tests steer them
 * through Env, pointing HOME at a temporary folder when real files are needed. Dialogs are
 * replaced by a recording class, so no window opens.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "zavc/core/fs.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/platform/process.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::macos;
namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts the old values back.
class Env {
 public:
  // A null value unsets the variable. Only the first call for a name saves the old value, so a
  // test that sets HOME three times still gets back what was there before it began.
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // Copied into a string, because the pointer from getenv may stop being valid once the
      // variable is changed.
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Runs even when an ASSERT leaves the test early. A variable that was unset before is unset
  // again, not left as an empty string.
  ~Env() {
    for (auto& [k, v] : saved_) {
      if (v) {
        setenv(k.c_str(), v->c_str(), 1);
      } else {
        unsetenv(k.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Folders, HomeFallsBackToTheTemporaryFolder) {
  Env env;
  env.set("XDG_DATA_HOME", nullptr);
  env.set("XDG_CONFIG_HOME", nullptr);
  env.set("HOME", "/home/анна");
  EXPECT_EQ(home_dir(), "/home/анна");
  EXPECT_EQ(data_dir(), "/home/анна/.local/share/Zavlink");
  env.set("HOME", nullptr);
  env.set("TMPDIR", "/var/tmp/t");
  EXPECT_EQ(data_dir(), "/var/tmp/t/.local/share/Zavlink");
  EXPECT_EQ(downloads_dir(), "/var/tmp/t/Downloads/Zavlink");
  env.set("HOME", "");  // empty counts as unset: never a relative data folder
  // These bytes are not valid UTF-8. With HOME empty as well, neither variable gives a usable
  // folder and /tmp is what remains.
  env.set("TMPDIR", "\xff\xfe");
  EXPECT_EQ(home_dir(), "/tmp");
  env.set("XDG_DATA_HOME", "/data");
  EXPECT_EQ(data_dir(), "/data/Zavlink");
  // A relative path is ignored as if the variable were unset, so the data folder does not depend
  // on the working directory.
  env.set("XDG_DATA_HOME", "relative");
  EXPECT_EQ(data_dir(), "/tmp/.local/share/Zavlink");
}

TEST(Folders, DownloadFolderFromUserDirs) {
  const fs::path home = "/home/u";
  struct Case {
    const char* file;
    const char* want;
  } cases[] = {
      {"", "/home/u/Downloads"},
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n", "/home/u/Загрузки"},
      {"XDG_DOWNLOAD_DIR=\"/mnt/data/dl\"", "/mnt/data/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/u/Downloads"},  // switched off
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/u/Downloads"},
      {"XDG_DOWNLOAD_DIR=relative\n", "/home/u/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOMEx/a\"\n", "/home/u/Downloads"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR=\"$HOME/dl\"  \n", "/home/u/dl"},
  };
  // downloads_base takes the file's text, not its path, so these cases need no disk. "$HOMEx"
  // names another variable and is not $HOME followed by an x, hence the default; a folder equal to
  // the home itself also gives the default.
  for (const auto& c : cases) EXPECT_EQ(downloads_base(home, c.file), fs::path(c.want)) << c.file;

  // The same through the real lookup: with XDG_CONFIG_HOME unset the file is found in .config
  // under HOME, and the Zavlink folder is added to what it names.
  zavc::test::TempDir dir;
  Env env;
  env.set("HOME", dir.path().c_str());
  env.set("XDG_CONFIG_HOME", nullptr);
  fs::create_directories(dir / ".config");
  // The unnamed stream is closed at the end of the statement, so the text is on disk before
  // downloads_dir reads it.
  std::ofstream(dir / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n";
  EXPECT_EQ(downloads_dir(), dir / "Загрузки" / "Zavlink");
}

// The download folder is named as it is on this computer: from the user
// folders where they name one, else the English default.
TEST(Folders, TheDownloadFolderIsNamedAsItIs) {
  zavc::test::TempDir dir;
  Env env;
  env.set("HOME", dir.path().c_str());
  env.set("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(folder_label(downloads_dir()), "Downloads/Zavlink") << "no user-dirs.dirs";
  fs::create_directories(dir / ".config");
  const struct {
    const char* dirs;
    std::string want;
  } cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n", "Загрузки/Zavlink"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Документы/../Загрузки\"\n", "Загрузки/Zavlink"},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "Downloads/Zavlink"},
      {"XDG_DOWNLOAD_DIR=\"/mnt/data/dl\"\n", "/mnt/data/dl/Zavlink"},
  };
  for (const auto& c : cases) {
    // Opening the stream empties the file, so each case stands alone. A path under the home folder
    // is shown relative to it, with ".." resolved first; one outside is shown in full.
    std::ofstream(dir / ".config" / "user-dirs.dirs") << c.dirs;
    EXPECT_EQ(folder_label(downloads_dir()), c.want) << c.dirs;
  }
  EXPECT_EQ(folder_label(dir.path()), dir.path().string()) << "the home folder itself";
}

TEST(Notify, ArgumentsAreEscapedForMarkupAndNeverReadAsOptions) {
  auto argv = notify_argv("-h Заголовок", "a & b <b>жирный</b> \\\"q\"");
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ(argv[0], "/usr/bin/notify-send");
  // Ends the options, so a title that starts with "-h" is taken as text.
  EXPECT_EQ(argv[2], "--");
  EXPECT_EQ(argv[3], "-h Заголовок");
  EXPECT_EQ(argv[4], "a &amp; b &lt;b&gt;жирный&lt;/b&gt; \\\"q\"");
  // Text that already looks escaped is escaped again, so the reader sees exactly what was typed.
  EXPECT_EQ(escape_markup("&amp;"), "&amp;amp;");
}

// Notes what was asked and replies to every pick with the same answer. The answer starts out as
// nullopt, which plays a dialog the user cancelled.
class RecordingDialogs : public Dialogs {
 public:
  std::optional<std::vector<fs::path>> pick(PickKind kind, const std::string& title) override {
    titles.push_back(title);
    kinds.push_back(kind);
    return answer;
  }
  void error_box(const std::string& title, const std::string& text) override { boxes.push_back(title + "|" + text); }
  std::vector<std::string> titles, boxes;
  std::vector<PickKind> kinds;
  std::optional<std::vector<fs::path>> answer;
};

TEST(ShowError, WritesTheLineAndShowsABoxOnlyOutsideCiAndTerminals) {
  zavc::test::TempDir dir;
  auto read = [&] { return zavc::core::read_file(dir / "err.txt").value_or(""); };
  int fd = ::open((dir / "err.txt").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  RecordingDialogs d;
  Env env;
  // CI counts by being set, even to an empty string. The descriptor is a plain file and no
  // terminal, so here CI alone holds the box back.
  env.set("CI", "");
  show_error_to(fd, "Zavlink не запустился: ошибка", &d);
  EXPECT_EQ(read(), "Zavlink не запустился: ошибка\n");
  EXPECT_TRUE(d.boxes.empty());
  env.set("CI", nullptr);
  show_error_to(fd, "второй", &d);
  EXPECT_EQ(d.boxes, std::vector<std::string>{"Zavlink|второй"});
  show_error_to(fd, "без окон", nullptr);  // no dialogs installed: the line only
  EXPECT_EQ(read(), "Zavlink не запустился: ошибка\nвторой\nбез окон\n");
  ::close(fd);
}

TEST(Pickers, TitlesAndCancel) {
  // Shared, so the test can still change the answer and read the records after handing the object
  // over.
  auto d = std::make_shared<RecordingDialogs>();
  set_dialogs(d);
  EXPECT_FALSE(pick_files());  // cancelled: nothing, not an empty list
  d->answer = std::vector<fs::path>{"/a", "/b"};
  EXPECT_EQ(pick_folders(), d->answer);
  EXPECT_EQ(pick_photo(), d->answer);
  EXPECT_EQ(d->titles, (std::vector<std::string>{"Отправить файлы", "Отправить папки", "Аватарка"}));
  EXPECT_EQ(d->kinds, (std::vector<PickKind>{PickKind::Files, PickKind::Folders, PickKind::Photo}));
  // Taken out again so the recorder does not stay installed after this test; with no dialogs a
  // pick gives nothing.
  set_dialogs(nullptr);
  EXPECT_FALSE(pick_files());
}

TEST(Spawn, OnlyAbsolutePathsAndNoShell) {
  using zavc::platform::run_and_wait;
  // Refused for lack of a leading slash, although a search through PATH would find it.
  EXPECT_FALSE(run_and_wait({"sh", "-c", "true"}));
  EXPECT_FALSE(run_and_wait({}));
  // A program that ran and failed still gives a result with its code; the result is empty only
  // when nothing could be started.
  EXPECT_EQ(run_and_wait({"/bin/sh", "-c", "exit 3"})->code, 3);
  // An argument full of shell syntax reaches the program as one argument.
  zavc::test::TempDir dir;
  // Were a shell to read this, the touch would create the file, so its absence below is the proof.
  std::string odd = "$(touch " + (dir / "pwned").string() + "); `x` ; | &";
  EXPECT_TRUE(run_and_wait({"/bin/echo", odd})->success());
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  auto missing = run_and_wait({"/nonexistent/tool"});
  EXPECT_FALSE(missing);
}

}  // namespace
