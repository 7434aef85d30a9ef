// The real windowed program as the host on the test's X server, console
// viewers as processes and a local service server: the request window found
// and clicked with xdotool like a person would, trust remembered in a signed
// trusted.txt, a trusted viewer let in without a window, the incoming-files
// window's "Принять", and the title-bar close of a request window.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "app/tests/e2e_fixture.hpp"
#include "console/tests/pty_process.hpp"
#include "zavc/account/trust.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/testing/support.hpp"
#include "x_server.hpp"

// Last: X11's macros (None, Status, …) would meet names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zavc::gui::e2e {
namespace {

using console::testing::PtyProcess;

const std::regex k_prompt(R"(\] ID, адрес или код \(Enter — ждать, «помощь» — команды\): )");
const std::string k_request_title = "Zavlink — запрос на подключение";
const std::string k_files_title = "Zavlink — входящие файлы";

// The shown windows of process `pid` whose title is exactly `title`.
std::vector<unsigned long> windows_titled(const std::string& title, int pid) {
  return zavc::test::find_windows("", "^" + title + "$", pid);
}

std::optional<Window> wait_window(const std::string& title, int pid, std::chrono::milliseconds limit) {
  std::optional<Window> found;
  zavc::test::wait_until(
      [&] {
        auto w = windows_titled(title, pid);
        if (w.size() == 1) found = w[0];
        return found.has_value();
      },
      limit);
  return found;
}

// Tests share one display: another test's window may lie over this one, so
// it is raised before its pixels are read or clicked.
void raise(Window w) { zavc::test::run_command("xdotool windowraise " + std::to_string(w) + " >/dev/null 2>&1"); }

bool click(Window w, int x, int y) {
  raise(w);
  const std::string cmd = "xdotool mousemove --sync --window " + std::to_string(w) + " " + std::to_string(x) + " " +
                          std::to_string(y) + " click 1 >/dev/null 2>&1";
  const bool ok = zavc::test::run_command(cmd).code == 0;
  std::this_thread::sleep_for(250ms);  // the switch's 120 ms animation
  return ok;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(Rgb o) const { return std::abs(r - o.r) <= 6 && std::abs(g - o.g) <= 6 && std::abs(b - o.b) <= 6; }
};

// A switch of the rights list as seen on the screen: its middle row and state.
struct Track {
  int y = 0;
  bool on = false;
};

// A window may go (or still be unmapped) between finding it and reading its
// pixels; Xlib's default handler would end the test process on that error.
// Reads then come back empty and the callers' waits go on.
int note_x_error(Display*, XErrorEvent*) { return 0; }

class XScreen {
 public:
  XScreen() : d_(XOpenDisplay(nullptr)) { XSetErrorHandler(note_x_error); }
  ~XScreen() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  // The size of a window that is shown; zero while it is not.
  std::pair<int, int> size(Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d_, w, &a) || a.map_state != IsViewable) return {0, 0};
    return {a.width, a.height};
  }

  std::vector<Rgb> column(Window w, int x) {
    std::vector<Rgb> out;
    const auto [width, height] = size(w);
    if (x >= width || height <= 0) return out;
    XImage* img = XGetImage(d_, w, x, 0, 1, static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!img) return out;
    for (int y = 0; y < height; ++y) {
      const unsigned long p = XGetPixel(img, 0, y);
      out.push_back(Rgb{static_cast<int>((p & img->red_mask) >> 16), static_cast<int>((p & img->green_mask) >> 8),
                        static_cast<int>(p & img->blue_mask)});
    }
    XDestroyImage(img);
    return out;
  }

  // The window's pixels as a person sees them, saved to ui-screenshots/.
  void save_shot(Window w, const std::string& name) {
    const auto [width, height] = size(w);
    if (width <= 0 || height <= 0) return;
    XImage* img =
        XGetImage(d_, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!img) return;
    QImage out(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) out.setPixel(x, y, static_cast<QRgb>(XGetPixel(img, x, y) & 0xffffff));
    }
    XDestroyImage(img);
    const fs::path dir = zavc::test::binary_path("ui-screenshots");
    fs::create_directories(dir);
    EXPECT_TRUE(out.save(QString::fromStdString((dir / (name + ".png")).string()))) << name;
  }

 private:
  Display* d_;
};

// The request window is 460 wide; its switches sit at the right end of the
// rows (x 396…436), 22 high, grey when off and amber when on. Runs of that
// height in the column through them, top to bottom: mouse and keyboard,
// clipboard, files, trust.
constexpr int k_switch_x = 416;
const Rgb k_switch_off{0x2A, 0x2E, 0x35};
const Rgb k_switch_on{0xF2, 0xB5, 0x3A};

