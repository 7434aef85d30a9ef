// The real program, started from a bundle folder, finds a newer signed
// version on the local update site, shows the dialog; "Обновить" downloads
// the zipped bundle, swaps it in and ends the run, and the new bundle's
// program starts with --wait-pid and the old process's id. Then the same
// from ./run.sh's start (its install and server) with a build published by
// scripts/publish-update.sh, and the refusals that leave the running
// version: a tampered archive, a new version that cannot start, published
// builds whose program dies at once; a published build that dies after it
// said it runs, which brings the kept version back; and the start that goes
// back to the kept version after the new one's first run died.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "app/tests/e2e_fixture.hpp"
#include "console/tests/pty_process.hpp"
#include "update_site.hpp"
#include "x_server.hpp"
#include "zavc/net/hex.hpp"
#include "zavc/platform/process.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/sign/primitives.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/update/install.hpp"

// Last: Xlib's macros stay out of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zavc::gui::e2e {
namespace {

using console::testing::PtyProcess;

// The program runs as processes only. The first case's server serves the
// update site the case made first; the others run ./run.sh's own server.
class UpdateEndToEnd : public EndToEnd {
 protected:
  UpdateEndToEnd() : EndToEnd({.ca_out = true, .at_set_up = false}) {}
  void start_gui() override {}
};

void write_text(const fs::path& path, const std::string& text,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

std::string hex_of(const std::uint8_t* bytes, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(Rgb o) const { return std::abs(r - o.r) <= 8 && std::abs(g - o.g) <= 8 && std::abs(b - o.b) <= 8; }
};

// The window's pixels, row by row.
std::vector<std::vector<Rgb>> grab(Window w) {
  std::vector<std::vector<Rgb>> rows;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return rows;
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, w, &a) && a.width > 0 && a.height > 0) {
    if (XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                                ZPixmap)) {
      for (int y = 0; y < a.height; ++y) {
        auto& row = rows.emplace_back();
        for (int x = 0; x < a.width; ++x) {
          const unsigned long p = XGetPixel(img, x, y);
          row.push_back(Rgb{static_cast<int>((p & img->red_mask) >> 16), static_cast<int>((p & img->green_mask) >> 8),
                            static_cast<int>(p & img->blue_mask)});
        }
      }
      XDestroyImage(img);
    }
  }
  XCloseDisplay(d);
  return rows;
}

// The middle of the lowest, right-most patch of `colour` at least 40 wide
// and 20 high: the dialog's main button sits at its bottom right.
std::optional<std::pair<int, int>> find_button(const std::vector<std::vector<Rgb>>& rows, Rgb colour) {
  for (int y = static_cast<int>(rows.size()) - 1; y >= 0; --y) {
    const auto& row = rows[static_cast<std::size_t>(y)];
    int run_end = -1;
    for (int x = static_cast<int>(row.size()) - 1; x >= 0; --x) {
      if (!row[static_cast<std::size_t>(x)].near(colour)) {
        run_end = -1;
        continue;
      }
      if (run_end < 0) run_end = x;
      if (run_end - x + 1 < 40) continue;
      // A wide enough run: the patch goes up from here while a column near
      // its left end (clear of the caption) keeps the colour.
      int left = x;
      while (left > 0 && row[static_cast<std::size_t>(left - 1)].near(colour)) --left;
      const auto edge = static_cast<std::size_t>(left + 8);
      int top = y;
      while (top > 0 && rows[static_cast<std::size_t>(top - 1)][edge].near(colour)) --top;
      if (y - top + 1 < 20) break;
      return std::pair{(left + run_end) / 2, (top + y) / 2};
    }
  }
  return std::nullopt;
}

void raise(Window w) { zavc::test::run_command("xdotool windowraise " + std::to_string(w) + " >/dev/null 2>&1"); }

bool click(Window w, int x, int y) {
  raise(w);
  return zavc::test::run_command("xdotool mousemove --sync --window " + std::to_string(w) + " " + std::to_string(x) +
                                 " " + std::to_string(y) + " click 1 >/dev/null 2>&1")
             .code == 0;
}

// The dialog's "Обновить": amber, as every main action.
const Rgb k_action{0xF2, 0xB5, 0x3A};

