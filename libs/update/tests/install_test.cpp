#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "zavc/core/fs.hpp"
#include "zavc/platform/process.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/update/install.hpp"

using namespace zavc;
namespace fs = std::filesystem;

namespace {

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

void make_bundle(const fs::path& bundle, const std::string& marker) {
  write(bundle / "Contents" / "MacOS" / "zavlink", "#!/bin/sh\n");
  fs::permissions(bundle / "Contents" / "MacOS" / "zavlink", fs::perms::owner_all);
  write(bundle / "Contents" / "marker.txt", marker);
}

std::string marker_of(const fs::path& bundle) { return file_text(bundle / "Contents" / "marker.txt"); }

// Zips the named entries of the staging folder, as a release archive is made.
void make_zip(const fs::path& staging, const std::vector<std::string>& names, const fs::path& zip) {
  std::vector<std::string> argv{ZAVC_CMAKE_COMMAND, "-E",          "chdir", staging.string(),
                                ZAVC_CMAKE_COMMAND, "-E",          "tar",   "cf",
                                zip.string(),       "--format=zip"};
  argv.insert(argv.end(), names.begin(), names.end());
  auto r = platform::run_and_wait(argv);
  ASSERT_TRUE(r && r->success());
}

// A zip of stored entries written byte by byte, so that it can hold names no
// archiver would write: "../x", absolute paths.
std::uint32_t crc32(const std::string& data) {
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

struct ZipEntry {
  std::string name;
  std::string data;  // a link's target for a link
  std::uint32_t mode = 0100644;
};

void make_raw_zip(const std::vector<ZipEntry>& entries, const fs::path& zip) {
  std::string out, central;
  auto u16 = [](std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
  };
  auto u32 = [&](std::string& s, std::uint32_t v) {
    u16(s, v & 0xffff);
    u16(s, v >> 16);
  };
  for (const auto& [name, data, mode] : entries) {
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto name_len = static_cast<std::uint32_t>(name.size());
    u32(out, 0x04034b50);
    for (std::uint32_t v : {10u, 0u, 0u, 0u, 0x21u}) u16(out, v);  // version, flags, stored, time, date
    for (std::uint32_t v : {crc, size, size}) u32(out, v);
    u16(out, name_len);
    u16(out, 0);
    out += name + data;
    u32(central, 0x02014b50);
    for (std::uint32_t v : {0x031eu, 10u, 0u, 0u, 0u, 0x21u}) u16(central, v);  // made on Unix
    for (std::uint32_t v : {crc, size, size}) u32(central, v);
    for (std::uint32_t v : {name_len, 0u, 0u, 0u, 0u}) u16(central, v);
    u32(central, mode << 16);
    u32(central, offset);
    central += name;
  }
  const auto central_at = static_cast<std::uint32_t>(out.size());
  const auto count = static_cast<std::uint32_t>(entries.size());
  out += central;
  u32(out, 0x06054b50);
  for (std::uint32_t v : {0u, 0u, count, count}) u16(out, v);
  u32(out, static_cast<std::uint32_t>(central.size()));
  u32(out, central_at);
  u16(out, 0);
  write(zip, out);
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apps_ = dir_ / "Apps";
    bundle_ = apps_ / "Zavlink.app";
    make_bundle(bundle_, "old");
    archive_ = dir_ / "dl" / "zavlink-mac-0.31.zip";
    fs::create_directories(archive_.parent_path());
  }

  // An archive with bundles of these names, each marked with its own name.
  void archive_with(const std::vector<std::string>& apps) {
    fs::path staging = dir_ / "staging";
    fs::remove_all(staging);
    for (const auto& a : apps) make_bundle(staging / a, a);
    make_zip(staging, apps, archive_);
  }

  // The real relaunch, with the helper as the watcher the program would be.
  static update::InstallHooks real_launcher(core::Duration limit = std::chrono::seconds(30)) {
    update::InstallHooks h;
    h.watcher = zavc::test::binary_path(ZAVC_UPDATE_HELPER);
    h.start_limit = limit;
    return h;
  }

  update::InstallHooks recording_hooks() {
    update::InstallHooks h;
    h.relaunch = [this](const fs::path& bundle, std::uint32_t pid) -> Result<void> {
      relaunched_.emplace_back(bundle, pid);
      return {};
    };
    return h;
  }

  test::TempDir dir_;
  fs::path apps_, bundle_, archive_;
  std::vector<std::pair<fs::path, std::uint32_t>> relaunched_;
};

}  // namespace