std::vector<Track> switches(XScreen& x, Window w) {
  raise(w);
  std::vector<Track> out;
  auto col = x.column(w, k_switch_x);
  std::size_t y = 0;
  while (y < col.size()) {
    const bool off = col[y].near(k_switch_off);
    const bool on = col[y].near(k_switch_on);
    if (!off && !on) {
      ++y;
      continue;
    }
    std::size_t end = y;
    while (end < col.size() && col[end].near(on ? k_switch_on : k_switch_off)) ++end;
    if (end - y >= 18 && end - y <= 26) out.push_back(Track{static_cast<int>((y + end) / 2), on});
    y = end;
  }
  return out;
}

std::vector<Track> wait_switches(XScreen& x, Window w, std::size_t count) {
  std::vector<Track> got;
  zavc::test::wait_until(
      [&] {
        got = switches(x, w);
        return got.size() == count;
      },
      10s);
  return got;
}

class RequestWindowsEndToEnd : public EndToEnd {
 protected:
  // The program runs as processes only: this one needs no windows of its own.
  void start_gui() override {}

  std::map<std::string, std::optional<std::string>> env_of(const fs::path& home) {
    auto env = console::testing::zavlink_env(home, "", "info");
    env.erase("COMPUTERNAME");
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent";
    for (auto& [k, v] : server_->client_vars()) env[k] = v;
    return env;
  }

  std::unique_ptr<PtyProcess> console_viewer(const std::string& name,
                                             std::map<std::string, std::optional<std::string>> extra) {
    const fs::path home = dir_.path() / name;
    fs::create_directories(home);
    auto env = env_of(home);
    env["COMPUTERNAME"] = name;
    for (auto& [k, v] : extra) env[k] = v;
    auto p = std::make_unique<PtyProcess>(
        std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--console", "--no-lan"}, env);
    EXPECT_TRUE(p->wait_for(k_prompt, 30s)) << p->output();
    return p;
  }

  std::string host_log() { return read_text(host_home_ / ".local/share/Zavlink/zavlink.log"); }

  // The windowed program as the host, once the server gave it its ID
  // (written to `id`); null when it did not get one.
  std::unique_ptr<PtyProcess> windowed_host(std::map<std::string, std::optional<std::string>> extra, std::string& id) {
    auto env = program_env(host_home_, "host");
    for (auto& [k, v] : extra) env[k] = v;
    auto host = std::make_unique<PtyProcess>(
        std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--no-lan"}, env);
    auto got = host->started()
                   ? console::testing::wait_for_server_id(host_home_ / ".local/share/Zavlink/zavlink.log", 60s)
                   : std::nullopt;
    EXPECT_TRUE(got) << host->output() << host_log();
    if (!got) return nullptr;
    id = *got;
    return host;
  }

  fs::path host_home_ = dir_.path() / "host";
};

TEST_F(RequestWindowsEndToEnd, TrustAllowFilesAndTitleBarClose) {
  XScreen x;
  ASSERT_TRUE(x.ok());
  std::string host_id;
  auto host_ptr = windowed_host({}, host_id);
  ASSERT_TRUE(host_ptr);
  PtyProcess& host = *host_ptr;

  // A viewer asks; the switches are found on the screen, clipboard is
  // switched off, trust on, and "Разрешить и доверять" lets it in.
  auto first = console_viewer("viewer", {{"ZAVC_FRAMES", "3"}});
  first->type(host_id + "\n");
  auto request = wait_window(k_request_title, host.pid(), 60s);
  ASSERT_TRUE(request) << first->output() << host_log();
  auto tracks = wait_switches(x, *request, 4);
  ASSERT_EQ(tracks.size(), 4u) << "the rights and trust switches are not on the screen";
  EXPECT_TRUE(tracks[0].on);   // mouse and keyboard
  EXPECT_TRUE(tracks[1].on);   // clipboard
  EXPECT_FALSE(tracks[2].on);  // files
  EXPECT_FALSE(tracks[3].on);  // trust
  ASSERT_TRUE(click(*request, k_switch_x, tracks[1].y));
  ASSERT_TRUE(click(*request, k_switch_x, tracks[3].y));
  // The window redraws the switches on its next frame.
  EXPECT_TRUE(zavc::test::wait_until(
      [&] {
        tracks = switches(x, *request);
        return tracks.size() == 4u && !tracks[1].on && tracks[3].on;
      },
      30s))
      << "clipboard off and trust on are not shown";
  const int height = x.size(*request).second;
  ASSERT_TRUE(click(*request, 230, height - 104));
  ASSERT_TRUE(first->wait_for(std::regex(R"(получено кадров: 3, последний \d+×\d+)"), 60s)) << first->output();
  EXPECT_TRUE(first->wait_for_text("  Отключено.", 10s)) << first->output();
  EXPECT_TRUE(windows_titled(k_request_title, host.pid()).empty());

  // trusted.txt holds the viewer with the rights given, under this
  // computer's signature; another key's check fails.
  auto host_key = net::identity::load_or_create(host_home_ / ".local/share/Zavlink/device.key");
  auto viewer_key = net::identity::load_or_create(dir_.path() / "viewer/.local/share/Zavlink/device.key");
  ASSERT_TRUE(host_key && viewer_key);
  const fs::path trusted = host_home_ / ".local/share/Zavlink/trusted.txt";
  const fs::path copy = dir_.path() / "trusted-copy.txt";
  fs::copy_file(trusted, copy);
  auto devices = zavc::account::trust::load_trusted_devices(copy, *host_key);
  ASSERT_EQ(devices.size(), 1u) << read_text(trusted);
  EXPECT_EQ(devices[0].key, viewer_key->public_key());
  EXPECT_EQ(devices[0].name, "viewer");
  EXPECT_TRUE(devices[0].input);
  EXPECT_FALSE(devices[0].clipboard);
  EXPECT_FALSE(devices[0].files);
  EXPECT_TRUE(zavc::account::trust::load_trusted_devices(copy, *viewer_key).empty());

  // The same viewer again: no window, the stored rights.
  const std::size_t from = first->size();
  const std::size_t log_from = host_log().size();
  first->type(host_id + "\n");
  bool window_seen = false;
  const bool framed = zavc::test::wait_until(
      [&] {
        window_seen = window_seen || !windows_titled(k_request_title, host.pid()).empty();
        return first->wait_for(std::regex(R"(получено кадров: 3)"), 100ms, from).has_value();
      },
      60s);
  ASSERT_TRUE(framed) << first->output().substr(from);
  EXPECT_FALSE(window_seen) << "a trusted viewer was asked about";
  EXPECT_TRUE(first->wait_for_text("  Отключено.", 10s, from)) << first->output().substr(from);
  const std::string log = host_log().substr(log_from);
  EXPECT_NE(log.find("доверенное устройство — подключение без подтверждения"), std::string::npos) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("сеанс начат: выданные права.* input=true clipboard=false files=false "
                                                "call_only=false trusted=true")))
      << log;
  quit(*first);