// The offer's main button once the dialog shows on the program's window,
// the pointer off it (a hovered button is lighter).
std::optional<std::pair<int, int>> offer_button(Window w) {
  zavc::test::run_command("xdotool mousemove 0 0 >/dev/null 2>&1");
  std::optional<std::pair<int, int>> button;
  zavc::test::wait_until(
      [&] {
        raise(w);
        button = find_button(grab(w), k_action);
        return button.has_value();
      },
      30s);
  return button;
}

// The program's window once shown, after a click on the offer's main
// button: the first check runs 15 s after the start, and the dialog opens
// on the shown window once it found a newer version.
std::optional<Window> accept_offer(PtyProcess& app, const std::function<std::string()>& log) {
  std::vector<unsigned long> windows;
  if (!zavc::test::wait_until(
          [&] {
            windows = zavc::test::find_windows("", "^Zavlink$", app.pid());
            return !windows.empty();
          },
          90s)) {
    ADD_FAILURE() << "no window: " << app.output();
    return std::nullopt;
  }
  if (!zavc::test::wait_until([&] { return log().find("доступна новая версия") != std::string::npos; }, 120s)) {
    ADD_FAILURE() << "no offer: " << log();
    return std::nullopt;
  }
  auto button = offer_button(windows.front());
  if (!button || !click(windows.front(), button->first, button->second)) {
    ADD_FAILURE() << "no button: " << log();
    return std::nullopt;
  }
  return windows.front();
}

TEST_F(UpdateEndToEnd, ANewerSignedVersionIsInstalledAndStarted) {
  ASSERT_GE(sodium_init(), 0);

  // The running bundle: the built program under the bundle's layout. A
  // hard link costs nothing; the swap only renames folders around it.
  const fs::path apps = dir_.path() / "Программы";
  const fs::path bundle = apps / "Zavlink.app";
  const fs::path program = bundle / "Contents" / "MacOS" / "zavlink";
  fs::create_directories(program.parent_path());
  std::error_code ec;
  fs::create_hard_link(zavc::test::binary_path(ZAVLINK_BINARY), program, ec);
  if (ec) fs::copy_file(zavc::test::binary_path(ZAVLINK_BINARY), program);
  write_text(bundle / "Contents" / "version.txt", "old\n");

  // The new bundle: a program that says it runs, on the descriptor it is
  // given, how it was started, and that its run is up.
  const fs::path stage = dir_.path() / "stage";
  write_text(
      stage / "Zavlink.app" / "Contents" / "MacOS" / "zavlink",
      "#!/bin/sh\nprintf 'started\\n' > /proc/$$/fd/$4\necho \"$@\" > \"$(dirname \"$0\")/../../../started.txt\"\n"
      "printf 'up\\n' > /proc/$$/fd/$4\n",
      fs::perms::owner_all);
  write_text(stage / "Zavlink.app" / "Contents" / "version.txt", "new\n");
  const fs::path site = dir_.path() / "site";
  fs::create_directories(site);
  ASSERT_EQ(zavc::test::run_command("cd '" + stage.string() + "' && zip -qr '" + (site / "Zavlink-99.0.zip").string() +
                                    "' Zavlink.app")
                .code,
            0);
  const std::string archive = read_text(site / "Zavlink-99.0.zip");
  ASSERT_FALSE(archive.empty());
  const auto digest = sign::crypto::sha256({reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()});

  ASSERT_NO_FATAL_FAILURE(start_server({"--update-dir", site.string()}));
  // The site's address is among the start-up lines.
  std::string base;
  if (std::smatch m; std::regex_search(server_->text(), m, std::regex("ZAVC_UPDATE_URL=(\\S+)"))) base = m[1];
  ASSERT_FALSE(base.empty()) << server_->text();

  // The site's manifest, signed with a key made for this test.
  std::array<std::uint8_t, 32> public_key{};
  server::ManifestSecretKey secret{};
  crypto_sign_keypair(public_key.data(), secret.data());
  const std::string asset = fmt::format(R"({{"url": "{}/Zavlink-99.0.zip", "sha256": "{}", "size": {}}})", base,
                                        hex_of(digest.data(), digest.size()), archive.size());
  const std::string manifest = fmt::format(
      R"({{"version": "99.0", "notes": "Проверка обновления на месте", "setup": {0}, "portable": {0}, "linux": {0}}})",
      asset);
  ASSERT_TRUE(server::publish_manifest(site, manifest, secret));

  const fs::path home = dir_.path() / "home";
  auto env = program_env(home, "updating");
  env["XDG_CACHE_HOME"] = std::nullopt;
  env["ZAVC_UPDATE_URL"] = base;
  env["ZAVC_UPDATE_KEY"] = hex_of(public_key.data(), public_key.size());
  env["ZAVC_SERVER_CA"] = server_->value("ZAVC_SERVER_CA");
  PtyProcess app({program.string(), "--no-lan"}, env);
  const fs::path log_path = data_of(home) / "zavlink.log";
  auto log = [&] { return read_text(log_path); };

  ASSERT_TRUE(accept_offer(app, log));

  // The old run ends in order once the new bundle is in place.
  EXPECT_EQ(app.wait_exit(180s), 0) << app.output() << log();
  const std::string text = log();
  EXPECT_NE(text.find("скачиваю обновление"), std::string::npos) << text;
  EXPECT_NE(text.find("новая версия на месте"), std::string::npos) << text;
  EXPECT_EQ(read_text(bundle / "Contents" / "version.txt"), "new\n");
  EXPECT_EQ(read_text(apps / "Zavlink.old.app" / "Contents" / "version.txt"), "old\n");
  EXPECT_FALSE(fs::exists(apps / ".Zavlink update"));
  ASSERT_TRUE(zavc::test::wait_until([&] { return !read_text(apps / "started.txt").empty(); }, 30s));
  EXPECT_TRUE(std::regex_match(read_text(apps / "started.txt"),
                               std::regex(fmt::format("--wait-pid {} --started-fd [0-9]+\n", app.pid()))))
      << read_text(apps / "started.txt");
}

