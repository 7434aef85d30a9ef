// The session window end to end on two X displays, as two people would use
// it: a console host with auto-allow shows one display (a window in a known
// colour that records the input reaching it), the windowed program on the
// other display connects by address from its main window, shows the host's
// screen and drives it with the mouse, the wheel and the keyboard; closing
// the window ends the session at the host. Screenshots go to ui-screenshots/.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "app/tests/e2e_fixture.hpp"
#include "console/tests/pty_process.hpp"
#include "ui/session_window/tests/x_displays.hpp"
#include "zavc/platform/clipboard.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui::e2e {
namespace {

namespace xd = ui::session_window::testing;
using console::testing::PtyProcess;
using xd::XInput;

constexpr unsigned k_desk = 0xC02890;        // the host's screen: one colour, found again in the picture
constexpr unsigned k_right_desk = 0x2890C0;  // a second monitor of the host's, where there is one
constexpr unsigned k_accent = 0xF2B53A;      // a primary button's face
// The connect field of the main window at its first size, from its top left.
constexpr int k_field_x = 860;
constexpr int k_field_y = 264;
// The purpose tile "Файлы" below it.
constexpr int k_files_purpose_x = 1100;
constexpr int k_files_purpose_y = 380;
const std::regex k_prompt(R"(\] ID, адрес или код \(Enter — ждать, «помощь» — команды\): )");

// The clipboard of one X display, as a program of its user.
std::unique_ptr<platform::Clipboard> clipboard_of(const std::string& display) {
  const char* before = std::getenv("DISPLAY");
  const std::string saved = before ? before : "";
  ::setenv("DISPLAY", display.c_str(), 1);
  auto clip = platform::open_clipboard();
  ::setenv("DISPLAY", saved.c_str(), 1);
  return clip ? std::move(*clip) : nullptr;
}

std::string clipboard_text(platform::Clipboard& clip) {
  auto text = clip.read_text();
  return text && *text ? (*text)->text : std::string();
}

class SessionWindowTwoDisplays : public EndToEnd {
 protected:
  explicit SessionWindowTwoDisplays(int host_width = 640, int host_height = 480) : host_x_(host_width, host_height) {}

  // The program runs as processes; a case that looks at pictures here makes
  // the application object itself.
  void start_gui() override {}

  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(host_x_.name().empty());
    ASSERT_FALSE(viewer_x_.name().empty());
    ASSERT_FALSE(xd::grab_screen(viewer_x_.name()).isNull()) << "the viewer's display " << viewer_x_.name();
  }

  std::map<std::string, std::optional<std::string>> env(const std::string& name, const std::string& display) {
    auto all = console::testing::zavlink_env(dir_.path() / name, name);
    all["DISPLAY"] = display;
    for (auto& [k, v] : server_->client_vars()) all[k] = v;
    return all;
  }

  // The viewer's display as it looks now, saved for review.
  QImage shot(const QString& name) {
    QImage screen = xd::grab_screen(viewer_x_.name());
    if (!screen.isNull()) ui::test::save_shot(name, screen);
    return screen;
  }

  // The console host with auto-allow on the host's display, at its prompt.
  std::unique_ptr<PtyProcess> start_host(const std::map<std::string, std::string>& extra = {}) {
    auto host_env = env("host", host_x_.name());
    host_env["ZAVC_AUTO_ALLOW"] = "1";
    for (const auto& [k, v] : extra) host_env[k] = v;
    auto host = std::make_unique<PtyProcess>(
        std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--console", "--ip", "--no-lan"},
        host_env);
    EXPECT_TRUE(host->wait_for(k_prompt, 60s)) << host->output();
    return host;
  }

