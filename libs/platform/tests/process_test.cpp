#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "zavc/core/fs.hpp"
#include "zavc/platform/process.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(RunAndWait, ReportsExitCodeSignalAndStartFailure) {
  auto three = platform::run_and_wait({"/bin/sh", "-c", "exit 3"});
  ASSERT_TRUE(three) << three.error().full();
  EXPECT_EQ(three->code, 3);
  EXPECT_FALSE(three->success());

  auto killed = platform::run_and_wait({"/bin/sh", "-c", "kill -9 $$"});
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->signal, SIGKILL);
  EXPECT_FALSE(killed->success());

  auto ok = platform::run_and_wait({"/bin/true"});
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->success());

  auto missing = platform::run_and_wait({"/nonexistent/tool", "-x"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "не удалось запустить /nonexistent/tool");

  // Only absolute paths: nothing is looked up on the search path.
  EXPECT_FALSE(platform::run_and_wait({"true"}));
  EXPECT_FALSE(platform::run_and_wait({}));
}

TEST(RunAndWait, ArgumentsReachTheChildUnchangedAndStdinIsEmpty) {
  test::TempDir dir;
  auto out = dir / "args";
  // Shell metacharacters in an argument stay one plain argument.
  auto r = platform::run_and_wait(
      {"/bin/sh", "-c", "printf '%s|' \"$@\" > \"$0\"; cat >> \"$0\"", out.string(), "a b", "$(id)", ";rm -rf x"});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->success());
  EXPECT_EQ(slurp(out), "a b|$(id)|;rm -rf x|");
}

TEST(SpawnDetached, ChildRunsInItsOwnSession) {
  test::TempDir dir;
  auto out = dir / "stat";
  ASSERT_TRUE(platform::spawn_detached(
      {"/bin/sh", "-c", "set -- $(cat /proc/$$/stat); echo $1 $6 > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"", out.string()}));
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(out); }));
  std::istringstream in(slurp(out));
  long pid = 0, sid = 0;
  in >> pid >> sid;
  EXPECT_GT(pid, 0);
  EXPECT_EQ(pid, sid);
  EXPECT_NE(sid, static_cast<long>(getsid(0)));

  EXPECT_FALSE(platform::spawn_detached({"/nonexistent/zavlink", "--wait-pid", "1"}));
}

TEST(WaitForPid, ReturnsAtOnceForIdsThatNameNoSingleProcess) {
  core::ManualClock clock;
  platform::WaitPidTiming t{&clock, std::chrono::seconds(20), std::chrono::milliseconds(100),
                            [&](core::Duration d) { clock.advance(d); }};
  // 0 is our own process group, above INT_MAX would be a negative group id:
  // both would "exist" and keep the caller waiting for 20 seconds.
  for (std::uint32_t pid : {0u, static_cast<std::uint32_t>(INT_MAX) + 1u, 0xFFFFFFFFu}) {
    EXPECT_EQ(platform::wait_for_pid(pid, t), 0) << pid;
  }
}

TEST(WaitForPid, EndedProcessTakesOneCheckRunningOneHitsTheLimit) {
  core::ManualClock clock;
  auto start = clock.now();
  platform::WaitPidTiming t{&clock, std::chrono::seconds(20), std::chrono::milliseconds(100),
                            [&](core::Duration d) { clock.advance(d); }};

  // A child that has been reaped no longer exists.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  EXPECT_EQ(platform::wait_for_pid(static_cast<std::uint32_t>(gone), t), 1);

  // This process keeps running: checks at 0, 0.1 … 20.1 s, the one at exactly 20 s included.
  EXPECT_EQ(platform::wait_for_pid(static_cast<std::uint32_t>(getpid()), t), 202);
  EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(20100));
}

TEST(WaitForPid, ReturnsOnceTheProcessEnds) {
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  core::ManualClock clock;
  int sleeps = 0;
  platform::WaitPidTiming t{&clock, std::chrono::seconds(20), std::chrono::milliseconds(100), [&](core::Duration d) {
                              clock.advance(d);
                              if (++sleeps == 5) {
                                ::kill(child, SIGKILL);
                                ::waitpid(child, nullptr, 0);
                              }
                            }};
  EXPECT_EQ(platform::wait_for_pid(static_cast<std::uint32_t>(child), t), 6);
}

TEST(CleanupOldInstall, RemovesLeftoversAndOnlyAnEmptyFolder) {
  test::TempDir dir;
  auto only = dir / "only";
  auto mixed = dir / "mixed";
  for (const auto& f : {only, mixed}) {
    fs::create_directory(f);
    for (const char* n : {"zavlink.exe", "zavlink.old.exe", "zavlink.exe.part"}) std::ofstream(f / n) << "x";
  }
  std::ofstream(mixed / "notes.txt") << "keep";

  platform::cleanup_old_install(only);
  platform::cleanup_old_install(mixed);
  platform::cleanup_old_install(dir / "missing");  // nothing to do, nothing reported

  EXPECT_FALSE(fs::exists(only));
  ASSERT_TRUE(fs::exists(mixed));
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(mixed)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
}