// The documented start's parts with their files in the data folder of the
// home given: the build installed as Zavlink.app, the local server started;
// its values printed and the ready line, the server stopped when told to end.
constexpr const char* k_local_start = R"(set -e
export HOME="$3"
unset XDG_DATA_HOME
. "$1"
trap 'exit 0' TERM
trap stop_local_server EXIT
data="$HOME/.local/share/Zavlink"
mkdir -p -m 0700 "$data"
install_bundle "$2" "$data"
start_local_server "$2" "$data/local-server"
env | grep '^ZAVC_' || true
echo ZAVC_SERVER_READY=1
read -r _ || true
)";

// A home whose Zavlink runs as ./run.sh runs it: from Zavlink.app in its
// data folder, against the local server of that folder.
class LocalRun {
 public:
  explicit LocalRun(const fs::path& home)
      : home_(home),
        server_({"-c", k_local_start, "local-start", zavc::test::source_path("scripts/start-local.sh").string(),
                 build().string(), home.string()},
                false, "bash") {
    fs::create_directories(home);
  }
  static fs::path build() { return zavc::test::binary_path("."); }
  bool ready() { return server_.wait_ready(120s); }
  fs::path data() const { return data_of(home_); }
  fs::path bundle() const { return data() / "Zavlink.app"; }
  fs::path program() const { return bundle() / "Contents" / "MacOS" / "zavlink"; }
  fs::path autostart() const { return home_ / ".config" / "autostart" / "org.zavapp.connect.desktop"; }
  fs::path site() const { return data() / "local-server" / "update"; }
  std::string log() const { return read_text(data() / "zavlink.log"); }
  std::string server_text() const { return server_.text(); }

  PtyProcess start() const {
    auto env = console::testing::windowed_env(home_, "updating");
    env["XDG_CACHE_HOME"] = std::nullopt;
    env["ZAVC_NO_RELAY"] = "1";
    // The new version's run is on trial for a second once up.
    env[zavc::update::k_trial_env] = "1000";
    for (const char* name : {"ZAVC_SERVER_KEY", "ZAVC_SERVER_ADDR", "ZAVC_SERVER_URL", "ZAVC_SERVER_CA",
                             "ZAVC_UPDATE_URL", "ZAVC_UPDATE_KEY"}) {
      env[name] = server_.value(name);
    }
    return PtyProcess({program().string(), "--no-lan"}, env);
  }