  // The windowed program on the viewer's display; its main window, once
  // the network is up (a connection cannot start before).
  std::unique_ptr<PtyProcess> start_viewer(std::optional<xd::XWindow>& main,
                                           const std::map<std::string, std::string>& extra = {}) {
    auto viewer_env = env("viewer", viewer_x_.name());
    for (const auto& [k, v] : extra) viewer_env[k] = v;
    viewer_env["QT_QPA_PLATFORM"] = "xcb";
    viewer_env["QT_QUICK_BACKEND"] = "software";
    viewer_env["ZAVC_LOG"] = "info";
    auto viewer = std::make_unique<PtyProcess>(
        std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--no-lan"}, viewer_env);
    EXPECT_TRUE(viewer->started());
    EXPECT_TRUE(zavc::test::wait_until(
        [&] { return (main = xd::find_window(viewer_x_.name(), "^Zavlink$")).has_value(); }, 60s))
        << viewer->output();
    EXPECT_TRUE(zavc::test::wait_until(
        [&] { return read_text(viewer_log()).find("связь с сервером есть") != std::string::npos; }, 60s))
        << read_text(viewer_log());
    return viewer;
  }

  fs::path viewer_log() const { return dir_.path() / "viewer/.local/share/Zavlink/zavlink.log"; }

  void click(QPoint at) {
    xd::xdotool(viewer_x_.name(), "mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
  }

  // The host's address (the port its status line says) typed into the
  // main window's connect field, Enter; the session window once it opens.
  std::optional<xd::XWindow> connect_to_host(const xd::XWindow& main, PtyProcess& host) {
    const auto port = host.wait_for(std::regex(R"(Приём по IP: порт (\d+)\.)"), 10s);
    EXPECT_TRUE(port) << host.output();
    if (!port) return std::nullopt;
    click(main.rect.topLeft() + QPoint(k_field_x, k_field_y));
    std::this_thread::sleep_for(300ms);
    xd::xdotool(viewer_x_.name(), "type --delay 30 '127.0.0.1:" + port->first + "'");
    xd::xdotool(viewer_x_.name(), "key Return");
    std::optional<xd::XWindow> session;
    EXPECT_TRUE(zavc::test::wait_until(
        [&] { return (session = xd::find_window(viewer_x_.name(), "^Zavlink — ")).has_value(); }, 60s))
        << read_text(viewer_log());
    return session;
  }

  // A path typed into the file dialog of that title (shot first, when
  // named), Enter.
  bool choose_in_dialog(const std::string& title, const fs::path& path, const QString& shot_name = {}) {
    std::optional<xd::XWindow> dialog;
    if (!zavc::test::wait_until(
            [&] { return (dialog = xd::find_window(viewer_x_.name(), "^" + title + "$")).has_value(); }, 30s)) {
      return false;
    }
    if (!shot_name.isEmpty()) shot(shot_name);
    xd::xdotool(viewer_x_.name(), "windowfocus --sync " + std::to_string(dialog->id));
    std::this_thread::sleep_for(300ms);
    xd::xdotool(viewer_x_.name(), "type --delay 20 '" + path.string() + "'");
    xd::xdotool(viewer_x_.name(), "key Return");
    return true;
  }

  // The session window's close button: the session ends at the host (then
  // `ended`, while the host runs), the window goes (then the shot); the
  // programs end.
  void finish(const xd::XWindow& session, PtyProcess& viewer, PtyProcess& host, const QString& closed_shot,
              const std::function<void()>& ended = {}) {
    const std::size_t host_from = host.size();
    ASSERT_TRUE(xd::request_close(viewer_x_.name(), session.id));
    EXPECT_TRUE(host.wait_for_text("Сессия завершена", 10s, host_from)) << host.output().substr(host_from);
    if (ended) ended();
    EXPECT_TRUE(
        zavc::test::wait_until([&] { return !xd::find_window(viewer_x_.name(), "^Zavlink — ").has_value(); }, 10s));
    EXPECT_TRUE(zavc::test::wait_until(
        [&] { return read_text(viewer_log()).find("окно сеанса закрыто") != std::string::npos; }, 10s));
    shot(closed_shot);
    // The windowed program has no handler of its own for SIGTERM yet.
    viewer.signal(SIGTERM);
    viewer.wait_exit(20s);
    host.end_input();
    EXPECT_TRUE(host.wait_interrupt_handled(10s)) << host.output();
    host.signal(SIGINT);
    EXPECT_EQ(host.wait_exit(15s), 0) << host.output();
  }

  std::vector<XInput> presses_since(std::size_t from) {
    auto all = desk_.events();
    return std::vector<XInput>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }

  xd::Xvfb host_x_;
  xd::Xvfb viewer_x_{1600, 1000};
  xd::InputRecorder desk_{host_x_.name(), k_desk};
};

TEST_F(SessionWindowTwoDisplays, ThePictureAndTheInputReachTheHostAndClosingEndsTheSession) {
  ui::test::ensure_gui();  // for the screenshots' writer
  ASSERT_TRUE(desk_.ok());
  auto host = start_host({{"ZAVC_LOG", "info"}});  // the offer's line is an info line
  std::optional<xd::XWindow> main;
  auto viewer = start_viewer(main);
  ASSERT_TRUE(main);
  const fs::path viewer_log = this->viewer_log();
  shot(QStringLiteral("session_e2e_1_main_window"));

  // The session window opens and shows the host's colour within 10 s of the picture path coming up.
  auto session = connect_to_host(*main, *host);
  ASSERT_TRUE(session) << viewer->output() << host->output();
  xd::ColourArea picture;
  const bool seen = zavc::test::wait_until(
      [&] {
        picture = xd::find_colour(xd::grab_screen(viewer_x_.name()), k_desk, 12, session->rect);
        return picture.count > 100'000;
      },
      10s);
  shot(QStringLiteral("session_e2e_2_picture"));
  ASSERT_TRUE(seen) << picture.count << "\n" << read_text(viewer_log);
  // The picture keeps the host's 4:3.
  EXPECT_NEAR(double(picture.box.width()) / picture.box.height(), 640.0 / 480.0, 0.02);

  // A click mid-picture: the button arrives near the middle of the host's screen.
  const QPoint mid = picture.box.center();
  std::size_t from = desk_.events().size();
  xd::xdotool(viewer_x_.name(), "mousemove " + std::to_string(mid.x()) + " " + std::to_string(mid.y()));
  std::this_thread::sleep_for(300ms);
  xd::xdotool(viewer_x_.name(), "click 1");
  auto pressed = [&](unsigned button) {
    for (const auto& e : presses_since(from)) {
      if (e.kind == XInput::Pressed && e.button == button) return std::optional<XInput>(e);
    }
    return std::optional<XInput>();
  };
  std::optional<XInput> pressed_at;
  ASSERT_TRUE(zavc::test::wait_until([&] { return (pressed_at = pressed(1)).has_value(); }, 10s))
      << read_text(viewer_log) << host->output();
  EXPECT_NEAR(pressed_at->x, desk_.width() / 2, 4);
  EXPECT_NEAR(pressed_at->y, desk_.height() / 2, 4);

  // Right button, then the wheel both ways: the same buttons at the host.
  const std::pair<const char*, unsigned> buttons[] = {{"click 3", 3}, {"click 4", 4}, {"click 5", 5}};
  for (const auto& [typed, button] : buttons) {
    SCOPED_TRACE(typed);
    from = desk_.events().size();
    xd::xdotool(viewer_x_.name(), typed);
    EXPECT_TRUE(zavc::test::wait_until([&] { return pressed(button).has_value(); }, 10s));
  }

  // Ctrl+C with the session window focused: Control_L, then c.
  xd::xdotool(viewer_x_.name(), "windowfocus --sync " + std::to_string(session->id));
  std::this_thread::sleep_for(300ms);
  from = desk_.events().size();
  xd::xdotool(viewer_x_.name(), "key ctrl+c");
  std::vector<std::string> keys;
  EXPECT_TRUE(zavc::test::wait_until(
      [&] {
        keys.clear();
        for (const auto& e : presses_since(from)) {
          if (e.kind == XInput::KeyDown) keys.push_back(e.keysym);
        }
        return keys.size() >= 2;
      },
      10s));
  EXPECT_EQ(keys, (std::vector<std::string>{"Control_L", "c"}));
  shot(QStringLiteral("session_e2e_3_after_input"));

  // A file through the toolbar's send-files button and the file dialog: the
  // host takes the offer and keeps the same bytes. The toolbar is centred on
  // the window, the button 45 px left of its middle, 31 px below the top.
  std::string content(300 * 1024, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  const fs::path sent_file = dir_.path() / "report.bin";
  std::ofstream(sent_file, std::ios::binary) << content;
  click(QPoint(session->rect.center().x() - 45, session->rect.top() + 31));
  ASSERT_TRUE(choose_in_dialog("Отправить файлы", sent_file, QStringLiteral("session_e2e_3a_file_dialog")))
      << read_text(viewer_log);
  const fs::path arrived = dir_.path() / "host" / "Downloads" / "Zavlink" / "report.bin";
  EXPECT_TRUE(zavc::test::wait_until([&] { return read_text(arrived) == content; }, 60s))
      << read_text(viewer_log) << host->output();
  EXPECT_TRUE(zavc::test::wait_until(
      [&] {
        const std::string log = read_text(viewer_log);
        return log.find("предлагаю файлы") != std::string::npos && log.find("хост принял файлы") != std::string::npos;
      },
      10s))
      << read_text(viewer_log);
  shot(QStringLiteral("session_e2e_3b_file_sent"));

  // A folder of two files through the send-folder button, 1 px right of the middle.
  const fs::path folder = dir_.path() / "pack";
  fs::create_directories(folder / "inner");
  std::ofstream(folder / "one.txt") << "первый";
  std::ofstream(folder / "inner" / "two.txt") << "второй";
  click(QPoint(session->rect.center().x() + 1, session->rect.top() + 31));
  ASSERT_TRUE(choose_in_dialog("Отправить папки", folder)) << read_text(viewer_log);
  const fs::path got = dir_.path() / "host" / "Downloads" / "Zavlink" / "pack";
  EXPECT_TRUE(zavc::test::wait_until(
      [&] { return read_text(got / "one.txt") == "первый" && read_text(got / "inner" / "two.txt") == "второй"; }, 60s))
      << read_text(viewer_log) << host->output();
  shot(QStringLiteral("session_e2e_3c_folder_sent"));

  // A file dragged from a file manager and dropped mid-picture: the host
  // hears of it with the point under the drop, near its screen's middle,
  // and keeps the file.
  const fs::path dropped = dir_.path() / "dropped.txt";
  std::ofstream(dropped) << "брошен";
  const fs::path host_log = dir_.path() / "host/.local/share/Zavlink/zavlink.log";
  ASSERT_TRUE(xd::drop_files(viewer_x_.name(), session->id, mid - session->rect.topLeft(), {dropped.string()}))
      << read_text(viewer_log);
  const fs::path dropped_at_host = dir_.path() / "host" / "Downloads" / "Zavlink" / "dropped.txt";
  EXPECT_TRUE(zavc::test::wait_until([&] { return read_text(dropped_at_host) == "брошен"; }, 60s))
      << read_text(viewer_log) << host->output();
  std::smatch point;
  const std::regex offered(R"(предложены файлы.*count\S*=1.*point\S*=(\d+),(\d+))");
  std::string told;
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        told = read_text(host_log) + host->output();
        return std::regex_search(told, point, offered);
      },
      20s))
      << told;
  EXPECT_NEAR(std::stoi(point[1].str()), desk_.width() / 2, 8);
  EXPECT_NEAR(std::stoi(point[2].str()), desk_.height() / 2, 8);