TEST_F(InstallTest, SwapsBundlesCleansUpAndRelaunchesWithThePid) {
  archive_with({"Zavlink.app"});
  update::Installer installer(recording_hooks());
  auto r = installer.install(archive_, bundle_, 4242);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(marker_of(bundle_), "Zavlink.app");
  EXPECT_EQ(marker_of(apps_ / "Zavlink.old.app"), "old");
  EXPECT_FALSE(fs::exists(apps_ / ".Zavlink update"));
  EXPECT_FALSE(fs::exists(archive_));
  ASSERT_EQ(relaunched_.size(), 1u);
  EXPECT_EQ(relaunched_[0].first, bundle_);
  EXPECT_EQ(relaunched_[0].second, 4242u);
  EXPECT_TRUE(installer.swapped());
  // The program inside keeps its mode through the archive.
  struct stat st {};
  ASSERT_EQ(::stat(update::bundle_program(bundle_).c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST_F(InstallTest, LeftoverOldBundleIsReplaced) {
  make_bundle(apps_ / "Zavlink.old.app", "older");
  write(apps_ / "Zavlink.old.app" / "Contents" / "stale.txt", "x");
  write(apps_ / ".Zavlink update" / "junk.app" / "Contents" / "x", "from an earlier attempt");
  archive_with({"Zavlink.app"});
  update::Installer installer(recording_hooks());
  ASSERT_TRUE(installer.install(archive_, bundle_, 1));
  EXPECT_EQ(marker_of(apps_ / "Zavlink.old.app"), "old");
  EXPECT_FALSE(fs::exists(apps_ / "Zavlink.old.app" / "Contents" / "stale.txt"));
  EXPECT_EQ(marker_of(bundle_), "Zavlink.app");
}

TEST_F(InstallTest, BundleOfAnotherNameIsInstalledUnderTheRunningName) {
  archive_with({"Zavlink Beta.app"});
  update::Installer installer(recording_hooks());
  ASSERT_TRUE(installer.install(archive_, bundle_, 1));
  EXPECT_EQ(marker_of(bundle_), "Zavlink Beta.app");
  EXPECT_FALSE(fs::exists(apps_ / "Zavlink Beta.app"));
}

TEST_F(InstallTest, AnArchiveWithMoreThanOneBundleIsRefused) {
  // ".app" has no stem: it is no bundle, and does not count.
  archive_with({"b.app", "Zavlink.app", "a.app", ".app"});
  update::Installer installer(recording_hooks());
  auto r = installer.install(archive_, bundle_, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "архив обновления отклонён: в нём не одна программа: Zavlink.app, a.app, b.app");
  EXPECT_EQ(marker_of(bundle_), "old");
  EXPECT_FALSE(fs::exists(apps_ / "Zavlink.old.app"));
  EXPECT_TRUE(relaunched_.empty());

  archive_with({"Zavlink.app", ".app"});
  ASSERT_TRUE(installer.install(archive_, bundle_, 1));
  EXPECT_EQ(marker_of(bundle_), "Zavlink.app");
}

TEST_F(InstallTest, ArchivesThatDoNotUnpackLeaveTheBundleAlone) {
  struct Case {
    std::string name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"no .app at the top",
       [&] {
         fs::path staging = dir_ / "staging";
         fs::remove_all(staging);
         make_bundle(staging / "Zavlink", "no extension");
         make_zip(staging, {"Zavlink"}, archive_);
       }},
      {"a .app without Contents",
       [&] {
         fs::path staging = dir_ / "staging";
         fs::remove_all(staging);
         write(staging / "Zavlink.app" / "Info.txt", "x");
         make_zip(staging, {"Zavlink.app"}, archive_);
       }},
      {"not a zip", [&] { write(archive_, "this is not a zip archive"); }},
  };
  for (const Case& c : cases) {
    c.make();
    update::Installer installer(recording_hooks());
    auto r = installer.install(archive_, bundle_, 1);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().full(), "архив обновления не распаковался") << c.name;
    EXPECT_EQ(marker_of(bundle_), "old") << c.name;
    EXPECT_FALSE(fs::exists(apps_ / "Zavlink.old.app")) << c.name;
    EXPECT_TRUE(fs::exists(archive_)) << c.name;
    EXPECT_TRUE(relaunched_.empty());
  }
}

TEST_F(InstallTest, EntriesThatClimbOutStayInsideTheUnpackFolder) {
  // The unpack folder is Apps/.Zavlink update: each name aims above it.
  struct Case {
    std::string entry;
    fs::path outside;
  };
  const Case cases[] = {
      {"../escape.txt", apps_ / "escape.txt"},
      {"Zavlink.app/../../escape.txt", apps_ / "escape.txt"},
      {"../../escape.txt", dir_.path() / "escape.txt"},
      {(dir_.path() / "absolute.txt").string(), dir_.path() / "absolute.txt"},
  };
  for (const Case& c : cases) {
    make_raw_zip({{"Zavlink.app/Contents/MacOS/zavlink", "#!/bin/sh\n", 0100755},
                  {"Zavlink.app/Contents/marker.txt", "new"},
                  {c.entry, "escaped"}},
                 archive_);
    update::Installer installer(recording_hooks());
    auto r = installer.install(archive_, bundle_, 1);
    if (!r) {
      EXPECT_EQ(r.error().full(), "архив обновления не распаковался") << c.entry;
    }
    EXPECT_FALSE(fs::exists(c.outside)) << c.entry;
    EXPECT_EQ(marker_of(bundle_), r ? "new" : "old") << c.entry;
    // Back to the old bundle for the next case.
    if (r) {
      fs::remove_all(bundle_);
      fs::rename(apps_ / "Zavlink.old.app", bundle_);
    }
  }
}

TEST_F(InstallTest, LinksAnywhereInTheArchiveAreRefused) {
  // A whole bundle elsewhere, which each archive reaches through a link.
  const fs::path elsewhere = dir_ / "elsewhere" / "Zavlink.app";
  make_bundle(elsewhere, "elsewhere");
  const ZipEntry program{"Zavlink.app/Contents/MacOS/zavlink", "#!/bin/sh\n", 0100755};
  struct Case {
    std::vector<ZipEntry> entries;
    std::string link;
  };
  const Case cases[] = {
      {{{"Zavlink.app", elsewhere.string(), 0120777}}, "Zavlink.app"},
      {{{"Zavlink.app/Contents", (elsewhere / "Contents").string(), 0120777}}, "Zavlink.app/Contents"},
      {{{"Zavlink.app/Contents/MacOS/zavlink", update::bundle_program(elsewhere).string(), 0120777}},
       "Zavlink.app/Contents/MacOS/zavlink"},
      {{program, {"Zavlink.app/Contents/Resources/passwd", "/etc/passwd", 0120777}},
       "Zavlink.app/Contents/Resources/passwd"},
      {{program, {"Zavlink.app/Contents/Resources/up", "../../..", 0120777}}, "Zavlink.app/Contents/Resources/up"},
  };
  for (const Case& c : cases) {
    make_raw_zip(c.entries, archive_);
    update::Installer installer(recording_hooks());
    auto r = installer.install(archive_, bundle_, 1);
    ASSERT_FALSE(r) << c.link;
    EXPECT_EQ(r.error().full(), "архив обновления отклонён: в нём ссылка «" + c.link + "»");
    EXPECT_FALSE(fs::is_symlink(bundle_)) << c.link;
    EXPECT_EQ(marker_of(bundle_), "old") << c.link;
    EXPECT_FALSE(fs::exists(apps_ / "Zavlink.old.app")) << c.link;
    EXPECT_TRUE(relaunched_.empty()) << c.link;
  }
  EXPECT_EQ(marker_of(elsewhere), "elsewhere");
}

TEST_F(InstallTest, ABundleWithoutItsProgramIsRefused) {
  fs::path staging = dir_ / "staging";
  write(staging / "Zavlink.app" / "Contents" / "marker.txt", "new");
  make_zip(staging, {"Zavlink.app"}, archive_);
  update::Installer installer(recording_hooks());
  auto r = installer.install(archive_, bundle_, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "архив обновления отклонён: в Zavlink.app нет программы Contents/MacOS/zavlink");
  EXPECT_EQ(marker_of(bundle_), "old");
  EXPECT_TRUE(relaunched_.empty());
}

TEST_F(InstallTest, RefusedWhereThereIsNoBundleOrFolder) {
  update::Installer installer(recording_hooks());
  auto no_bundle = installer.install(archive_, std::nullopt, 1);
  ASSERT_FALSE(no_bundle);
  EXPECT_EQ(no_bundle.error().full(), update::k_not_from_bundle);

  auto no_folder = installer.install(archive_, fs::path("Zavlink.app"), 1);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().full(), "нет папки программы");

  // The bundle's folder is a file: the unpack folder cannot be made there.
  write(dir_ / "file", "x");
  auto blocked = installer.install(archive_, dir_ / "file" / "Zavlink.app", 1);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().full(),
            "нет прав на папку " + (dir_ / "file").string() + " (не папка) — разрешите запись в неё и обновите снова");
}