TEST(LaunchAgent, PlistTextLineByLine) {
  EXPECT_EQ(
      platform::launch_agent_plist_text("/Applications/Zavlink.app/Contents/MacOS/zavlink"),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key><string>org.zavapp.connect</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array><string>/Applications/Zavlink.app/Contents/MacOS/zavlink</string><string>--tray</string></array>\n"
      "  <key>RunAtLoad</key><true/>\n"
      "  <key>ProcessType</key><string>Interactive</string>\n"
      "</dict>\n"
      "</plist>\n");
}

TEST(LaunchAgent, PlistEscapesAmpersandFirstAndLeavesQuotes) {
  struct Case {
    const char* program;
    const char* expected;
  };
  for (const Case& c :
       {Case{"/a&b<c>d", "/a&amp;b&lt;c&gt;d"}, Case{"/x&lt;y", "/x&amp;lt;y"}, Case{"/q\"uote's", "/q\"uote's"}}) {
    std::string text = platform::launch_agent_plist_text(c.program);
    EXPECT_NE(text.find(std::string("<array><string>") + c.expected + "</string>"), std::string::npos) << c.program;
  }
  EXPECT_EQ(platform::replace_char("a&b&&", '&', "&amp;"), "a&amp;b&amp;&amp;");
  EXPECT_EQ(platform::replace_char("", 'x', "y"), "");
}