  // The shared clipboard: text copied on either display arrives on the
  // other; with the toolbar's clipboard switch off, nothing comes over.
  auto host_clip = clipboard_of(host_x_.name());
  auto viewer_clip = clipboard_of(viewer_x_.name());
  ASSERT_TRUE(host_clip && viewer_clip);
  ASSERT_TRUE(viewer_clip->write_text("скопировано у зрителя"));
  EXPECT_TRUE(zavc::test::wait_until([&] { return clipboard_text(*host_clip) == "скопировано у зрителя"; }, 20s))
      << read_text(viewer_log) << host->output();
  ASSERT_TRUE(host_clip->write_text("скопировано у хоста"));
  EXPECT_TRUE(zavc::test::wait_until([&] { return clipboard_text(*viewer_clip) == "скопировано у хоста"; }, 20s));
  // The switch sits 91 px left of the toolbar's middle.
  click(QPoint(session->rect.center().x() - 91, session->rect.top() + 31));
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return read_text(viewer_log).find("общий буфер обмена выключен") != std::string::npos; }, 10s))
      << read_text(viewer_log);
  ASSERT_TRUE(host_clip->write_text("не для зрителя"));
  // Several of the threads' 700-ms looks: the text must not have come over.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(clipboard_text(*viewer_clip), "скопировано у хоста");
  shot(QStringLiteral("session_e2e_3d_clipboard_off"));

  // The window's close button: the session ends at the host, the window goes.
  finish(*session, *viewer, *host, QStringLiteral("session_e2e_4_closed"));
}