  // Another viewer sends a file: its request allowed with files, then the
  // files window's "Принять" saves it in the host's downloads.
  const std::string content(300 * 1024, 'z');
  const fs::path file = dir_.path() / "отчёт.bin";
  std::ofstream(file, std::ios::binary) << content;
  auto second = console_viewer("sender", {{"ZAVC_FRAMES", "1000000"}, {"ZAVC_TEST_SEND", file.string()}});
  second->type(host_id + "\n");
  request = wait_window(k_request_title, host.pid(), 60s);
  ASSERT_TRUE(request) << second->output();
  tracks = wait_switches(x, *request, 4);
  ASSERT_EQ(tracks.size(), 4u);
  ASSERT_TRUE(click(*request, k_switch_x, tracks[2].y));
  ASSERT_TRUE(switches(x, *request).at(2).on);
  ASSERT_TRUE(click(*request, 230, x.size(*request).second - 104));
  auto files = wait_window(k_files_title, host.pid(), 60s);
  ASSERT_TRUE(files) << second->output() << host_log();
  std::this_thread::sleep_for(500ms);  // drawn
  ASSERT_TRUE(click(*files, 337, x.size(*files).second - 46));
  ASSERT_TRUE(second->wait_for_text("[файлы] сохранено 1 из 1, ошибок 0", 60s)) << second->output();
  EXPECT_EQ(read_text(host_home_ / "Downloads/Zavlink/отчёт.bin"), content);
  EXPECT_TRUE(windows_titled(k_files_title, host.pid()).empty());
  quit(*second);

  // The same untrusted viewer once more: the title-bar close refuses.
  second = console_viewer("sender", {{"ZAVC_FRAMES", "3"}});
  second->type(host_id + "\n");
  request = wait_window(k_request_title, host.pid(), 60s);
  ASSERT_TRUE(request) << second->output();
  ASSERT_EQ(wait_switches(x, *request, 4).size(), 4u);
  zavc::test::close_by_title_bar("", *request);
  EXPECT_TRUE(second->wait_for_text("  Не получилось: на хосте отклонили запрос", 30s)) << second->output();
  EXPECT_TRUE(zavc::test::wait_until([&] { return windows_titled(k_request_title, host.pid()).empty(); }, 5s));
  quit(*second);

  host.signal(SIGTERM);
  host.wait_exit(20s);
}