TEST_F(InstallTest, FailedMovesRollBack) {
  archive_with({"Zavlink.app"});
  const fs::path bundle = bundle_;
  const fs::path old_bundle = apps_ / "Zavlink.old.app";
  auto real_rename = [](const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  // What every case leaves: the running bundle in place, the new one still
  // unpacked, nothing swapped, no relaunch; a later attempt may go ahead.
  auto expect_untouched = [&](const update::Installer& installer, const std::string& name) {
    EXPECT_EQ(marker_of(bundle_), "old") << name;
    EXPECT_FALSE(fs::exists(old_bundle)) << name;
    EXPECT_EQ(marker_of(apps_ / ".Zavlink update" / "Zavlink.app"), "Zavlink.app") << name;
    EXPECT_FALSE(installer.swapped()) << name;
    EXPECT_TRUE(relaunched_.empty()) << name;
  };
  struct Case {
    std::string name;
    std::function<int(const fs::path&, const fs::path&)> exchange;
    std::function<int(const fs::path&, const fs::path&)> rename;
    std::string want;
  };
  const Case cases[] = {
      {"the bundles cannot trade places", [](auto&, auto&) { return EBUSY; }, real_rename,
       "программу не заменить (файл или устройство занято) — проверьте права на папку " + apps_.string() +
           " и обновите снова"},
      {"the running version cannot become Zavlink.old.app: traded back",
       {},
       [=](const fs::path& from, const fs::path& to) { return to == old_bundle ? EACCES : real_rename(from, to); },
       "новая версия не записана (нет доступа)"},
      // A file system without the exchange: aside, then into place.
      {"no exchange, the running bundle cannot be moved aside", [](auto&, auto&) { return EINVAL; },
       [](auto&, auto&) { return EBUSY; },
       "программу не заменить (файл или устройство занято) — проверьте права на папку " + apps_.string() +
           " и обновите снова"},
      {"no exchange, the new bundle cannot be moved into place: the old one goes back",
       [](auto&, auto&) { return EINVAL; },
       [=](const fs::path& from, const fs::path& to) {
         return to == bundle && from.parent_path().filename() == ".Zavlink update" ? EACCES : real_rename(from, to);
       },
       "новая версия не записана (нет доступа)"},
  };
  for (const Case& c : cases) {
    update::InstallHooks h = recording_hooks();
    h.exchange = c.exchange;
    h.rename = c.rename;
    update::Installer installer(h);
    auto r = installer.install(archive_, bundle_, 1);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().full(), c.want) << c.name;
    expect_untouched(installer, c.name);
  }

  // Nothing was swapped, so trying again is allowed and works, with or
  // without the exchange.
  update::Installer again(recording_hooks());
  ASSERT_TRUE(again.install(archive_, bundle_, 1));
  EXPECT_EQ(marker_of(bundle_), "Zavlink.app");
  fs::remove_all(bundle_);
  fs::rename(old_bundle, bundle_);
  archive_with({"Zavlink.app"});
  update::InstallHooks plain = recording_hooks();
  plain.exchange = [](auto&, auto&) { return EINVAL; };
  update::Installer without_exchange(plain);
  ASSERT_TRUE(without_exchange.install(archive_, bundle_, 1));
  EXPECT_EQ(marker_of(bundle_), "Zavlink.app");
  EXPECT_EQ(marker_of(old_bundle), "old");
}