  // The version a program file carries, as the publisher reads it.
  static std::string version_of(const fs::path& program) {
    return zavc::test::run_command("'" + zavc::test::binary_path(ZAVC_PUBLISH).string() + "' version '" +
                                   program.string() + "'")
        .out;
  }

 private:
  fs::path home_;
  zavc::test::ServerProcess server_;
};

// The process that holds a data folder, by its lock file.
int holder_of(const fs::path& data) { return std::atoi(read_text(data / "zavlink.lock").c_str()); }

std::string id_in(const std::string& log) {
  std::smatch m;
  return std::regex_search(log, m, std::regex(R"(связь с сервером есть id=(\S+))")) ? m[1].str() : std::string();
}

// The program's own file, as it runs, replaced by a copy as ./run.sh's
// install replaces it; what the program's path reads as then.
fs::path replace_running_program(const PtyProcess& app, const fs::path& program) {
  const fs::path exe = "/proc/" + std::to_string(app.pid()) + "/exe";
  std::error_code ec;
  zavc::test::wait_until([&] { return fs::read_symlink(exe, ec) == program; }, 30s);
  fs::copy_file(program, program.string() + ".new");
  fs::rename(program.string() + ".new", program);
  return fs::read_symlink(exe, ec);
}

// From ./run.sh's start to the restarted program: a newer build published
// with scripts/publish-update.sh, "Обновить", and the program runs on as
// that version from the same bundle, with the same device and data. The
// running program's file was replaced before, and its start at login went
// with it; the new version's start mends it.
TEST_F(UpdateEndToEnd, TheDocumentedStartUpdatesToAPublishedBuildWithItsData) {
  const fs::path home = dir_.path() / "дом с пробелом";
  LocalRun run(home);
  ASSERT_TRUE(run.ready()) << run.server_text();
  EXPECT_EQ(LocalRun::version_of(run.program()), "0.30.0\n");

  const auto published = zavc::test::run_command("env -u XDG_DATA_HOME HOME='" + home.string() + "' '" +
                                                 zavc::test::source_path("scripts/publish-update.sh").string() +
                                                 "' --build '" + LocalRun::build().string() +
                                                 "' --version 99.0 --notes 'Проверка обновления с сайта' 2>&1");
  ASSERT_EQ(published.code, 0) << published.out;
  EXPECT_NE(published.out.find("Опубликована версия 99.0"), std::string::npos) << published.out;

  PtyProcess app = run.start();
  // The entry the program wrote for its path once its file was replaced.
  const fs::path replaced = replace_running_program(app, run.program());
  ASSERT_EQ(replaced, run.program().string() + " (deleted)");
  write_text(run.autostart(), *zavc::platform::autostart_entry_text(replaced.string()), fs::perms(0644));
  ASSERT_TRUE(accept_offer(app, [&] { return run.log(); }));
  const std::string id = id_in(run.log());
  ASSERT_FALSE(id.empty()) << run.log();

  // The old run ends; the new version holds the folder and runs from the bundle.
  EXPECT_EQ(app.wait_exit(180s), 0) << app.output() << run.log();
  int pid = 0;
  // The new copy is no child of this test: it ends with the case, however the case ends.
  struct EndsWithTheCase {
    int& pid;
    ~EndsWithTheCase() {
      if (pid <= 0 || ::kill(pid, SIGTERM) != 0) return;
      zavc::test::wait_until([&] { return ::kill(pid, 0) != 0; }, 60s);
      ::kill(pid, SIGKILL);
    }
  } ends{pid};
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        pid = holder_of(run.data());
        return pid > 0 && pid != app.pid() && !id_in(run.log()).empty();
      },
      120s))
      << run.log();
  const std::string old_log = read_text(run.data() / "zavlink.log.1");
  EXPECT_NE(old_log.find("новая версия на месте"), std::string::npos) << old_log;
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec), run.program());
  EXPECT_EQ(LocalRun::version_of(run.program()), "99.0\n");
  // Its own version against the site's: nothing newer to offer.
  EXPECT_TRUE(
      zavc::test::wait_until([&] { return run.log().find("установлена последняя версия") != std::string::npos; }, 120s))
      << run.log();
  EXPECT_EQ(id_in(run.log()), id);
  EXPECT_FALSE(zavc::test::find_windows("", "^Zavlink$", pid).empty());
  // What the previous version left goes once the new one's run has been up
  // for its trial.
  EXPECT_TRUE(zavc::test::wait_until([&] { return !fs::exists(run.data() / "Zavlink.old.app"); }, 60s));
  EXPECT_FALSE(fs::exists(run.data() / zavc::update::k_trial_mark));
  EXPECT_EQ(zavc::platform::autostart_entry_program(read_text(run.autostart())), run.program()) << run.log();
}

