/*
 * Runs the disk helpers against real temp folders: atomic replacement, bounded reads, private
 * folders, the choice of data folder, and the guard against writes on a marked thread. Results are
 * checked from outside with stat and entry counts, which would show a wrong mode or a leftover
 * temp file. The environment and the log capture are shared by the process, so the tests that
 * change them put them back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <thread>
#include <vector>

#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;

TEST(AtomicWrite, ReplacesWholeFileWithMode0600) {
  test::TempDir dir;
  auto p = dir / "settings.txt";
  ASSERT_TRUE(core::write_file_atomic(p, "old"));
  // The second write meets an existing file, so this covers replacing as well as creating; the
  // count of one below shows that no temp file stays behind.
  ASSERT_TRUE(core::write_file_atomic(p, "new contents"));
  EXPECT_EQ(*core::read_file(p), "new contents");
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
  EXPECT_EQ(files, 1);
}

TEST(AtomicWrite, FailureLeavesOldFileAndNoTemp) {
  test::TempDir dir;
  auto p = dir / "book.txt";
  ASSERT_TRUE(core::write_file_atomic(p, "kept"));
  // A folder where the rename target would be: the rename fails (root ignores permissions).
  auto blocked = dir / "blocked";
  std::filesystem::create_directory(blocked);
  std::filesystem::create_directory(blocked / "x");
  auto r = core::write_file_atomic(blocked, "data");
  EXPECT_FALSE(r);
  EXPECT_EQ(*core::read_file(p), "kept");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 2);  // book.txt and blocked, no temp file
  // A missing folder fails cleanly too.
  EXPECT_FALSE(core::write_file_atomic(dir / "nope" / "f", "x"));
}

TEST(ReadFile, RefusesSymlinksAndOversize) {
  test::TempDir dir;
  ASSERT_TRUE(core::write_file_atomic(dir / "real", "12345"));
  std::filesystem::create_symlink(dir / "real", dir / "link");
  EXPECT_FALSE(core::read_file(dir / "link"));
  // The limit is inclusive: five bytes are refused at 4 and read at 5.
  EXPECT_FALSE(core::read_file(dir / "real", 4));
  EXPECT_EQ(*core::read_file(dir / "real", 5), "12345");
  EXPECT_FALSE(core::read_file(dir.path()));
}

TEST(PrivateDir, CreatedWith0700AndFileInPlaceRefused) {
  test::TempDir dir;
  // The parent "a" does not exist yet, so missing parents must be created too.
  auto d = dir / "a" / "Zavlink";
  ASSERT_TRUE(core::create_private_dir(d));
  struct stat st {};
  ASSERT_EQ(stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(core::create_private_dir(d));
  ASSERT_TRUE(core::write_file_atomic(dir / "file", "x"));
  EXPECT_FALSE(core::create_private_dir(dir / "file"));
}

TEST(PrivateDir, ADataFolderOpenToOthersIsNarrowedOnceWithALogLine) {
  test::TempDir dir;
  auto d = dir / "Zavlink";
  ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
  // mkdir's mode is cut by the umask, while chmod sets exactly 0755, the state this test needs.
  ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
  std::string log;
  log::install_for_tests(*log::Filter::parse("warn"), false, &log);
  EXPECT_TRUE(core::create_data_dir(d));
  // The second call finds 0700 already and must stay silent; the search from first + 1 below
  // proves that the line came once.
  EXPECT_TRUE(core::create_data_dir(d));
  log::uninstall_for_tests();
  struct stat st {};
  ASSERT_EQ(stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string line = "папка данных была открыта для других — права сужены до 0700";
  const auto first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("was=0755"), std::string::npos) << log;
}

TEST(DataDir, XdgThenHome) {
  const char* old_xdg = getenv("XDG_DATA_HOME");
  const char* old_home = getenv("HOME");
  // The values are copied before setenv, which may invalidate what getenv returned. Afterwards the
  // old pointers serve only as flags, so that a variable that was unset is unset again rather than
  // left empty.
  std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(core::data_dir()->string(), "/x/data/Zavlink");
  setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(core::data_dir()->string(), "/home/u/.local/share/Zavlink");
  if (old_xdg)
    setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  if (old_home)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
}

// The UI thread's disk check, as test builds have it: writes and fsyncs on
// a marked thread stop the process, anywhere else they go through.
TEST(NoDiskThread, WritesAndSyncsStopOnlyTheMarkedThread) {
  // This style starts the test program afresh for the death check instead of continuing from a
  // bare fork, which suits a test that also starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir dir;
  const auto file = dir / "settings.txt";
  struct Case {
    const char* name;
    std::function<void()> write;
  };
  // The lambdas hold file and dir by reference; both outlive the table.
  const std::vector<Case> cases = {
      {"atomic write", [&] { (void)core::write_file_atomic(file, "x"); }},
      {"folder sync", [&] { core::sync_dir(dir.path()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          core::NoDiskScope ui;
          c.write();
        },
        "запись на диск в потоке интерфейса");
    {
      // The mark lasts until the end of this block and belongs to this thread, which is why the
      // new thread below sees no ban.
      core::NoDiskScope ui;
      EXPECT_TRUE(core::disk_forbidden_here());
      // Another thread writes while the marked one waits for it.
      std::thread([&] {
        EXPECT_FALSE(core::disk_forbidden_here());
        c.write();
      }).join();
      // An exemption inside the marked scope lifts the ban for the same thread. Being declared
      // later, it ends first, and then the mark itself goes.
      core::DiskAllowed fixture;
      EXPECT_FALSE(core::disk_forbidden_here());
      c.write();
    }
    EXPECT_FALSE(core::disk_forbidden_here());
    c.write();
  }
  EXPECT_EQ(*core::read_file(file), "x");
}