// A files-only session: the file the host sends lands in the viewer's
// downloads folder, and the card's "Выбрать файлы" sends one to the host.
TEST_F(SessionWindowTwoDisplays, AFilesOnlySessionTakesTheHostsFileAndSendsFromItsCard) {
  ui::test::ensure_gui();
  const fs::path from_host = dir_.path() / "from_host.txt";
  std::ofstream(from_host) << "от хоста";
  auto host = start_host({{"ZAVC_TEST_HOST_SEND", from_host.string()}});
  std::optional<xd::XWindow> main;
  auto viewer = start_viewer(main);
  ASSERT_TRUE(main);
  // The fourth purpose tile, "Файлы", under the connect field.
  click(main->rect.topLeft() + QPoint(k_files_purpose_x, k_files_purpose_y));
  std::this_thread::sleep_for(300ms);
  shot(QStringLiteral("session_e2e_files_1_purpose"));
  auto session = connect_to_host(*main, *host);
  ASSERT_TRUE(session) << viewer->output() << host->output();

  const fs::path received = dir_.path() / "viewer" / "Downloads" / "Zavlink" / "from_host.txt";
  EXPECT_TRUE(zavc::test::wait_until([&] { return read_text(received) == "от хоста"; }, 60s))
      << read_text(viewer_log()) << host->output();

  // The card's amber button, below the toolbar and left of the side panel.
  xd::ColourArea button;
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        const QRect below(session->rect.left(), session->rect.top() + 80, session->rect.width() - 300,
                          session->rect.height() - 120);
        button = xd::find_colour(xd::grab_screen(viewer_x_.name()), k_accent, 3, below);
        return button.count > 2000;
      },
      30s));
  shot(QStringLiteral("session_e2e_files_2_card"));
  const fs::path notes = dir_.path() / "notes.txt";
  std::ofstream(notes) << "из карточки";
  // Raised, the pointer resting on the button first, as a person's hand would.
  xd::xdotool(viewer_x_.name(), "windowraise " + std::to_string(session->id));
  // The heading's folder icon shares the colour: the button is the box's lowest 44 px.
  const QPoint at(button.box.center().x(), button.box.bottom() - 22);
  xd::xdotool(viewer_x_.name(), "mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()));
  std::this_thread::sleep_for(300ms);
  xd::xdotool(viewer_x_.name(), "click 1");
  ASSERT_TRUE(choose_in_dialog("Отправить файлы", notes))
      << "button at " << at.x() << "," << at.y() << " in " << session->rect.x() << "," << session->rect.y() << " "
      << session->rect.width() << "x" << session->rect.height() << "\n"
      << read_text(viewer_log());
  const fs::path arrived = dir_.path() / "host" / "Downloads" / "Zavlink" / "notes.txt";
  EXPECT_TRUE(zavc::test::wait_until([&] { return read_text(arrived) == "из карточки"; }, 60s))
      << read_text(viewer_log()) << host->output();
  shot(QStringLiteral("session_e2e_files_3_sent"));
  finish(*session, *viewer, *host, QStringLiteral("session_e2e_files_4_closed"));
}