// A published archive that was changed on the site is refused after its
// download; once whole again, a new version that cannot start is put back:
// the running version runs on from its own bundle each time.
TEST_F(UpdateEndToEnd, ATamperedOrBrokenUpdateLeavesTheRunningVersion) {
  LocalRun run(dir_.path() / "home");
  ASSERT_TRUE(run.ready()) << run.server_text();

  // A bundle whose program may not be run.
  const fs::path stage = dir_.path() / "stage";
  write_text(stage / "Zavlink.app" / "Contents" / "MacOS" / "zavlink", "not a program\n");
  ASSERT_EQ(zavc::test::run_command("cd '" + stage.string() + "' && zip -qr broken.zip Zavlink.app").code, 0);
  const std::string url = [&] {
    std::smatch m;
    const std::string out = read_text(run.data() / "local-server" / "server.out");
    return std::regex_search(out, m, std::regex("ZAVC_UPDATE_URL=(\\S+)")) ? m[1].str() : std::string();
  }();
  const auto published = zavc::test::run_command(
      "'" + zavc::test::binary_path(ZAVC_PUBLISH).string() + "' release --dir '" + run.site().string() + "' --key '" +
      (run.data() / "local-server" / "update.key").string() + "' --url '" + url + "' --archive '" +
      (stage / "broken.zip").string() + "' --version 99.0 2>&1");
  ASSERT_EQ(published.code, 0) << published.out;
  const fs::path archive = run.site() / "Zavlink-99.0-linux.zip";
  const std::string whole = read_text(archive);
  std::string changed = whole;
  changed[changed.size() / 2] ^= 0x20;
  write_text(archive, changed, fs::perms(0644));

  PtyProcess app = run.start();
  const auto window = accept_offer(app, [&] { return run.log(); });
  ASSERT_TRUE(window);
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return run.log().find("файл обновления повреждён (sha256 не совпадает)") != std::string::npos; }, 120s))
      << run.log();
  EXPECT_TRUE(app.running());
  EXPECT_EQ(LocalRun::version_of(run.program()), "0.30.0\n");

  // "Повторить" with the archive whole again: unpacked and swapped in, it
  // does not start, and the running version goes back in its place.
  write_text(archive, whole, fs::perms(0644));
  const auto button = offer_button(*window);
  ASSERT_TRUE(button) << run.log();
  ASSERT_TRUE(click(*window, button->first, button->second));
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return run.log().find("новая версия не запускается — оставлена прежняя") != std::string::npos; }, 120s))
      << run.log();
  EXPECT_NE(run.log().find("новая версия на месте"), std::string::npos);
  EXPECT_TRUE(app.running());
  EXPECT_EQ(LocalRun::version_of(run.program()), "0.30.0\n");
  EXPECT_FALSE(fs::exists(run.data() / "Zavlink.old.app"));
  EXPECT_EQ(holder_of(run.data()), app.pid());

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(60s), 0) << app.output();
}

// A broken build published as a developer would: scripts/publish-update.sh
// on a build folder that holds it, as 99.0.
void publish_broken_build(const fs::path& dir, const fs::path& home, const char* broken) {
  const fs::path build = dir / "build";
  fs::create_directories(build / "apps" / "zavlink");
  fs::create_directories(build / "tools" / "zavc-server");
  fs::copy_file(zavc::test::binary_path(broken), build / "apps" / "zavlink" / "zavlink");
  fs::create_symlink(zavc::test::binary_path(ZAVC_PUBLISH), build / "tools" / "zavc-server" / "zavc-publish");
  const auto published =
      zavc::test::run_command("env -u XDG_DATA_HOME HOME='" + home.string() + "' '" +
                              zavc::test::source_path("scripts/publish-update.sh").string() + "' --build '" +
                              build.string() + "' --version 99.0 --notes 'Сборка, которая не запускается' 2>&1");
  ASSERT_EQ(published.code, 0) << published.out;
}