TEST_F(InstallTest, BundlePathIsNeverEmptyDuringTheSwap) {
  // Whatever step of the swap the process dies before, the launcher finds a
  // whole program at the bundle's path.
  fs::create_directories(dir_ / "probe" / "a");
  fs::create_directories(dir_ / "probe" / "b");
  if (::renameat2(AT_FDCWD, (dir_ / "probe" / "a").c_str(), AT_FDCWD, (dir_ / "probe" / "b").c_str(),
                  RENAME_EXCHANGE) != 0 &&
      errno == EINVAL) {
    GTEST_SKIP() << "this file system cannot exchange two paths";
  }
  archive_with({"Zavlink.app"});
  std::vector<std::string> seen;
  auto look = [&] { seen.push_back(fs::exists(bundle_ / "Contents" / "marker.txt") ? marker_of(bundle_) : "(none)"); };
  update::InstallHooks h = recording_hooks();
  h.rename = [&](const fs::path& from, const fs::path& to) {
    look();
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  h.exchange = [&](const fs::path& a, const fs::path& b) {
    look();
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
  };
  update::Installer installer(h);
  ASSERT_TRUE(installer.install(archive_, bundle_, 1));
  look();
  EXPECT_EQ(seen, (std::vector<std::string>{"old", "Zavlink.app", "Zavlink.app"}));
  EXPECT_EQ(marker_of(apps_ / "Zavlink.old.app"), "old");
}

// A new program as a script: what it does once started with --wait-pid,
// the id, --started-fd and the descriptor ($4).
void archive_running(const fs::path& staging, const fs::path& archive, const std::string& script,
                     fs::perms perms = fs::perms::owner_all) {
  fs::remove_all(staging);
  write(update::bundle_program(staging / "Zavlink.app"), "#!/bin/sh\n" + script);
  fs::permissions(update::bundle_program(staging / "Zavlink.app"), perms);
  write(staging / "Zavlink.app" / "Contents" / "marker.txt", "new");
  make_zip(staging, {"Zavlink.app"}, archive);
}

TEST_F(InstallTest, ANewVersionThatDoesNotSayItRunsIsPutBack) {
  const std::string put_back = "новая версия не запускается — оставлена прежняя: ";
  struct Case {
    std::string name;
    std::string script;
    fs::perms perms;
    std::string said;
  };
  const Case cases[] = {
      {"lacks a library", "", fs::perms::owner_all,
       "она завершилась с кодом 127: нет библиотеки libupdate_gone_library.so"},
      {"may not be run", "", fs::perms::owner_read | fs::perms::owner_write,
       "не удалось запустить " + update::bundle_program(bundle_).string() + ": нет доступа"},
      {"exits at once", "exit 1\n", fs::perms::owner_all, "она завершилась с кодом 1"},
      {"dies of a signal", "kill -ABRT $$\n", fs::perms::owner_all, "она упала (аварийное завершение, сигнал 6)"},
      {"closes the descriptor and ends", "exec bash -c 'eval \"exec $1>&-\"; sleep 0.2' closing \"$4\"\n",
       fs::perms::owner_all, "она завершилась с кодом 0"},
      {"says something else", "printf 'no such\\n' > /proc/$$/fd/$4\nexec sleep 600\n", fs::perms::owner_all,
       "она ответила не то, что ждали"},
      {"hangs", "exec sleep 600\n", fs::perms::owner_all, "она не сказала за 1 с, что запустилась"},
  };
  for (const Case& c : cases) {
    archive_running(dir_ / "staging", archive_, c.script, c.perms);
    if (c.name == "lacks a library") {
      // A build linked to a library that is not beside the copy in the archive.
      fs::copy_file(zavc::test::binary_path(ZAVC_BROKEN_LIBRARY),
                    update::bundle_program(dir_ / "staging" / "Zavlink.app"), fs::copy_options::overwrite_existing);
      make_zip(dir_ / "staging", {"Zavlink.app"}, archive_);
    }
    // Long enough for a start on a busy machine; the one that hangs waits it out.
    update::Installer installer(
        real_launcher(c.name == "hangs" ? core::Duration(std::chrono::milliseconds(300)) : std::chrono::seconds(30)));
    auto r = installer.install(archive_, bundle_, 1);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().full(), put_back + c.said) << c.name;
    // Trying the same version again would end the same way.
    EXPECT_TRUE(r.error().is(update::InstallFailure::NewVersionDoesNotRun)) << c.name;
    // The next start runs the version that runs now, and a retry may go ahead.
    EXPECT_FALSE(installer.swapped()) << c.name;
    EXPECT_EQ(marker_of(bundle_), "old") << c.name;
    EXPECT_FALSE(fs::exists(apps_ / "Zavlink.old.app")) << c.name;
    EXPECT_FALSE(fs::exists(apps_ / ".Zavlink update")) << c.name;
    EXPECT_FALSE(fs::exists(apps_ / update::k_trial_mark)) << c.name;
  }
  archive_with({"Zavlink.app"});
  update::Installer again(recording_hooks());
  ASSERT_TRUE(again.install(archive_, bundle_, 1));
  EXPECT_EQ(marker_of(bundle_), "Zavlink.app");
}