// A viewer that gave up (its process gone: the host hears nothing of it)
// asks again: the stale window gives way to the new request's window, never
// two. Nobody answers that one: its countdown runs out, and both sides say
// so in their own words, not as a refusal.
TEST_F(RequestWindowsEndToEnd, AStaleRequestGivesWayAndNoAnswerIsItsOwnOutcome) {
  std::string host_id;
  // 70 ticks of 400 ms: 28 s until the window gives up.
  auto host_ptr = windowed_host({{"ZAVC_TEST_QUESTION_TICK_MS", "400"}}, host_id);
  ASSERT_TRUE(host_ptr);
  PtyProcess& host = *host_ptr;

  auto first = console_viewer("viewer", {{"ZAVC_FRAMES", "3"}});
  first->type(host_id + "\n");
  auto stale = wait_window(k_request_title, host.pid(), 60s);
  ASSERT_TRUE(stale) << first->output() << host_log();
  first->signal(SIGKILL);
  first->wait_exit(20s);

  auto again = console_viewer("viewer", {{"ZAVC_FRAMES", "3"}});
  again->type(host_id + "\n");
  std::optional<Window> fresh;
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        auto w = windows_titled(k_request_title, host.pid());
        if (w.size() == 1 && w[0] != *stale) fresh = w[0];
        EXPECT_LE(w.size(), 1u) << "two request windows of one viewer";
        return fresh.has_value();
      },
      60s))
      << again->output() << host_log();
  EXPECT_TRUE(zavc::test::wait_until(
      [&] { return host_log().find("окно запроса закрыто: запрос снят") != std::string::npos; }, 30s))
      << host_log();

  // Nobody answers: the window goes by itself and the viewer reads why.
  EXPECT_TRUE(again->wait_for_text("  Не получилось: на хосте не ответили", 90s)) << again->output();
  EXPECT_TRUE(zavc::test::wait_until([&] { return windows_titled(k_request_title, host.pid()).empty(); }, 30s));
  // The host's log line may land after the viewer has read its answer.
  EXPECT_TRUE(zavc::test::wait_until(
      [&] { return host_log().find("на запрос не ответили — время вышло") != std::string::npos; }, 30s))
      << host_log();
  quit(*again);
  host.signal(SIGTERM);
  host.wait_exit(20s);
}

// A viewer cancels with Ctrl-C while the host's window asks: its console
// takes the request back through the server before it quits, and the
// host's window closes at once, well before its countdown. The same viewer
// asking again gets one fresh window.
TEST_F(RequestWindowsEndToEnd, AWithdrawnRequestClosesItsWindow) {
  std::string host_id;
  auto host_ptr = windowed_host({}, host_id);
  ASSERT_TRUE(host_ptr);
  PtyProcess& host = *host_ptr;

  auto viewer = console_viewer("viewer", {{"ZAVC_FRAMES", "3"}});
  viewer->type(host_id + "\n");
  auto asked = wait_window(k_request_title, host.pid(), 60s);
  ASSERT_TRUE(asked) << viewer->output() << host_log();
  {
    XScreen x;
    ASSERT_TRUE(x.ok());
    raise(*asked);
    // Painted once its switches show.
    EXPECT_TRUE(zavc::test::wait_until([&] { return !switches(x, *asked).empty(); }, 20s));
    x.save_shot(*asked, "request-window-before-withdraw");
  }
  quit(*viewer);
  EXPECT_EQ(viewer->output().find("Operation aborted"), std::string::npos) << viewer->output();
  // Closed long before the 70 s countdown; the watch looks every 300 ms.
  EXPECT_TRUE(zavc::test::wait_until([&] { return windows_titled(k_request_title, host.pid()).empty(); }, 30s))
      << host_log();
  EXPECT_TRUE(
      zavc::test::wait_until([&] { return host_log().find("запрос снят подключающимся") != std::string::npos; }, 30s))
      << host_log();
  EXPECT_EQ(host_log().find("ответ на запрос allow=false"), std::string::npos) << "nobody answered it";

  auto again = console_viewer("viewer", {{"ZAVC_FRAMES", "3"}});
  again->type(host_id + "\n");
  auto fresh = wait_window(k_request_title, host.pid(), 60s);
  ASSERT_TRUE(fresh) << again->output() << host_log();
  EXPECT_EQ(windows_titled(k_request_title, host.pid()).size(), 1u);
  {
    XScreen x;
    raise(*fresh);
    // Painted once its switches show.
    EXPECT_TRUE(zavc::test::wait_until([&] { return !switches(x, *fresh).empty(); }, 20s));
    x.save_shot(*fresh, "request-window-after-withdraw-asked-again");
  }
  quit(*again);
  EXPECT_TRUE(zavc::test::wait_until([&] { return windows_titled(k_request_title, host.pid()).empty(); }, 30s))
      << host_log();
  host.signal(SIGTERM);
  host.wait_exit(20s);
}

}  // namespace
}  // namespace zavc::gui::e2e
