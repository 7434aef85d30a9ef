// The real windowed program on a private X server with a tray (trayer),
// driven with the mouse like a person would: "Принимать подключения по IP"
// switched on and off on the settings page (the restart notice, settings.txt
// changing only `ip`, the listener by address at the next start and not
// before), a trusted console viewer coming in by IP, the window's close
// keeping its session, the tray's "Отключить от этого компьютера" ending it
// on both sides, and SIGTERM or (with the tray stay switched off on the
// page) the window's close ending a session before the run exits 0.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "app/tests/e2e_fixture.hpp"
#include "console/tests/pty_process.hpp"
#include "settings/settings.hpp"
#include "x_server.hpp"
#include "zavc/testing/support.hpp"

// Last: X11's macros (None, Status, …) would meet names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zavc::gui::e2e {
namespace {

using console::testing::PtyProcess;

// The pages start right of the 240-wide navigation column.
constexpr int k_page_x = 240;
const std::regex k_prompt(R"(\] ID, адрес или код \(Enter — ждать, «помощь» — команды\): )");

// True while some process holds TCP `port`, where the host hands out its key.
bool tcp_port_taken(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
  ::close(fd);
  return taken;
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

// The private display's windows, pixels and title-bar close. Windows may go
// between finding and reading them; reads then come back empty.
class Screen {
 public:
  explicit Screen(const std::string& name) : d_(XOpenDisplay(name.c_str())) { XSetErrorHandler(ignore_x_error); }
  ~Screen() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  // A shown window's place on the screen; nothing while it is not shown.
  std::optional<Box> box(Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d_, w, &a) || a.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return Box{x, y, a.width, a.height};
  }

  QImage shot(Window w) {
    auto b = box(w);
    if (!b) return {};
    XImage* img =
        XGetImage(d_, w, 0, 0, static_cast<unsigned>(b->width), static_cast<unsigned>(b->height), AllPlanes, ZPixmap);
    if (!img) return {};
    QImage out(b->width, b->height, QImage::Format_RGB32);
    for (int y = 0; y < b->height; ++y) {
      for (int x = 0; x < b->width; ++x) out.setPixel(x, y, static_cast<QRgb>(XGetPixel(img, x, y) & 0xffffff));
    }
    XDestroyImage(img);
    return out;
  }

  // The shown windows of `pid`, at any depth: a tray icon lives inside the
  // tray's own window.
  std::vector<Window> shown_of(int pid) {
    std::vector<Window> out;
    walk(DefaultRootWindow(d_), pid, out);
    return out;
  }

  // A pop-up (the menu): a window of its own on the root that no window
  // manager places. The tray icon sits inside the tray's window instead.
  bool popup(Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d_, w, &a) && a.override_redirect && top_level(w);
  }

  bool top_level(Window w) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d_, w, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    return parent == root;
  }

 private:
  int pid_of(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int pid = 0;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1 && format == 32) {
      pid = static_cast<int>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
  }

  void walk(Window w, int pid, std::vector<Window>& out) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d_, w, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d_, children[i], &a) || a.map_state != IsViewable) continue;
      if (pid_of(children[i]) == pid) out.push_back(children[i]);
      walk(children[i], pid, out);
    }
    if (children) XFree(children);
  }

  Display* d_;
};

// A settings switch as drawn: a 48 × 28 rounded track, amber when on, grey
// when off, with its knob. Found by the track's top rows (a run of 26…40 of
// its colour) over a filled middle row (a run of 15 or more beside the
// knob) and bottom rows like the top ones, so button outlines of the same
// grey do not count; only right of `from_x`. Top to bottom.
struct Switch {
  int x = 0, y = 0;  // the track's centre
  bool on = false;
};

std::vector<Switch> switches(const QImage& img, int from_x) {
  const QRgb amber = qRgb(0xF2, 0xB5, 0x3A);
  const QRgb grey = qRgb(0x2A, 0x2E, 0x35);
  std::vector<Switch> found;
  auto longest_run = [&](int y, int from, int to, QRgb c) {
    int best = 0, run = 0;
    for (int x = std::max(0, from); x < std::min(img.width(), to); ++x) {
      run = (img.pixel(x, y) & 0xffffff) == (c & 0xffffff) ? run + 1 : 0;
      best = std::max(best, run);
    }
    return best;
  };
  for (int y = 0; y + 28 < img.height(); ++y) {
    int x = 0;
    while (x < img.width()) {
      const QRgb c = img.pixel(x, y) & 0xffffff;
      const bool is_amber = c == (amber & 0xffffff);
      if (!is_amber && c != (grey & 0xffffff)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < img.width() && (img.pixel(end, y) & 0xffffff) == c) ++end;
      const int centre = (x + end) / 2;
      // The track's bottom rows mirror its top ones.
      auto bottom = [&] {
        for (int dy = 22; dy <= 27 && y + dy < img.height(); ++dy) {
          if (longest_run(y + dy, centre - 24, centre + 24, c) >= 20) return true;
        }
        return false;
      };
      if (x >= from_x && end - x >= 26 && end - x <= 40 && longest_run(y + 13, centre - 24, centre + 24, c) >= 15 &&
          bottom()) {
        const bool known = std::any_of(found.begin(), found.end(), [&](const Switch& s) {
          return std::abs(s.x - centre) < 10 && std::abs(s.y - (y + 13)) < 28;
        });
        if (!known) found.push_back(Switch{centre, y + 13, is_amber});
      }
      x = end;
    }
  }
  return found;
}