TEST_F(InstallTest, ANewVersionThatSaysItRunsStaysOnTrialUntilItsRunIsUp) {
  // It says so, then records how it was started.
  archive_running(dir_ / "staging", archive_,
                  "printf 'started\\n' > /proc/$$/fd/$4\necho \"$1 $2 $3\" > \"$(dirname \"$0\")/../../../args.txt\"\n"
                  "printf 'up\\n' > /proc/$$/fd/$4\n");
  update::Installer installer(real_launcher());
  auto r = installer.install(archive_, bundle_, 4242, "0.31");
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(marker_of(bundle_), "new");
  EXPECT_EQ(marker_of(apps_ / "Zavlink.old.app"), "old");
  ASSERT_TRUE(test::wait_until([&] { return !file_text(apps_ / "args.txt").empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(file_text(apps_ / "args.txt"), "--wait-pid 4242 --started-fd\n");
  // The mark names the program now in the bundle, and the version.
  struct stat st {};
  ASSERT_EQ(::stat(update::bundle_program(bundle_).c_str(), &st), 0);
  EXPECT_EQ(file_text(apps_ / update::k_trial_mark),
            std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n0.31");

  // Its run has been up for the trial: the mark and the kept version go.
  update::end_trial(bundle_);
  EXPECT_FALSE(fs::exists(apps_ / update::k_trial_mark));
  EXPECT_FALSE(fs::exists(apps_ / "Zavlink.old.app"));
  EXPECT_EQ(marker_of(bundle_), "new");
}

// Once the new copy said it runs, the running version is gone; the watcher
// stays. A copy that ends before its run is up, or fails before its trial
// is over, leaves nothing running: the kept version goes back and runs in
// the watcher's place, and the note says why. One that is up and quits in
// order, or that closes its descriptor and runs on, is left alone.
TEST_F(InstallTest, TheWatcherPutsTheKeptVersionBackWhenTheNewOneDiesOnTrial) {
  const std::string started = "printf 'started\\n' > /proc/$$/fd/$4\n";
  const std::string up = "printf 'up\\n' > /proc/$$/fd/$4\n";
  // The new copy's watcher, its parent: the case waits until it is done.
  const std::string parent = "echo $PPID > \"$(dirname \"$0\")/../../../watcher.txt\"\n";
  struct Case {
    std::string name;
    std::string script;                 // after it said it runs
    std::optional<std::string> reason;  // the kept version back: why
  };
  const Case cases[] = {
      {"ends before its run is up", "exit 3\n", "она завершилась с кодом 3"},
      {"is killed before its run is up", "kill -KILL $$\n", "она упала (принудительно остановлена, сигнал 9)"},
      {"dies once up", up + "kill -ABRT $$\n", "она упала (аварийное завершение, сигнал 6)"},
      {"fails once up", up + "exit 1\n", "она завершилась с кодом 1"},
      {"is up and quits in order", up + "exit 0\n", std::nullopt},
      {"closes its descriptor and runs on", "exec bash -c 'eval \"exec $1>&-\"; sleep 10' closing \"$4\"\n",
       std::nullopt},
  };
  // Whichever way a case goes, the period does not end first.
  ::setenv(update::k_trial_env, "600000", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy that runs on is let go after a short grace, not the 5 s
    // a copy on its way out gets.
    if (c.name.starts_with("closes"))
      ::setenv("ZAVC_UPDATE_END_GRACE_MS", "300", 1);
    else
      ::unsetenv("ZAVC_UPDATE_END_GRACE_MS");
    fs::remove_all(bundle_);
    fs::remove(apps_ / "kept.txt");
    fs::remove(apps_ / "watcher.txt");
    // The kept version says how it was started.
    make_bundle(bundle_, "old");
    write(update::bundle_program(bundle_), "#!/bin/sh\necho \"$*\" > \"$(dirname \"$0\")/../../../kept.txt\"\n");
    archive_running(dir_ / "staging", archive_, parent + started + c.script);
    update::Installer installer(real_launcher());
    auto r = installer.install(archive_, bundle_, 4242, "0.31");
    ASSERT_TRUE(r) << r.error().full();
    ASSERT_TRUE(test::wait_until([&] { return !file_text(apps_ / "watcher.txt").empty(); }, std::chrono::seconds(30)));
    const int watcher = std::atoi(file_text(apps_ / "watcher.txt").c_str());
    ASSERT_GT(watcher, 0);
    // The kept version, when it comes back, runs as the watcher's process.
    ASSERT_TRUE(test::wait_until([&] { return ::kill(watcher, 0) != 0 || !file_text(apps_ / "kept.txt").empty(); },
                                 std::chrono::seconds(60)));
    if (c.reason) {
      ASSERT_TRUE(test::wait_until([&] { return !file_text(apps_ / "kept.txt").empty(); }, std::chrono::seconds(30)));
      EXPECT_EQ(file_text(apps_ / "kept.txt"), "--wait-pid 4242\n");
      EXPECT_EQ(marker_of(bundle_), "old");
      EXPECT_FALSE(fs::exists(apps_ / "Zavlink.old.app"));
      EXPECT_FALSE(fs::exists(apps_ / update::k_trial_mark));
      auto note = update::take_failed_note(bundle_);
      ASSERT_TRUE(note);
      EXPECT_EQ(note->reason, *c.reason);
      EXPECT_EQ(note->version, "0.31");
      EXPECT_FALSE(update::take_failed_note(bundle_));
    } else {
      EXPECT_EQ(file_text(apps_ / "kept.txt"), "");
      EXPECT_EQ(marker_of(bundle_), "new");
      EXPECT_EQ(marker_of(apps_ / "Zavlink.old.app"), "old");
      EXPECT_TRUE(fs::exists(apps_ / update::k_trial_mark));
      EXPECT_FALSE(fs::exists(apps_ / update::k_failed_note));
    }
  }
  ::unsetenv(update::k_trial_env);
  ::unsetenv("ZAVC_UPDATE_END_GRACE_MS");
}

TEST_F(InstallTest, AStartAfterANewVersionDiedOnTrialGoesBackToTheKeptVersion) {
  auto mark = [&](const fs::path& program) {
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    write(apps_ / update::k_trial_mark, std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n");
  };
  // Installed and on trial: the new version in the bundle, the old one kept.
  auto installed = [&] {
    fs::remove_all(bundle_);
    fs::remove_all(apps_ / "Zavlink.old.app");
    make_bundle(bundle_, "new");
    make_bundle(apps_ / "Zavlink.old.app", "old");
  };

  installed();
  mark(update::bundle_program(bundle_));
  auto back = update::fall_back_after_failed_start(bundle_, "её первый запуск оборвался");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, update::bundle_program(bundle_));
  EXPECT_EQ(marker_of(bundle_), "old");
  EXPECT_FALSE(fs::exists(apps_ / "Zavlink.old.app"));
  EXPECT_FALSE(fs::exists(apps_ / update::k_trial_mark));
  // The kept version's run is told why, and which version (the mark had none).
  auto note = update::take_failed_note(bundle_);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->reason, "её первый запуск оборвался");
  EXPECT_EQ(note->version, "");
  // Once back, a start goes on as usual.
  EXPECT_FALSE(update::fall_back_after_failed_start(bundle_, "x"));
  EXPECT_FALSE(fs::exists(apps_ / update::k_failed_note));

  // The bundle's program was installed anew since (./run.sh copies a build
  // in): the mark is stale.
  installed();
  mark(update::bundle_program(apps_ / "Zavlink.old.app"));
  EXPECT_FALSE(update::fall_back_after_failed_start(bundle_, "x"));
  EXPECT_EQ(marker_of(bundle_), "new");
  EXPECT_FALSE(fs::exists(apps_ / update::k_trial_mark));

  // Nothing kept to go back to.
  installed();
  mark(update::bundle_program(bundle_));
  fs::remove_all(apps_ / "Zavlink.old.app");
  EXPECT_FALSE(update::fall_back_after_failed_start(bundle_, "x"));
  EXPECT_EQ(marker_of(bundle_), "new");
  EXPECT_FALSE(fs::exists(apps_ / update::k_trial_mark));
}

TEST_F(InstallTest, LauncherFailureThatCannotBeUndoneBlocksARetry) {
  archive_running(dir_ / "staging", archive_, "");
  // The swap goes through; putting the old version back does not.
  int exchanges = 0;
  update::InstallHooks h;
  h.exchange = [&](const fs::path& a, const fs::path& b) {
    if (++exchanges > 1) return EBUSY;
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
  };
  h.relaunch = [](const fs::path&, std::uint32_t) -> Result<void> { return fail("не удалось запустить"); };
  update::Installer installer(h);
  auto r = installer.install(archive_, bundle_, 1);
  ASSERT_FALSE(r);
  if (exchanges == 1) GTEST_SKIP() << "this file system cannot exchange two paths";
  EXPECT_EQ(r.error().full(),
            "новая версия не запускается, а прежнюю не вернуть — поставьте Zavlink снова через ./run.sh: не удалось "
            "запустить");
  EXPECT_TRUE(installer.swapped());
  EXPECT_EQ(marker_of(bundle_), "new");
  EXPECT_EQ(marker_of(apps_ / "Zavlink.old.app"), "old");

  // The process still runs from what is now Zavlink.old.app. Another attempt,
  // from this installer or from a fresh one that finds the running bundle
  // there, must not delete it.
  archive_with({"Zavlink.app"});
  auto again = installer.install(archive_, bundle_, 1);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().full(), "новая версия уже установлена — перезапустите Zavlink");
  update::Installer fresh(recording_hooks());
  auto from_old = fresh.install(archive_, apps_ / "Zavlink.old.app", 1);
  ASSERT_FALSE(from_old);
  EXPECT_EQ(from_old.error().full(), "новая версия уже установлена — перезапустите Zavlink");
  EXPECT_EQ(marker_of(apps_ / "Zavlink.old.app"), "old");
  EXPECT_EQ(marker_of(bundle_), "new");
}

TEST_F(InstallTest, RelaunchedCopyWaitsForTheOldProcessAndHoldsItsFolder) {
  // The helper plays the running program: installed as the bundle's program,
  // it installs an archive that holds another copy of itself.
  const fs::path helper = zavc::test::binary_path(ZAVC_UPDATE_HELPER);
  fs::remove_all(bundle_);
  fs::create_directories(update::bundle_program(bundle_).parent_path());
  fs::copy_file(helper, update::bundle_program(bundle_));
  write(bundle_ / "Contents" / "marker.txt", "old");
  fs::path staging = dir_ / "staging";
  fs::create_directories(update::bundle_program(staging / "Zavlink.app").parent_path());
  fs::copy_file(helper, update::bundle_program(staging / "Zavlink.app"));
  write(staging / "Zavlink.app" / "Contents" / "marker.txt", "new");
  make_zip(staging, {"Zavlink.app"}, archive_);

  const fs::path report = dir_ / "report.txt";
  const fs::path data = dir_ / "data";
  fs::create_directories(data);
  ::setenv("ZAVC_TEST_REPORT", report.c_str(), 1);
  ::setenv("ZAVC_TEST_DATA", data.c_str(), 1);
  auto old = platform::run_and_wait({update::bundle_program(bundle_).string(), "install", archive_.string()}, false);
  ::unsetenv("ZAVC_TEST_REPORT");
  ::unsetenv("ZAVC_TEST_DATA");
  ASSERT_TRUE(old);
  ASSERT_TRUE(old->success()) << "code " << old->code << " signal " << old->signal;

  // The old process is reaped now; the new copy sees it gone and reports.
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(report); }, std::chrono::seconds(30)));
  const std::string text = file_text(report);
  EXPECT_NE(text.find("alive_at_start=1"), std::string::npos) << text;
  EXPECT_NE(text.find("alive_after_wait=0"), std::string::npos) << text;
  // The data folder's lock came along while the old process still held it.
  EXPECT_NE(text.find("lock_at_start=held"), std::string::npos) << text;
  EXPECT_NE(text.find("bundle=" + bundle_.string() + "\n"), std::string::npos) << text;
  EXPECT_EQ(marker_of(bundle_), "new");
  EXPECT_EQ(marker_of(apps_ / "Zavlink.old.app"), "old");
}