// A build whose program dies at once. "Обновить" swaps it in; it never says
// it runs, so the running version goes back to its place and runs on, and
// so does every later start. `said`: what became of it, after "оставлена
// прежняя: ".
void update_to_a_build_that_dies(const fs::path& dir, const char* broken, const std::string& said) {
  const fs::path home = dir / "home";
  LocalRun run(home);
  ASSERT_TRUE(run.ready()) << run.server_text();
  ASSERT_NO_FATAL_FAILURE(publish_broken_build(dir, home, broken));

  PtyProcess app = run.start();
  ASSERT_TRUE(accept_offer(app, [&] { return run.log(); }));
  const std::string kept = std::string(zavc::update::k_kept_previous) + ": " + said;
  ASSERT_TRUE(zavc::test::wait_until([&] { return run.log().find(kept) != std::string::npos; }, 120s)) << run.log();
  EXPECT_NE(run.log().find("новая версия на месте"), std::string::npos);
  EXPECT_TRUE(app.running()) << app.output();
  EXPECT_EQ(holder_of(run.data()), app.pid());
  // What a later start runs: the version that runs now, with nothing of the update left.
  EXPECT_EQ(LocalRun::version_of(run.program()), "0.30.0\n");
  EXPECT_FALSE(fs::exists(run.data() / "Zavlink.old.app"));
  EXPECT_FALSE(fs::exists(run.data() / zavc::update::k_trial_mark));
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait_exit(60s), 0) << app.output();
}

TEST_F(UpdateEndToEnd, APublishedBuildWhoseProgramAbortsAtStartLeavesTheRunningVersion) {
  update_to_a_build_that_dies(dir_.path(), ZAVC_BROKEN_ABORT, "она упала (аварийное завершение, сигнал 6)");
}

TEST_F(UpdateEndToEnd, APublishedBuildWhoseProgramExitsWithOneLeavesTheRunningVersion) {
  update_to_a_build_that_dies(dir_.path(), ZAVC_BROKEN_EXIT, "она завершилась с кодом 1");
}

TEST_F(UpdateEndToEnd, APublishedBuildWhoseProgramLacksALibraryLeavesTheRunningVersion) {
  // The loader ends a program whose library it cannot find with 127, and
  // names the library when asked.
  update_to_a_build_that_dies(dir_.path(), ZAVC_BROKEN_LIBRARY,
                              "она завершилась с кодом 127: нет библиотеки libupdate_gone_library.so");
}

