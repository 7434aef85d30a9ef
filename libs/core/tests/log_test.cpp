/*
 * Checks the log from filter parsing to lines on disk. The filter and format tests call pure
 * functions, while the pipeline tests install a process-wide log, write through the ZLOG macros,
 * uninstall it and only then read the string or file it wrote. The later pipeline tests make
 * writes fail, by an immutable flag or a full small disk, and look at both the file and standard
 * error. Since the installed log and the filter's environment variable are shared by the process,
 * each test has to undo its own setup before it ends.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "zavc/core/log.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::log;

namespace {

// Reads the inode flags, changes the one bit and writes the set back, because FS_IOC_SETFLAGS
// replaces the whole set and would otherwise clear the file's other flags. Returns false if the
// open or either ioctl fails, which callers use to skip on file systems without this flag.
bool set_immutable(const std::filesystem::path& p, bool on) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  // The short circuit matters: after a failed read, flags is still built from 0 and must not reach
  // the file.
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return done;
}

// A file that cannot be opened gives an empty string, so a lost log shows up as a failed text
// search in the caller.
std::string text_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

TEST(LogFilter, LongestTargetWinsAndBareLevelCoversTheRest) {
  // The bare "warn" is the fallback. For "zavc_net::client::x" both zavc_net and zavc_net::client
  // match, and the longer one gives Trace. A name matches only up to a "::" boundary, so
  // "zavc_netx" falls through to Warn, and a directive for zavlink_poc::gui says nothing about its
  // parent zavlink_poc.
  auto f = Filter::parse("warn,zavc_net=info,zavc_net::client=trace,zavlink_poc::gui=error");
  ASSERT_TRUE(f);
  struct Case {
    const char* target;
    Level want;
  } cases[] = {
      {"zavc_net", Level::Info},          {"zavc_net::rdv", Level::Info},
      {"zavc_net::client", Level::Trace}, {"zavc_net::client::x", Level::Trace},
      {"zavc_netx", Level::Warn},         {"zavlink_poc::gui", Level::Error},
      {"zavlink_poc", Level::Warn},       {"other", Level::Warn},
  };
  for (const auto& c : cases) EXPECT_EQ(f->level_for(c.target), c.want) << c.target;
  // The maximum is the most verbose level any directive grants, here Trace from zavc_net::client,
  // even though the fallback is only Warn.
  EXPECT_EQ(f->max_level(), Level::Trace);
}

TEST(LogFilter, MalformedDirectivesAreRefused) {
  for (const char* bad : {"", "loud", "zavc_net=loud", "=info", "zavc net=info", ",,"}) {
    EXPECT_FALSE(Filter::parse(bad)) << bad;
  }
  EXPECT_TRUE(Filter::parse("DEBUG"));
  // Blanks around names, levels and commas are accepted, unlike the blank inside the name "zavc
  // net" above.
  EXPECT_TRUE(Filter::parse(" zavc_net = info , warn "));
}

TEST(LogFilter, DefaultShowsAppInfoAndOutsideLibrariesOnlyAtError) {
  auto f = Filter::default_filter();
  EXPECT_EQ(f.level_for("zavlink_poc::gui"), Level::Info);
  EXPECT_EQ(f.level_for("zavc_audio::voice"), Level::Info);
  EXPECT_EQ(f.level_for("zavc_p2p::endpoint"), Level::Error);
  EXPECT_EQ(f.level_for("ngtcp2"), Level::Error);
  EXPECT_EQ(f.level_for("libtorrent"), Level::Error);
  EXPECT_EQ(f.level_for("some_other_lib"), Level::Warn);
}

TEST(LogFilter, EnvironmentOverridesOrFallsBackToDefault) {
  // setenv changes the whole process, so the variable is removed at the end to keep later tests
  // from seeing it.
  setenv(k_filter_env, "debug", 1);
  EXPECT_EQ(filter_from_env().level_for("anything"), Level::Debug);
  // An unparsable value gives the full default filter: the two checks below expect its separate
  // levels for zavc_p2p and zavlink_poc, not one level for everything.
  setenv(k_filter_env, "no such level", 1);
  EXPECT_EQ(filter_from_env().level_for("zavc_p2p"), Level::Error);
  EXPECT_EQ(filter_from_env().level_for("zavlink_poc"), Level::Info);
  // These bytes are not valid UTF-8 and lead to the default as well, where an unknown target gets
  // Warn.
  setenv(k_filter_env, "\xff\xfe", 1);
  EXPECT_EQ(filter_from_env().level_for("other"), Level::Warn);
  unsetenv(k_filter_env);
}

TEST(LogLine, PlainFormat) {
  using namespace std::chrono;
  // The parts add up to 08:15:02.123456 UTC. A fixed time lets the whole line be compared,
  // including all six microsecond digits.
  auto t = sys_days(year(2025) / 3 / 1) + 8h + 15min + 2s + microseconds(123456);
  // Level names are right-aligned to five characters, so INFO has two blanks before it and ERROR
  // one. The id and ms fields follow the message in the order given.
  EXPECT_EQ(format_line(t, Level::Info, "сервер: подключено", {kv("id", "482-913-053"), kv("ms", 12)}, false),
            "2025-03-01T08:15:02.123456Z  INFO сервер: подключено id=482-913-053 ms=12\n");
  EXPECT_EQ(format_line(t, Level::Error, "x", {}, false), "2025-03-01T08:15:02.123456Z ERROR x\n");
  EXPECT_EQ(format_line(t, Level::Trace, "x", {kv("ok", true)}, false),
            "2025-03-01T08:15:02.123456Z TRACE x ok=true\n");
}

TEST(LogLine, ColourOnlyWhenAsked) {
  auto now = std::chrono::system_clock::now();
  EXPECT_EQ(format_line(now, Level::Warn, "m", {}, false).find('\x1b'), std::string::npos);
  std::string coloured = format_line(now, Level::Warn, "m", {}, true);
  EXPECT_NE(coloured.find("\x1b[2m"), std::string::npos);
  // The padding blank belongs to the coloured part: the escape sequence comes before " WARN", not
  // between the blank and the name.
  EXPECT_NE(coloured.find("\x1b[33m WARN"), std::string::npos);
}

TEST(LogPipeline, FiltersBeforeFormattingAndWritesWholeLines) {
  std::string out;
  // The log writes into the local string out, so it has to be uninstalled before out is read and
  // before it goes out of scope.
  install_for_tests(*Filter::parse("warn,zavc_net=info"), false, &out);
  int formatted = 0;
  // Counts how often a field's value is worked out, which shows whether a filtered line costs
  // anything.
  auto counted = [&] {
    ++formatted;
    return 1;
  };
  // Debug is below the info level that zavc_net gives its child target, so counted() must not run
  // here. Only the next line calls it, leaving formatted at 1 and the field as n=1.
  ZLOG_DEBUG("zavc_net::client", "hidden", kv("n", counted()));
  ZLOG_INFO("zavc_net::client", "shown", kv("n", counted()));
  ZLOG_INFO("other", "hidden too");
  ZLOG_WARN("other", "shown too");
  uninstall_for_tests();
  EXPECT_EQ(formatted, 1);
  EXPECT_NE(out.find(" INFO shown n=1\n"), std::string::npos);
  EXPECT_NE(out.find(" WARN shown too\n"), std::string::npos);
  EXPECT_EQ(out.find("hidden"), std::string::npos);
}

// The log file keeps a long line whole: a Russian reason of a host message
// (124 bytes, 2-byte letters) ends with its last letter, however long the
// line around it; nothing cuts a character in two.
TEST(LogPipeline, FileKeepsLongRussianLinesWhole) {
  // The process id keeps test runs going on at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("zavc-log-test-" + std::to_string(::getpid()) + ".log");
  install(path, *Filter::parse("info"));
  const std::string reason = "управление не выдано — на том компьютере разрешили только смотреть";
  // 300 one-byte letters followed by a two-byte one put the end of the line far beyond the reason,
  // so a length limit on either field or on the line would break the match below.
  const std::string long_name(300, 'x');
  ZLOG_INFO("zavlink_poc::host", "ввод с того компьютера НЕ применяется", kv("state", 1), kv("reason", reason),
            kv("name", long_name + "я"));
  // Uninstalling comes before the read, so the text is taken from a log that is no longer in use.
  uninstall_for_tests();
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  EXPECT_NE(text.find(" reason=" + reason + " name=" + long_name + "я\n"), std::string::npos) << text;
}

// Writes to the open log file stop working (here: the file made immutable,
// its folder moved away and a fresh one put in its place, as when a full
// disk is swapped for another): the log opens its path again and goes on
// there, saying that lines may be missing.
TEST(LogPipeline, TheFileIsOpenedAgainOnceItsWritesFail) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file immutable";
  const auto dir = std::filesystem::temp_directory_path() / ("zavc-log-reopen-" + std::to_string(::getpid()));
  // A sibling name keeps the rename below inside one file system, where it moves the folder
  // without copying the file.
  const auto moved = dir.string() + ".old";
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(moved);
  std::filesystem::create_directories(dir);
  const auto path = dir / "zavlink.log";
  install(path, *Filter::parse("info"));
  ZLOG_INFO("zavlink_poc::gui", "до");

  // Even a skipped test has to uninstall the log first, or it would stay installed for the tests
  // that follow.
  if (!set_immutable(path, true)) {
    uninstall_for_tests();
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "this file system has no immutable files";
  }
  // The flag protects the file, not its folder, so the folder can still be renamed. The log's open
  // descriptor follows the file to its new place, while the path it was installed with now leads
  // into the fresh, empty folder.
  std::filesystem::rename(dir, moved);
  std::filesystem::create_directories(dir);
  ZLOG_INFO("zavlink_poc::gui", "после");
  ZLOG_INFO("zavlink_poc::gui", "и дальше");
  uninstall_for_tests();

  // Both files are read before the cleanup below removes them.
  const std::string old_text = text_of(std::filesystem::path(moved) / "zavlink.log");
  const std::string new_text = text_of(path);
  // An immutable file cannot be unlinked even by root, so the flag has to go before remove_all.
  set_immutable(std::filesystem::path(moved) / "zavlink.log", false);
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(moved);
  EXPECT_NE(old_text.find(" INFO до\n"), std::string::npos) << old_text;
  // The line whose write failed must appear in the new file alone, not in both.
  EXPECT_EQ(old_text.find("после"), std::string::npos) << old_text;
  EXPECT_NE(new_text.find(" WARN журнал открыт заново"), std::string::npos) << new_text;
  EXPECT_NE(new_text.find(" INFO после\n"), std::string::npos) << new_text;
  EXPECT_NE(new_text.find(" INFO и дальше\n"), std::string::npos) << new_text;
}

// The open file stops taking writes for a while, twice (made immutable and
// back): each time the log goes on in it once it can, saying first that
// lines are missing, and standard error hears of each run of failures once.
TEST(LogPipeline, EachRunOfFailedWritesIsToldOnceAndTheOpenFileGoesOnAfterIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file immutable";
  const auto path = std::filesystem::temp_directory_path() / ("zavc-log-resume-" + std::to_string(::getpid()) + ".log");
  std::filesystem::remove(path);
  install(path, *Filter::parse("info"));
  ZLOG_INFO("zavlink_poc::gui", "до");
  if (!set_immutable(path, true)) {
    uninstall_for_tests();
    std::filesystem::remove(path);
    GTEST_SKIP() << "this file system has no immutable files";
  }
  ::testing::internal::CaptureStderr();
  // The path still names the immutable file, so opening it again for writing fails too and these
  // lines are lost. The second loss belongs to the same run and must not be reported again.
  ZLOG_INFO("zavlink_poc::gui", "пропала 1");
  ZLOG_INFO("zavlink_poc::gui", "пропала 2");
  // Once the flag is cleared, the next line is written after a note about the gap. That success
  // ends the run, so the failures after the next set_immutable are a new one.
  set_immutable(path, false);
  ZLOG_INFO("zavlink_poc::gui", "снова");
  set_immutable(path, true);
  ZLOG_INFO("zavlink_poc::gui", "пропала 3");
  ZLOG_INFO("zavlink_poc::gui", "пропала 4");
  set_immutable(path, false);
  ZLOG_INFO("zavlink_poc::gui", "в конце");
  const std::string said = ::testing::internal::GetCapturedStderr();
  uninstall_for_tests();
  const std::string text = text_of(path);
  std::filesystem::remove(path);

  int told = 0;
  // Counts the occurrences by restarting the search one byte after each hit. Four lines are lost
  // in two runs, so the expected count is 2, not 4.
  for (auto at = said.find("не записывается"); at != std::string::npos; at = said.find("не записывается", at + 1))
    ++told;
  EXPECT_EQ(told, 2) << said;
  EXPECT_EQ(text.find("пропала"), std::string::npos) << text;
  const std::string missing = " WARN журнал снова записывается: строки до этой не все записаны\n";
  const auto first = text.find(missing);
  ASSERT_NE(first, std::string::npos) << text;
  // Searching from the first note onwards checks the order as well as the presence of the line.
  // The same is done with the second note and the last line.
  EXPECT_NE(text.find(" INFO снова\n", first), std::string::npos) << text;
  const auto second = text.find(missing, first + 1);
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_NE(text.find(" INFO в конце\n", second), std::string::npos) << text;
  // If the line were absent, find would give npos, which is not below first, so this also fails on
  // a lost first line.
  EXPECT_LT(text.find(" INFO до\n"), first) << text;
}

// The disk under the log fills mid-line, and frees up later: every line in
// the file is whole, the ones that did not fit are missing whole, the log
// says so when it goes on, and standard error names the reason in Russian.
TEST(LogPipeline, AFullDiskDropsWholeLinesAndTheLogGoesOnOnceThereIsRoom) {
  zavc::test::SmallDisk disk(16 << 10, 16);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const auto filler = disk / "filler";
  // The 8192 filler bytes take up space that can be given back later. The temporary stream is
  // closed at the end of this statement, so they are written out before the log starts.
  std::ofstream(filler, std::ios::binary) << std::string(8 << 10, 'x');
  const auto path = disk / "zavlink.log";
  install(path, *Filter::parse("info"));
  // Lines of some 150 bytes: the 8 KiB left end inside one of them.
  const std::string tail = "ответ хоста не пришёл вовремя — повторяю запрос";
  ::testing::internal::CaptureStderr();
  // 80 lines of about 150 bytes come to some 12,000, more than the 8192 left. Starting n at 100
  // keeps it at three digits, so the lines have equal length.
  for (int i = 0; i < 80; ++i) ZLOG_INFO("zavlink_poc::gui", "до", kv("n", 100 + i), kv("why", tail));
  // Deleting the filler frees the room that lets the three lines below be written.
  std::filesystem::remove(filler);
  for (int i = 0; i < 3; ++i) ZLOG_INFO("zavlink_poc::gui", "после", kv("n", 100 + i), kv("why", tail));
  const std::string said = ::testing::internal::GetCapturedStderr();
  uninstall_for_tests();
  const std::string text = text_of(path);

  // Has to stop the test on an empty file, since back() needs at least one character.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << text;
  std::istringstream lines(text);
  std::string line;
  int before = 0, after = 0, notes = 0;
  // Each line is a time stamp and one whole event, nothing more.
  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)");
  while (std::getline(lines, line)) {
    // The stamp takes 27 characters: 10 for the date, 1 for T, 15 for the time with microseconds
    // and 1 for Z. The line must be longer so that an event is left after the cut.
    ASSERT_GT(line.size(), 27u) << line;
    ASSERT_TRUE(std::regex_match(line.substr(0, 27), stamp)) << line;
    const std::string event = line.substr(27);
    if (event == "  WARN журнал снова записывается: строки до этой не все записаны") {
      ++notes;
      EXPECT_EQ(after, 0) << "the note comes before the lines after the gap";
      continue;
    }
    // The counters double as the expected numbers: after five lines before the gap, the next must
    // carry n=105. The lines before the note must therefore be an unbroken run from 100, and those
    // after it start at 100 again.
    const std::string want =
        fmt::format("  INFO {} n={} why={}", notes > 0 ? "после" : "до", 100 + (notes > 0 ? after : before), tail);
    ASSERT_EQ(event, want) << "torn or out of order: " << line;
    ++(notes > 0 ? after : before);
  }
  EXPECT_GT(before, 0);
  // If all 80 lines fitted, the disk never filled and the checks around the gap would prove
  // nothing.
  EXPECT_LT(before, 80) << "the disk was meant to fill";
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(after, 3);
  EXPECT_NE(said.find("(на диске нет места)"), std::string::npos) << said;
}