// Pixels of the restart notice's amber text colour.
int notice_pixels(const QImage& img) {
  const QColor want(0xFF, 0xD2, 0x7A);
  int n = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QColor c(img.pixel(x, y));
      if (std::abs(c.red() - want.red()) <= 8 && std::abs(c.green() - want.green()) <= 8 &&
          std::abs(c.blue() - want.blue()) <= 8) {
        ++n;
      }
    }
  }
  return n;
}

void save_shot(const QImage& img, const std::string& name) {
  const fs::path dir = zavc::test::binary_path("ui-screenshots");
  fs::create_directories(dir);
  EXPECT_TRUE(img.save(QString::fromStdString((dir / (name + ".png")).string()))) << name;
}

// settings.txt with the `ip` line taken out: what must stay as it was.
std::string without_ip(std::string text) { return std::regex_replace(text, std::regex("(^|\n)ip=[01]\n"), "$1"); }

class IpAndTrayEndToEnd : public EndToEnd {
 protected:
  // The program runs as processes only: this one needs no windows of its own.
  void start_gui() override {}

  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(x_.name().empty());
    if (tray_at_start_) start_tray();

    // The host trusts the viewer's device, so nobody has to answer.
    ASSERT_NO_FATAL_FAILURE(trust_viewer(home("host"), home("viewer"), true));
    zavc::settings::Settings start;
    start.presence = 1;  // not a default: it must survive the page's write
    ASSERT_TRUE(zavc::settings::save_settings(start, host_data()));
  }

  void TearDown() override {
    if (tray_) tray_->signal(SIGTERM);
    // The host goes before its display.
    host_.reset();
    EndToEnd::TearDown();
  }

  // The tray the icon docks into; on this display only.
  void start_tray() {
    tray_ = std::make_unique<PtyProcess>(
        std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                 "--width", "64", "--heighttype", "pixel", "--height", "32", "--SetDockType", "false",
                                 "--SetPartialStrut", "false"},
        std::map<std::string, std::optional<std::string>>{{"DISPLAY", x_.name()}});
    ASSERT_TRUE(tray_->started());
  }

  fs::path host_data() const { return data_of(dir_.path() / "host"); }
  std::string host_log() const { return read_text(host_data() / "zavlink.log"); }
  // The log from `from` on; a new run starts the file anew.
  std::string host_log_from(std::size_t from) const {
    std::string log = host_log();
    return from <= log.size() ? log.substr(from) : log;
  }
  std::string settings_text() const { return read_text(host_data() / "settings.txt"); }
  // The port this run listens on by address, as its log says; each run
  // starts a log of its own.
  std::optional<std::uint16_t> ip_port() const {
    static const std::regex k_listening(R"(приём по IP включён port=(\d+))");
    const std::string log = host_log();
    std::smatch m;
    if (!std::regex_search(log, m, k_listening)) return std::nullopt;
    return static_cast<std::uint16_t>(std::stoi(m[1].str()));
  }

  // The windowed host, once its window is up and its icon sits in the tray
  // (or, with no tray yet, once it said the icon could not be made).
  std::unique_ptr<PtyProcess> start_host() {
    const std::size_t from = host_log().size();
    auto env = program_env(home("host"), "host", x_.name());
    auto p = std::make_unique<PtyProcess>(
        std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--no-lan"}, env);
    EXPECT_TRUE(zavc::test::wait_until(
        [&] {
          const auto w = zavc::test::find_windows(x_.name(), "^Zavlink$", p->pid());
          if (w.empty()) return false;
          window_ = w.front();
          const std::string log = host_log_from(from);
          const char* icon = tray_ ? "значок в строке меню" : "значок в строке меню не создался";
          return log.find(icon) != std::string::npos && log.find("связь с сервером есть") != std::string::npos;
        },
        90s))
        << p->output() << host_log_from(from);
    return p;
  }

  std::unique_ptr<PtyProcess> viewer() {
    auto env = console::testing::zavlink_env(home("viewer"), "viewer");
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent";
    env["ZAVC_FRAMES"] = "1000000";
    for (auto& [k, v] : server_->client_vars()) env[k] = v;
    auto p = std::make_unique<PtyProcess>(
        std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--console", "--no-lan"}, env);
    EXPECT_TRUE(p->wait_for(k_prompt, 60s)) << p->output();
    return p;
  }

  void click(int x, int y, int button = 1) {
    zavc::test::xdotool(x_.name(), "mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click " +
                                       std::to_string(button));
  }
  void click_in(Window w, int x, int y) {
    Screen s(x_.name());
    if (auto b = s.box(w)) click(b->x + x, b->y + y);
  }

  // The settings page's switches, once at least `count` show.
  std::vector<Switch> page_switches(std::size_t count) {
    std::vector<Switch> got;
    Screen s(x_.name());
    zavc::test::wait_until(
        [&] {
          got = switches(s.shot(window_), k_page_x);
          return got.size() >= count;
        },
        30s);
    return got;
  }

  // Goes to the settings page and flips its switch number `index` (0
  // "Видно в локальной сети", 1 "Принимать подключения по IP", 2 the login
  // item, 3 "Сворачивать в трей при закрытии"); true once it shows the new
  // state and, with `notice`, the restart notice has come.
  bool flip(std::size_t index, bool want_on, bool notice, const std::string& shot_name) {
    Screen s(x_.name());
    auto b = s.box(window_);
    if (!b) return false;
    click_in(window_, 120, b->height - 118);  // "Настройки", above the profile card
    auto before = page_switches(4);
    std::string seen;
    for (const auto& w : before)
      seen += " (" + std::to_string(w.x) + ", " + std::to_string(w.y) + (w.on ? " on)" : ")");
    if (before.size() < 4 || before[index].on == want_on) {
      ADD_FAILURE() << "switches:" << seen;
      return false;
    }
    // The page's first card: "Видно в локальной сети", then the IP switch.
    EXPECT_NEAR(before[1].y - before[0].y, 76, 12) << seen;
    const int notice_before = notice_pixels(s.shot(window_));
    click_in(window_, before[index].x, before[index].y);
    QImage after;
    const bool flipped = zavc::test::wait_until(
        [&] {
          after = s.shot(window_);
          auto now = switches(after, k_page_x);
          return now.size() > index && now[index].on == want_on &&
                 (!notice || notice_pixels(after) > notice_before + 20);
        },
        20s);
    save_shot(after, shot_name);
    return flipped;
  }

  // The tray icon: the host's own window inside the tray's.
  std::optional<Window> icon_window(Screen& s) {
    for (Window w : s.shown_of(host_->pid())) {
      auto b = s.box(w);
      if (b && !s.top_level(w) && b->width >= 8 && b->width <= 64 && b->height >= 8 && b->height <= 64) {
        return w;
      }
    }
    return std::nullopt;
  }
  std::optional<Box> icon() {
    Screen s(x_.name());
    auto w = icon_window(s);
    return w ? s.box(*w) : std::nullopt;
  }
  // The program's mark in the icon's middle: its dark "Z" on the amber
  // square, where a plain square would be amber alone.
  bool icon_has_the_mark() {
    Screen s(x_.name());
    auto w = icon_window(s);
    if (!w) return false;
    const QImage pic = s.shot(*w);
    // A window the tray has not mapped yet reads as no picture: asked again.
    if (pic.isNull()) return false;
    int amber = 0, dark = 0;
    for (int y = pic.height() / 4; y < pic.height() * 3 / 4; ++y) {
      for (int x = pic.width() / 4; x < pic.width() * 3 / 4; ++x) {
        const QColor c = pic.pixelColor(x, y);
        if (c.red() > 200 && c.green() > 140 && c.blue() < 110) ++amber;
        if (c.red() < 90 && c.green() < 90 && c.blue() < 60) ++dark;
      }
    }
    save_shot(pic, "tray_icon");
    return amber > 0 && dark > 0;
  }

  // The host's shown windows, for a failure's message.
  std::string shown_windows() {
    Screen s(x_.name());
    std::string out;
    for (Window w : s.shown_of(host_->pid())) {
      if (auto b = s.box(w)) {
        out += " " + std::to_string(w) + ":" + std::to_string(b->width) + "x" + std::to_string(b->height) + "+" +
               std::to_string(b->x) + "+" + std::to_string(b->y) + (s.popup(w) ? " popup" : "");
      }
    }
    return out;
  }

  // Right-clicks the icon and waits for its menu.
  std::optional<Window> open_menu() {
    std::optional<Box> at;
    if (!zavc::test::wait_until([&] { return (at = icon()).has_value(); }, 30s)) return std::nullopt;
    click(at->x + at->width / 2, at->y + at->height / 2, 3);
    std::optional<Window> menu;
    Screen s(x_.name());
    zavc::test::wait_until(
        [&] {
          for (Window w : s.shown_of(host_->pid())) {
            if (s.popup(w)) menu = w;
          }
          return menu.has_value();
        },
        10s);
    return menu;
  }

  void close_menu() {
    zavc::test::xdotool(x_.name(), "key Escape");
    Screen s(x_.name());
    zavc::test::wait_until(
        [&] {
          auto w = s.shown_of(host_->pid());
          return std::none_of(w.begin(), w.end(), [&](Window x) { return s.popup(x); });
        },
        10s);
  }

  // Moves the menu's highlight `ups` lines up from the bottom with the
  // keyboard and clicks the line that lit up (the rows whose pixels changed).
  bool click_menu_line(Window menu, int ups, const std::string& shot_name) {
    Screen s(x_.name());
    // The pointer off the menu, so only the keys choose the line.
    zavc::test::xdotool(x_.name(), "mousemove --sync 5 995");
    QImage plain;
    zavc::test::wait_until(
        [&] {
          plain = s.shot(menu);
          return !plain.isNull();
        },
        10s);
    for (int i = 0; i < ups; ++i) zavc::test::xdotool(x_.name(), "key Up");
    int top = -1, bottom = -1;
    zavc::test::wait_until(
        [&] {
          const QImage lit = s.shot(menu);
          if (lit.size() != plain.size()) return false;
          top = bottom = -1;
          for (int y = 0; y < plain.height(); ++y) {
            const int mid = plain.width() / 2, end = plain.width() - 8;
            if (lit.pixel(mid, y) != plain.pixel(mid, y) || lit.pixel(end, y) != plain.pixel(end, y)) {
              if (top < 0) top = y;
              bottom = y;
            }
          }
          return top >= 0 && bottom - top >= 8;
        },
        10s);
    if (top < 0) return false;
    save_shot(s.shot(menu), shot_name);
    click_in(menu, plain.width() / 2, (top + bottom) / 2);
    return true;
  }

  // The menu's line count, as its height: the menu is rebuilt every second
  // while sessions come and go.
  int menu_height() {
    auto menu = open_menu();
    if (!menu) return 0;
    Screen s(x_.name());
    auto b = s.box(*menu);
    close_menu();
    return b ? b->height : 0;
  }

  zavc::test::Xvfb x_{1600, 1000};
  std::unique_ptr<PtyProcess> tray_;
  bool tray_at_start_ = true;
  unsigned long window_ = 0;
};

TEST_F(IpAndTrayEndToEnd, DirectIpThroughThePageAndTheTraysDisconnect) {
  // 1. Off at start: nothing listens; the page turns it on for the next start.
  host_ = start_host();
  ASSERT_NE(window_, 0u);
  EXPECT_FALSE(ip_port()) << host_log();
  const std::string before = settings_text();
  ASSERT_TRUE(flip(1, true, true, "settings_ip_on_restart_notice")) << host_log();
  ASSERT_TRUE(zavc::test::wait_until([&] { return settings_text() != before; }, 20s));
  EXPECT_NE(settings_text().find("\nip=1\n"), std::string::npos) << settings_text();
  EXPECT_EQ(without_ip(settings_text()), without_ip(before)) << "only ip changes; --no-lan is this run's";
  EXPECT_FALSE(ip_port()) << "the listener starts with the next run";
  host_->signal(SIGTERM);
  ASSERT_EQ(host_->wait_exit(60s), 0) << host_->output();

  // 2. On: a trusted console viewer comes in by address, no question asked.
  host_ = start_host();
  auto port = ip_port();
  ASSERT_TRUE(port) << host_log();
  const std::string address = "127.0.0.1:" + std::to_string(*port);
  const int idle_menu = menu_height();
  ASSERT_GT(idle_menu, 0) << "no tray menu; windows:" << shown_windows();
  auto first = viewer();
  first->type(address + "\n");
  ASSERT_TRUE(first->wait_for_text("  Соединение установлено.", 60s)) << first->output() << host_log();

  // The window's close leaves the program in the tray, the session on.
  zavc::test::close_by_title_bar(x_.name(), window_);
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return zavc::test::find_windows(x_.name(), "^Zavlink$", host_->pid()).empty(); }, 20s));
  EXPECT_EQ(first->output().find("Сессия прервалась"), std::string::npos) << first->output();

  // The tray lists the session; its "Отключить от этого компьютера" ends it
  // on both sides. Lines from the bottom: "Выйти из Zavlink", "Открыть
  // Zavlink", then the session's own.
  ASSERT_TRUE(zavc::test::wait_until([&] { return menu_height() > idle_menu; }, 30s)) << host_log();
  auto menu = open_menu();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(click_menu_line(*menu, 3, "tray_menu_host_session"));
  EXPECT_TRUE(first->wait_for_text("  Сессия прервалась: хост завершил сессию", 30s)) << first->output();
  EXPECT_TRUE(zavc::test::wait_until(
      [&] { return std::regex_search(host_log(), std::regex(R"(меню значка a=HostClose\(\d+\))")); }, 10s))
      << host_log();

  // SIGTERM with a session running: the viewer hears the host end it, and
  // the run exits 0. The viewer starts anew on its data folder, which one
  // copy holds at a time.
  first->signal(SIGTERM);
  ASSERT_EQ(first->wait_exit(30s), 0) << first->output();
  auto second = viewer();
  second->type(address + "\n");
  ASSERT_TRUE(second->wait_for_text("  Соединение установлено.", 60s)) << second->output() << host_log();
  host_->signal(SIGTERM);
  EXPECT_TRUE(second->wait_for_text("  Сессия прервалась: хост завершил сессию", 30s)) << second->output();
  ASSERT_EQ(host_->wait_exit(60s), 0) << host_->output();

  // 3. The page turns the listener off for the next start and the tray stay
  // off; the window's close then ends the run, its session first.
  host_ = start_host();
  port = ip_port();
  ASSERT_TRUE(port) << host_log();
  ASSERT_TRUE(flip(1, false, true, "settings_ip_off_restart_notice")) << host_log();
  ASSERT_TRUE(flip(3, false, false, "settings_tray_off")) << host_log();
  ASSERT_TRUE(zavc::test::wait_until([&] { return settings_text().find("\ntray=0\n") != std::string::npos; }, 20s))
      << settings_text();
  EXPECT_NE(settings_text().find("\nip=0\n"), std::string::npos) << settings_text();
  EXPECT_EQ(std::regex_replace(without_ip(settings_text()), std::regex("\ntray=0\n"), "\ntray=1\n"),
            without_ip(before));
  EXPECT_TRUE(tcp_port_taken(*port)) << "the listener stays until the next start";
  second->signal(SIGTERM);
  ASSERT_EQ(second->wait_exit(30s), 0) << second->output();
  auto third = viewer();
  third->type("127.0.0.1:" + std::to_string(*port) + "\n");
  ASSERT_TRUE(third->wait_for_text("  Соединение установлено.", 60s)) << third->output() << host_log();
  zavc::test::close_by_title_bar(x_.name(), window_);
  EXPECT_TRUE(third->wait_for_text("  Сессия прервалась: хост завершил сессию", 30s)) << third->output();
  ASSERT_EQ(host_->wait_exit(60s), 0) << host_->output();

  // 4. Off at this start.
  host_ = start_host();
  EXPECT_FALSE(ip_port()) << host_log();
  host_->signal(SIGTERM);
  EXPECT_EQ(host_->wait_exit(60s), 0) << host_->output();
  third->signal(SIGINT);
  third->wait_exit(20s);
}

class LateTrayEndToEnd : public IpAndTrayEndToEnd {
 protected:
  LateTrayEndToEnd() { tray_at_start_ = false; }
};

TEST_F(LateTrayEndToEnd, TheIconComesWithATrayThatStartsLater) {
  host_ = start_host();
  ASSERT_NE(window_, 0u);
  EXPECT_FALSE(icon()) << shown_windows();
  start_tray();
  // The icon docks without a restart, and its menu opens.
  ASSERT_TRUE(zavc::test::wait_until([&] { return icon().has_value(); }, 30s)) << shown_windows() << host_log();
  EXPECT_TRUE(zavc::test::wait_until([&] { return icon_has_the_mark(); }, 10s)) << "the icon is not the program's";
  // The tray may still be settling when the icon first shows: the menu
  // opens once the click reaches it.
  EXPECT_TRUE(zavc::test::wait_until([&] { return menu_height() > 0; }, 30s)) << shown_windows();
  host_->signal(SIGTERM);
  EXPECT_EQ(host_->wait_exit(60s), 0) << host_->output();
}

}  // namespace
}  // namespace zavc::gui::e2e