TEST(LaunchAgent, AutostartEntryQuotesTheExecArgument) {
  struct Case {
    const char* program;
    const char* exec;  // the Exec line as written to the file
  };
  const Case cases[] = {
      {"/opt/Zavlink.app/Contents/MacOS/zavlink", "Exec=\"/opt/Zavlink.app/Contents/MacOS/zavlink\" --tray"},
      {"/home/u/My Apps/zavlink", "Exec=\"/home/u/My Apps/zavlink\" --tray"},
      {"/a\"b", "Exec=\"/a\\\\\"b\" --tray"},    // \" after quoting, its backslash doubled
      {"/a\\b", "Exec=\"/a\\\\\\\\b\" --tray"},  // four backslashes for one
      {"/a$b`c", "Exec=\"/a\\\\$b\\\\`c\" --tray"},
      {"/50%/z", "Exec=\"/50%%/z\" --tray"},
      {"/a\nb\tc", "Exec=\"/a\\nb\\tc\" --tray"},
      {"/путь/zavlink", "Exec=\"/путь/zavlink\" --tray"},
  };
  for (const Case& c : cases) {
    auto text = platform::autostart_entry_text(c.program);
    ASSERT_TRUE(text) << c.program;
    EXPECT_NE(text->find(std::string("\n") + c.exec + "\n"), std::string::npos) << *text;
    EXPECT_EQ(text->rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
    // Read back, the entry names the same program.
    EXPECT_EQ(platform::autostart_entry_program(*text), fs::path(c.program)) << *text;
  }
  // Entries as another program may have left them.
  EXPECT_EQ(platform::autostart_entry_program("Name=Z\nExec=/usr/bin/zavlink --tray\n"), fs::path("/usr/bin/zavlink"));
  EXPECT_EQ(platform::autostart_entry_program("Exec=\"/a\\sb\" --tray\n"), fs::path("/a b"));
  EXPECT_FALSE(platform::autostart_entry_program("[Desktop Entry]\nName=Zavlink\n"));
  EXPECT_FALSE(platform::autostart_entry_program("Exec=\"/a b --tray\n"));
  EXPECT_FALSE(platform::autostart_entry_program("Exec=  \n"));
  EXPECT_FALSE(
      platform::autostart_entry_text("/a\x01"
                                     "b"));
  EXPECT_FALSE(platform::autostart_entry_text("/a\xff"));
}

TEST(LaunchAgent, PathFollowsXdgConfigHomeThenHomeThenTemp) {
  {
    EnvGuard x("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(platform::launch_agent_plist(), fs::path("/cfg/autostart/org.zavapp.connect.desktop"));
  }
  {
    EnvGuard x("XDG_CONFIG_HOME", "relative/cfg");  // relative values are ignored
    EnvGuard h("HOME", "/home/u");
    EXPECT_EQ(platform::launch_agent_plist(), fs::path("/home/u/.config/autostart/org.zavapp.connect.desktop"));
  }
  {
    EnvGuard x("XDG_CONFIG_HOME", nullptr);
    EnvGuard h("HOME", nullptr);
    EnvGuard t("TMPDIR", "/var/tmp/u");
    EXPECT_EQ(platform::launch_agent_plist(), fs::path("/var/tmp/u/.config/autostart/org.zavapp.connect.desktop"));
  }
}

TEST(LaunchAgent, WriteReplacesAndRemoveDeletes) {
  test::TempDir dir;
  EnvGuard x("XDG_CONFIG_HOME", dir.path().c_str());
  auto file = dir / "autostart" / "org.zavapp.connect.desktop";
  ASSERT_TRUE(platform::write_login_item("/old/zavlink"));
  ASSERT_TRUE(platform::write_login_item("/new place/zavlink"));
  EXPECT_EQ(slurp(file), *platform::autostart_entry_text("/new place/zavlink"));
  ASSERT_TRUE(platform::remove_login_item());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(platform::remove_login_item());  // already off
}

// A running program whose file is replaced, as an update or ./run.sh does,
// reads its own path with " (deleted)" added: the entry names the file now
// at its place; one whose file is only deleted has nothing to name.
TEST(LaunchAgent, TheEntryNamesTheProgramAtItsPlaceAfterItsFileWasReplaced) {
  test::TempDir dir;
  const fs::path in_bundle = dir / "Zavlink.app" / "Contents" / "MacOS" / "zavlink";
  const fs::path alone = dir / "bin" / "zavlink";
  std::vector<int> running;
  for (const fs::path& program : {in_bundle, alone}) {
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/sleep", program);
    auto pid = platform::spawn_child({program.string(), "60"}, true, {});
    ASSERT_TRUE(pid) << pid.error().full();
    running.push_back(*pid);
  }
  auto exe_of = [](int pid) { return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"); };
  // The bundle's program replaced by a new file; the other deleted.
  fs::copy_file("/bin/sleep", in_bundle.string() + ".new");
  fs::rename(in_bundle.string() + ".new", in_bundle);
  fs::remove(alone);
  const fs::path replaced = exe_of(running[0]);
  const fs::path deleted = exe_of(running[1]);
  for (int pid : running) {
    ::kill(pid, SIGKILL);
    (void)platform::reap(pid);
  }
  EXPECT_EQ(replaced, in_bundle.string() + " (deleted)");
  auto program = platform::login_item_program(replaced);
  ASSERT_TRUE(program) << program.error().full();
  EXPECT_EQ(*program, in_bundle);
  EXPECT_EQ(platform::login_item_program(in_bundle), in_bundle);
  auto gone = platform::login_item_program(deleted);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().full(), "файла программы " + alone.string() + " больше нет — запустите Zavlink снова");
}

// At start an entry whose program is gone is written anew for the program
// that runs; any other entry, or none, stays as it is.
TEST(LaunchAgent, AnEntryWhoseProgramIsGoneIsMended) {
  test::TempDir dir;
  EnvGuard x("XDG_CONFIG_HOME", dir.path().c_str());
  const fs::path file = dir / "autostart" / "org.zavapp.connect.desktop";
  const fs::path program = dir / "Zavlink.app" / "Contents" / "MacOS" / "zavlink";
  const fs::path other = dir / "other" / "zavlink";
  for (const fs::path& p : {program, other}) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
  }
  struct Case {
    const char* name;
    std::optional<std::string> entry;  // none: no entry
    bool mended;
  };
  const Case cases[] = {
      {"no entry", std::nullopt, false},
      {"the replaced program's path", *platform::autostart_entry_text(program.string() + " (deleted)"), true},
      {"a program removed since", *platform::autostart_entry_text((dir / "gone" / "zavlink").string()), true},
      {"another program that is there", *platform::autostart_entry_text(other.string()), false},
      {"this program", *platform::autostart_entry_text(program.string()), false},
      {"no program named", std::string("[Desktop Entry]\nType=Application\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file.parent_path());
    if (c.entry) {
      fs::create_directories(file.parent_path());
      std::ofstream(file) << *c.entry;
    }
    auto mended = platform::mend_login_item(program);
    ASSERT_TRUE(mended) << mended.error().full();
    EXPECT_EQ(*mended, c.mended);
    if (c.mended) {
      EXPECT_EQ(slurp(file), *platform::autostart_entry_text(program.string()));
    } else if (c.entry) {
      EXPECT_EQ(slurp(file), *c.entry);
    } else {
      EXPECT_FALSE(fs::exists(file));
    }
  }
}

TEST(AppBundle, ThirdParentMustEndInApp) {
  struct Case {
    const char* exe;
    std::optional<std::string> bundle;
  };
  const Case cases[] = {
      {"/Applications/Zavlink.app/Contents/MacOS/zavlink", "/Applications/Zavlink.app"},
      {"/home/u/Apps/Other.name.app/Contents/MacOS/zavlink", "/home/u/Apps/Other.name.app"},
      {"/x/Zavlink.APP/Contents/MacOS/zavlink", std::nullopt},
      {"/x/.app/Contents/MacOS/zavlink", std::nullopt},
      {"/x/Zavlink.app.bak/Contents/MacOS/zavlink", std::nullopt},
      {"/home/u/build/zavlink", std::nullopt},
      {"/Contents/MacOS/zavlink", std::nullopt},
      {"/MacOS/zavlink", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = macos::bundle_of_executable(c.exe);
    if (c.bundle) {
      ASSERT_TRUE(got) << c.exe;
      EXPECT_EQ(got->string(), *c.bundle);
    } else {
      EXPECT_FALSE(got) << c.exe << " -> " << got->string();
    }
  }
  // The test program runs from the build tree, not from a bundle.
  EXPECT_FALSE(macos::app_bundle_path());
}