// A published build that says it runs and dies once the running version
// has ended would leave nothing running: the kept version comes back into
// the bundle and runs, holding the folder; its window says why, with one
// button that closes it, and the version that died is not fetched again.
TEST_F(UpdateEndToEnd, APublishedBuildThatDiesAfterSayingItRunsBringsTheKeptVersionBack) {
  const fs::path home = dir_.path() / "home";
  LocalRun run(home);
  ASSERT_TRUE(run.ready()) << run.server_text();
  ASSERT_NO_FATAL_FAILURE(publish_broken_build(dir_.path(), home, ZAVC_BROKEN_LATE));

  PtyProcess app = run.start();
  ASSERT_TRUE(accept_offer(app, [&] { return run.log(); }));
  // It said it runs: the running version ends.
  EXPECT_EQ(app.wait_exit(180s), 0) << app.output() << run.log();

  int pid = 0;
  // Not a child of this test: it ends with the case, however the case ends.
  struct EndsWithTheCase {
    int& pid;
    ~EndsWithTheCase() {
      if (pid <= 0 || ::kill(pid, SIGTERM) != 0) return;
      zavc::test::wait_until([&] { return ::kill(pid, 0) != 0; }, 60s);
      ::kill(pid, SIGKILL);
    }
  } ends{pid};
  const std::string why = std::string(zavc::update::k_kept_previous) + ": она упала (аварийное завершение, сигнал 6)";
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        pid = holder_of(run.data());
        return pid > 0 && pid != app.pid() && run.log().find(why) != std::string::npos;
      },
      120s))
      << run.log();
  EXPECT_NE(read_text(run.data() / "zavlink.log.1").find("новая версия на месте"), std::string::npos);
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec), run.program());
  EXPECT_EQ(LocalRun::version_of(run.program()), "0.30.0\n");
  EXPECT_FALSE(fs::exists(run.data() / "Zavlink.old.app"));
  EXPECT_FALSE(fs::exists(run.data() / zavc::update::k_trial_mark));
  EXPECT_FALSE(fs::exists(run.data() / zavc::update::k_failed_note));

  // Its window shows the reason with "Закрыть". The first timed check finds
  // the version that died and offers nothing; the button closes the dialog,
  // and nothing is fetched.
  constexpr const char* k_only_that = "на сайте только версия, которая здесь не запустилась";
  auto times = [&](const std::string& text) {
    const std::string log = run.log();
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  std::vector<unsigned long> windows;
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        windows = zavc::test::find_windows("", "^Zavlink$", pid);
        return !windows.empty();
      },
      90s));
  ASSERT_TRUE(zavc::test::wait_until([&] { return times(k_only_that) >= 1; }, 120s)) << run.log();
  const auto button = offer_button(windows.front());
  ASSERT_TRUE(button) << run.log();
  ASSERT_TRUE(click(windows.front(), button->first, button->second));
  EXPECT_TRUE(
      zavc::test::wait_until([&] { return times("окно обновления закрыто: работает прежняя версия") >= 1; }, 120s))
      << run.log();
  EXPECT_EQ(run.log().find("скачиваю обновление"), std::string::npos) << run.log();
}

// The new version said it runs, the previous one ended, and then the new
// one's first run died before it was up: the next start of the bundle,
// finding the trial mark of its own program, puts the kept version back and
// runs it in its place, with the same arguments and the folder's lock.
TEST_F(UpdateEndToEnd, AStartAfterTheNewVersionDiedOnTrialRunsTheKeptVersion) {
  const fs::path apps = dir_.path() / "Программы";
  const fs::path bundle = apps / "Zavlink.app";
  const fs::path program = zavc::update::bundle_program(bundle);
  fs::create_directories(program.parent_path());
  std::error_code ec;
  fs::create_hard_link(zavc::test::binary_path(ZAVLINK_BINARY), program, ec);
  if (ec) fs::copy_file(zavc::test::binary_path(ZAVLINK_BINARY), program);
  // The kept version: it says how it was started and whether it holds the folder.
  const fs::path home = dir_.path() / "home";
  const fs::path data = data_of(home);
  fs::create_directories(data);
  write_text(zavc::update::bundle_program(apps / "Zavlink.old.app"),
             "#!/bin/sh\nflock -n \"$HOME/.local/share/Zavlink/zavlink.lock\" true && held=no || held=yes\n"
             "echo \"$* held=$held\" > \"$(dirname \"$0\")/../../../kept.txt\"\n",
             fs::perms::owner_all);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  write_text(apps / zavc::update::k_trial_mark, fmt::format("{} {}\n", st.st_dev, st.st_ino));

  auto env = console::testing::windowed_env(home, "fallback");
  PtyProcess start({program.string(), "--no-lan"}, env);
  EXPECT_EQ(start.wait_exit(90s), 0) << start.output();
  EXPECT_EQ(read_text(apps / "kept.txt"), "--no-lan held=yes\n") << start.output();
  EXPECT_EQ(read_text(program).rfind("#!/bin/sh", 0), 0u) << "the kept version is back in the bundle";
  EXPECT_FALSE(fs::exists(apps / "Zavlink.old.app"));
  EXPECT_FALSE(fs::exists(apps / zavc::update::k_trial_mark));
  EXPECT_NE(read_text(data / "zavlink.log").find(zavc::update::k_kept_previous), std::string::npos);
}

}  // namespace
}  // namespace zavc::gui::e2e