// The host's display as two RandR monitors side by side, each in a colour
// of its own.
class SessionWindowTwoMonitors : public SessionWindowTwoDisplays {
 protected:
  SessionWindowTwoMonitors() : SessionWindowTwoDisplays(1280) {}
};

// The monitors button, the second line of its menu: the second monitor's
// colour fills the picture in place of the first's.
TEST_F(SessionWindowTwoMonitors, TheMonitorMenuShowsTheSecondMonitor) {
  ui::test::ensure_gui();
  ASSERT_TRUE(desk_.ok());
  ASSERT_TRUE(xd::set_monitor(host_x_.name(), "Left", QRect(0, 0, 640, 480), true));
  ASSERT_TRUE(xd::set_monitor(host_x_.name(), "Right", QRect(640, 0, 640, 480), false));
  xd::InputRecorder right(host_x_.name(), k_right_desk, QRect(640, 0, 640, 480));
  ASSERT_TRUE(right.ok());
  auto host = start_host();
  std::optional<xd::XWindow> main;
  auto viewer = start_viewer(main);
  ASSERT_TRUE(main);
  auto session = connect_to_host(*main, *host);
  ASSERT_TRUE(session) << viewer->output() << host->output();

  // Which colour fills the picture now.
  auto filled_with = [&](unsigned rgb) {
    return zavc::test::wait_until(
        [&] { return xd::find_colour(xd::grab_screen(viewer_x_.name()), rgb, 12, session->rect).count > 100'000; },
        20s);
  };
  ASSERT_TRUE(filled_with(k_desk)) << read_text(viewer_log());
  shot(QStringLiteral("session_e2e_monitors_1_first"));

  // The monitors button sits 194 px left of the toolbar's middle; its menu
  // opens under it, the second line's middle 160 px below the window's top.
  const int button_x = session->rect.center().x() - 194;
  click(QPoint(button_x, session->rect.top() + 31));
  std::this_thread::sleep_for(500ms);
  shot(QStringLiteral("session_e2e_monitors_2_menu"));
  click(QPoint(button_x, session->rect.top() + 160));
  EXPECT_TRUE(filled_with(k_right_desk)) << read_text(viewer_log()) << host->output();
  EXPECT_LT(xd::find_colour(xd::grab_screen(viewer_x_.name()), k_desk, 12, session->rect).count, 1000);
  shot(QStringLiteral("session_e2e_monitors_3_second"));
  finish(*session, *viewer, *host, QStringLiteral("session_e2e_monitors_4_closed"));
}

// One 1920×1080 screen split into two monitors by xrandr --setmonitor, as
// a person with two monitors has it: the first monitor's picture, fitted to
// the window, comes at widths off libswscale's 16-pixel blocks (584, 776),
// which once made the viewer write past its picture and abort. The viewer
// shows the first monitor and its menu lists both; the host frames the
// monitor shown, after a switch too, and nothing once the session ended;
// neither process finds a sanitizer report.
// Each layout is a case of its own, so that each has its own time limit.
class SessionWindowSplitScreen : public SessionWindowTwoDisplays {
 protected:
  SessionWindowSplitScreen() : SessionWindowTwoDisplays(1920, 1080) {}
  void shows_the_first_monitor_and_lists_both(int left);
};

TEST_F(SessionWindowSplitScreen, HalvesTheViewerShowsTheFirstMonitorAndItsMenuListsBoth) {
  shows_the_first_monitor_and_lists_both(960);
}

TEST_F(SessionWindowSplitScreen, TwoThirdsTheViewerShowsTheFirstMonitorAndItsMenuListsBoth) {
  shows_the_first_monitor_and_lists_both(1280);
}

void SessionWindowSplitScreen::shows_the_first_monitor_and_lists_both(int left) {
  ui::test::ensure_gui();
  ASSERT_TRUE(desk_.ok());
  const int right_width = 1920 - left;
  const QRect right_area(left, 0, right_width, 1080);
  ASSERT_TRUE(xd::set_monitor(host_x_.name(), "Left", QRect(0, 0, left, 1080), true));
  ASSERT_TRUE(xd::set_monitor(host_x_.name(), "Right", right_area, false));
  xd::InputRecorder right(host_x_.name(), k_right_desk, right_area);
  ASSERT_TRUE(right.ok());
  auto host = start_host({{"ZAVC_LOG", "info"}});  // the encoder's sizes are info lines
  // libdbus keeps a buffer of Qt's session-bus connection at exit: the one
  // leak that is not this program's.
  const fs::path leaks = dir_.path() / "lsan.txt";
  std::ofstream(leaks) << "leak:libdbus-1.so\n";
  std::optional<xd::XWindow> main;
  auto viewer = start_viewer(main, {{"LSAN_OPTIONS", "suppressions=" + leaks.string()}});
  ASSERT_TRUE(main);
  auto session = connect_to_host(*main, *host);
  ASSERT_TRUE(session) << viewer->output() << host->output();

  // The colour that fills the picture, and the picture's box.
  auto filled_with = [&](unsigned rgb, xd::ColourArea& area) {
    return zavc::test::wait_until(
        [&] {
          area = xd::find_colour(xd::grab_screen(viewer_x_.name()), rgb, 12, session->rect);
          return area.count > 100'000;
        },
        20s);
  };
  xd::ColourArea first;
  ASSERT_TRUE(filled_with(k_desk, first)) << read_text(viewer_log()) << host->output();
  EXPECT_NEAR(double(first.box.width()) / first.box.height(), left / 1080.0, 0.03);
  // The pictures the host fitted to the window: one off the 16-pixel grid
  // is the case that wrote past the picture.
  const std::regex encoder_size(R"(кодер H\.264.*size\S*=(\d+)×(\d+))");
  std::vector<std::string> sizes;
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        sizes.clear();
        const std::string out = host->output();
        bool off_grid = false;
        for (std::sregex_iterator it(out.begin(), out.end(), encoder_size), end; it != end; ++it) {
          sizes.push_back((*it)[1].str() + "×" + (*it)[2].str());
          off_grid = off_grid || std::stoi((*it)[1].str()) % 16 != 0;
        }
        return off_grid;
      },
      20s))
      << "no picture off the 16-pixel grid; the encoder's sizes: " << ::testing::PrintToString(sizes) << "\n"
      << host->output();
  ASSERT_TRUE(viewer->running()) << viewer->output();
  shot(QString::fromStdString("session_e2e_split_" + std::to_string(left) + "_1_first"));
  // The host frames the monitor it shows, and only it: four edge windows
  // whose bounds are the monitor's.
  auto frame_windows = [&] {
    const std::string ids = zavc::test::xdotool(host_x_.name(), "search --name '^Zavlink frame$'");
    return std::count(ids.begin(), ids.end(), '\n');
  };
  auto framed = [&] { return e2e::frame_bounds(zavc::test::xdotool(host_x_.name(), e2e::k_frame_geometry)); };
  const QRect left_area(0, 0, left, 1080);
  EXPECT_TRUE(zavc::test::wait_until([&] { return framed() == left_area; }, 10s)) << frame_windows();

  // The menu's two lines: the second monitor, then the first again.
  const int button_x = session->rect.center().x() - 194;
  click(QPoint(button_x, session->rect.top() + 31));
  std::this_thread::sleep_for(500ms);
  shot(QString::fromStdString("session_e2e_split_" + std::to_string(left) + "_2_menu"));
  click(QPoint(button_x, session->rect.top() + 160));
  xd::ColourArea second;
  EXPECT_TRUE(filled_with(k_right_desk, second)) << read_text(viewer_log()) << host->output();
  EXPECT_NEAR(double(second.box.width()) / second.box.height(), right_width / 1080.0, 0.03);
  EXPECT_TRUE(zavc::test::wait_until([&] { return framed() == right_area; }, 10s)) << frame_windows();
  click(QPoint(button_x, session->rect.top() + 31));
  std::this_thread::sleep_for(500ms);
  shot(QString::fromStdString("session_e2e_split_" + std::to_string(left) + "_3_menu_again"));
  click(QPoint(button_x, session->rect.top() + 118));
  EXPECT_TRUE(filled_with(k_desk, first)) << read_text(viewer_log()) << host->output();
  EXPECT_TRUE(zavc::test::wait_until([&] { return framed() == left_area; }, 10s)) << frame_windows();
  // Each switch was a key frame at a new size: the viewer lived through them.
  ASSERT_TRUE(viewer->running()) << viewer->output();
  // The session's end takes its frame along, the host still running.
  finish(*session, *viewer, *host, QString::fromStdString("session_e2e_split_" + std::to_string(left) + "_4_closed"),
         [&] { EXPECT_TRUE(zavc::test::wait_until([&] { return frame_windows() == 0; }, 10s)) << frame_windows(); });
  for (const std::string& out : {viewer->output(), host->output()}) {
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error:"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace zavc::gui::e2e
