/*
 * Follows the crash record from the wording of a line to the file left for the next start.
 * report_previous_crash both reports the tail of crash.txt and gets later panics and fatal signals
 * appended to it, so the tests call it before they provoke one. The panic hook and the captured
 * log belong to the whole process, so tests that set them undo both before their folder and string
 * go away.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "zavc/core/crash.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/core/panic.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;

namespace {
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

// The newline at the end does not make an empty last line, a carriage return is dropped, and fewer
// than three lines are joined as they are.
TEST(CrashTail, LastThreeLinesJoined) {
  EXPECT_EQ(main::crash_tail("a\nb\nc\nd\ne\n"), "c | d | e");
  EXPECT_EQ(main::crash_tail("x\n"), "x");
  EXPECT_EQ(main::crash_tail("a\r\nb\r\n"), "a | b");
  EXPECT_EQ(main::crash_tail(""), "");
  EXPECT_EQ(main::crash_tail("a\nb"), "a | b");
}

TEST(CrashLine, Format) {
  core::PanicInfo info{"zavc-net", "src/x.cpp:12", "boom"};
  EXPECT_EQ(main::crash_line(1700000000, "0.30.0", info),
            "1700000000 Zavlink 0.30.0: падение в потоке «zavc-net» (src/x.cpp:12): boom\n");
  // A time before the epoch is written as 0.
  EXPECT_EQ(main::crash_line(-5, "0.30.0", info).substr(0, 2), "0 ");
}

TEST(CrashHook, ReportsPreviousCrashAndAppendsForNamedAndUnnamedThreads) {
  test::TempDir dir;
  ASSERT_TRUE(core::write_file_atomic(dir / "crash.txt", "a\nb\nc\nd\ne\n"));
  std::string log;
  log::install_for_tests(log::Filter::default_filter(), false, &log);
  main::report_previous_crash(dir.path());
  EXPECT_NE(log.find(" WARN прошлый запуск завершился падением (crash.txt) last=c | d | e\n"), std::string::npos);

  auto named = core::named_thread("zavc-input", [] { throw core::Panic("boom in input"); });
  // Joining first makes sure the line is in the file before it is read below.
  named.join();
  // A plain std::thread has no registered name and a runtime_error carries no source place, so
  // both show as "?". The Panic above brings its own file and line.
  std::thread unnamed([] {
    try {
      throw std::runtime_error(std::string("формат ") + std::to_string(42));
    } catch (...) {
      core::report_panic(std::current_exception());
    }
  });
  unnamed.join();
  // A thrown int has no what(), so the message itself becomes "?".
  std::thread not_text([] {
    try {
      throw 7;
    } catch (...) {
      core::report_panic(std::current_exception());
    }
  });
  not_text.join();

  std::string crash = slurp(dir / "crash.txt");
  EXPECT_NE(crash.find(": падение в потоке «zavc-input» ("), std::string::npos);
  EXPECT_NE(crash.find("crash_test.cpp:"), std::string::npos);
  EXPECT_NE(crash.find("): boom in input\n"), std::string::npos);
  EXPECT_NE(crash.find("падение в потоке «?» (?): формат 42\n"), std::string::npos);
  EXPECT_NE(crash.find("падение в потоке «?» (?): ?\n"), std::string::npos);
  // Ten bytes are the five old lines with their newlines: the hook must append, not rewrite.
  EXPECT_EQ(crash.substr(0, 10), "a\nb\nc\nd\ne\n");
  EXPECT_NE(log.find("ERROR ПАДЕНИЕ thread=zavc-input"), std::string::npos);

  // A second start reports the new tail again; the file is never removed.
  log.clear();
  main::report_previous_crash(dir.path());
  EXPECT_NE(log.find("last="), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "crash.txt"));
  core::set_panic_hook(nullptr);
  log::uninstall_for_tests();
}

TEST(CrashHook, EmptyOrMissingFileGivesNoWarning) {
  test::TempDir dir;
  std::string log;
  log::install_for_tests(log::Filter::default_filter(), false, &log);
  // Covers the missing file; the second call covers the empty one.
  main::report_previous_crash(dir.path());
  ASSERT_TRUE(core::write_file_atomic(dir / "crash.txt", ""));
  main::report_previous_crash(dir.path());
  EXPECT_EQ(log, "");
  core::set_panic_hook(nullptr);
  log::uninstall_for_tests();
}

TEST(CrashHook, WithoutHookPanicGoesToStderrOnly) {
  test::TempDir dir;
  // Clears a hook that an earlier test in the same process may have left.
  core::set_panic_hook(nullptr);
  ::testing::internal::CaptureStderr();
  auto t = core::named_thread("zavc-owner", [] { throw core::Panic("x"); });
  t.join();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("«zavc-owner»"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "crash.txt"));
}

TEST(CrashHookDeathTest, FatalSignalAppendsLineBeforeDying) {
  test::TempDir dir;
  auto path = dir / "crash.txt";
  // The fast (fork) style keeps the parent's temp folder path in the child.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        core::mark_main_thread();
        main::report_previous_crash(dir.path());
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "падение в потоке «main» \\(\\?\\): SIGSEGV");
  // The child wrote this line, so the shared folder on disk is where the parent can find it.
  EXPECT_NE(slurp(path).find("SIGSEGV\n"), std::string::npos);
}
