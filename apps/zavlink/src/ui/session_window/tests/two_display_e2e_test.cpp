// The session window end to end on two X displays, as two people would use
// it: a console host with auto-allow shows one display (a window in a known
// colour that records the input reaching it), the windowed program on the
// other display connects by address from its main window, shows the host's
// screen and drives it with the mouse, the wheel and the keyboard; closing
// the window ends the session at the host. Screenshots go to ui-screenshots/.
#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "console/tests/pty_process.hpp"
#include "ui/session_window/tests/x_displays.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/platform/clipboard.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::session_window {
namespace {

namespace fs = std::filesystem;
using console::testing::PortLock;
using console::testing::PtyProcess;
using namespace std::chrono_literals;
using testing::XInput;

constexpr unsigned k_desk = 0xC02890;  // the host's screen: one colour, found again in the picture
// The connect field of the main window at its first size, from its top left.
constexpr int k_field_x = 860;
constexpr int k_field_y = 264;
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

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SessionWindowTwoDisplays : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test's X environment (scripts/test-env.sh)";
    ASSERT_TRUE(server_.wait_ready()) << server_.text();
    ASSERT_FALSE(host_x_.name().empty());
    ASSERT_FALSE(viewer_x_.name().empty());
    ASSERT_FALSE(testing::grab_screen(viewer_x_.name()).isNull()) << "the viewer's display " << viewer_x_.name();
  }

  std::map<std::string, std::optional<std::string>> env(const std::string& name, const std::string& display) {
    auto all = console::testing::zavlink_env(dir_.path() / name, name);
    all["DISPLAY"] = display;
    for (auto& [k, v] : server_.client_vars()) all[k] = v;
    return all;
  }

  // The viewer's display as it looks now, saved for review.
  QImage shot(const QString& name) {
    QImage screen = testing::grab_screen(viewer_x_.name());
    if (!screen.isNull()) ui::test::save_shot(name, screen);
    return screen;
  }

  std::vector<XInput> presses_since(std::size_t from) {
    auto all = desk_.events();
    return std::vector<XInput>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }

  zavc::test::TempDir dir_;
  zavc::test::ServerProcess server_{{"--key", (dir_.path() / "server.key").string()}, /*quiet=*/true};
  testing::Xvfb host_x_{640, 480};
  testing::Xvfb viewer_x_{1600, 1000};
  testing::InputRecorder desk_{host_x_.name(), k_desk};
};

TEST_F(SessionWindowTwoDisplays, ThePictureAndTheInputReachTheHostAndClosingEndsTheSession) {
  ui::test::ensure_gui();  // for the screenshots' writer
  PortLock lock;
  ASSERT_TRUE(desk_.ok());
  auto host_env = env("host", host_x_.name());
  host_env["ZAVC_AUTO_ALLOW"] = "1";
  PtyProcess host({zavc::test::binary_path(ZAVLINK_BINARY).string(), "--console", "--ip", "--no-lan"}, host_env);
  ASSERT_TRUE(host.wait_for(k_prompt, 60s)) << host.output();

  auto viewer_env = env("viewer", viewer_x_.name());
  viewer_env["QT_QPA_PLATFORM"] = "xcb";
  viewer_env["QT_QUICK_BACKEND"] = "software";
  viewer_env["ZAVC_LOG"] = "info";
  PtyProcess viewer({zavc::test::binary_path(ZAVLINK_BINARY).string(), "--no-lan"}, viewer_env);
  ASSERT_TRUE(viewer.started());
  const fs::path viewer_log = dir_.path() / "viewer/.local/share/Zavlink/zavlink.log";
  std::optional<testing::XWindow> main;
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return (main = testing::find_window(viewer_x_.name(), "^Zavlink$")).has_value(); }, 60s))
      << viewer.output();
  // The network comes up before a connection can start.
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return read_file(viewer_log).find("связь с сервером есть") != std::string::npos; }, 60s))
      << read_file(viewer_log);
  shot(QStringLiteral("session_e2e_1_main_window"));

  // The address typed into the connect field, Enter.
  const QPoint field = main->rect.topLeft() + QPoint(k_field_x, k_field_y);
  testing::xdotool(viewer_x_.name(),
                   "mousemove " + std::to_string(field.x()) + " " + std::to_string(field.y()) + " click 1");
  std::this_thread::sleep_for(300ms);
  testing::xdotool(viewer_x_.name(), "type --delay 30 '127.0.0.1:7844'");
  testing::xdotool(viewer_x_.name(), "key Return");

  // The session window opens and shows the host's colour within 10 s of the picture path coming up.
  std::optional<testing::XWindow> session;
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return (session = testing::find_window(viewer_x_.name(), "^Zavlink — ")).has_value(); }, 60s))
      << viewer.output() << read_file(viewer_log) << host.output();
  testing::ColourArea picture;
  const bool seen = zavc::test::wait_until(
      [&] {
        picture = testing::find_colour(testing::grab_screen(viewer_x_.name()), k_desk, 12, session->rect);
        return picture.count > 100'000;
      },
      10s);
  shot(QStringLiteral("session_e2e_2_picture"));
  ASSERT_TRUE(seen) << picture.count << "\n" << read_file(viewer_log);
  // The picture keeps the host's 4:3.
  EXPECT_NEAR(double(picture.box.width()) / picture.box.height(), 640.0 / 480.0, 0.02);

  // A click mid-picture: the button arrives near the middle of the host's screen.
  const QPoint mid = picture.box.center();
  std::size_t from = desk_.events().size();
  testing::xdotool(viewer_x_.name(), "mousemove " + std::to_string(mid.x()) + " " + std::to_string(mid.y()));
  std::this_thread::sleep_for(300ms);
  testing::xdotool(viewer_x_.name(), "click 1");
  auto pressed = [&](unsigned button) {
    for (const auto& e : presses_since(from)) {
      if (e.kind == XInput::Pressed && e.button == button) return std::optional<XInput>(e);
    }
    return std::optional<XInput>();
  };
  std::optional<XInput> click;
  ASSERT_TRUE(zavc::test::wait_until([&] { return (click = pressed(1)).has_value(); }, 10s))
      << read_file(viewer_log) << host.output();
  EXPECT_NEAR(click->x, desk_.width() / 2, 4);
  EXPECT_NEAR(click->y, desk_.height() / 2, 4);

  // Right button, then the wheel both ways: the same buttons at the host.
  const std::pair<const char*, unsigned> buttons[] = {{"click 3", 3}, {"click 4", 4}, {"click 5", 5}};
  for (const auto& [typed, button] : buttons) {
    SCOPED_TRACE(typed);
    from = desk_.events().size();
    testing::xdotool(viewer_x_.name(), typed);
    EXPECT_TRUE(zavc::test::wait_until([&] { return pressed(button).has_value(); }, 10s));
  }

  // Ctrl+C with the session window focused: Control_L, then c.
  testing::xdotool(viewer_x_.name(), "windowfocus --sync " + std::to_string(session->id));
  std::this_thread::sleep_for(300ms);
  from = desk_.events().size();
  testing::xdotool(viewer_x_.name(), "key ctrl+c");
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
  const QPoint send_files(session->rect.center().x() - 45, session->rect.top() + 31);
  testing::xdotool(viewer_x_.name(),
                   "mousemove " + std::to_string(send_files.x()) + " " + std::to_string(send_files.y()) + " click 1");
  std::optional<testing::XWindow> dialog;
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return (dialog = testing::find_window(viewer_x_.name(), "^Отправить файлы$")).has_value(); }, 30s))
      << read_file(viewer_log);
  shot(QStringLiteral("session_e2e_3a_file_dialog"));
  testing::xdotool(viewer_x_.name(), "windowfocus --sync " + std::to_string(dialog->id));
  std::this_thread::sleep_for(300ms);
  testing::xdotool(viewer_x_.name(), "type --delay 20 '" + sent_file.string() + "'");
  testing::xdotool(viewer_x_.name(), "key Return");
  const fs::path arrived = dir_.path() / "host" / "Downloads" / "Zavlink" / "report.bin";
  EXPECT_TRUE(zavc::test::wait_until([&] { return read_file(arrived) == content; }, 60s))
      << read_file(viewer_log) << host.output();
  EXPECT_TRUE(zavc::test::wait_until(
      [&] {
        const std::string log = read_file(viewer_log);
        return log.find("предлагаю файлы") != std::string::npos && log.find("хост принял файлы") != std::string::npos;
      },
      10s))
      << read_file(viewer_log);
  shot(QStringLiteral("session_e2e_3b_file_sent"));

  // A folder of two files through the send-folder button, 1 px right of the middle.
  const fs::path folder = dir_.path() / "pack";
  fs::create_directories(folder / "inner");
  std::ofstream(folder / "one.txt") << "первый";
  std::ofstream(folder / "inner" / "two.txt") << "второй";
  const QPoint send_folder(session->rect.center().x() + 1, session->rect.top() + 31);
  testing::xdotool(viewer_x_.name(),
                   "mousemove " + std::to_string(send_folder.x()) + " " + std::to_string(send_folder.y()) + " click 1");
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return (dialog = testing::find_window(viewer_x_.name(), "^Отправить папки$")).has_value(); }, 30s))
      << read_file(viewer_log);
  testing::xdotool(viewer_x_.name(), "windowfocus --sync " + std::to_string(dialog->id));
  std::this_thread::sleep_for(300ms);
  testing::xdotool(viewer_x_.name(), "type --delay 20 '" + folder.string() + "'");
  testing::xdotool(viewer_x_.name(), "key Return");
  const fs::path got = dir_.path() / "host" / "Downloads" / "Zavlink" / "pack";
  EXPECT_TRUE(zavc::test::wait_until(
      [&] { return read_file(got / "one.txt") == "первый" && read_file(got / "inner" / "two.txt") == "второй"; }, 60s))
      << read_file(viewer_log) << host.output();
  shot(QStringLiteral("session_e2e_3c_folder_sent"));

  // The shared clipboard: text copied on either display arrives on the
  // other; with the toolbar's clipboard switch off, nothing comes over.
  auto host_clip = clipboard_of(host_x_.name());
  auto viewer_clip = clipboard_of(viewer_x_.name());
  ASSERT_TRUE(host_clip && viewer_clip);
  ASSERT_TRUE(viewer_clip->write_text("скопировано у зрителя"));
  EXPECT_TRUE(zavc::test::wait_until([&] { return clipboard_text(*host_clip) == "скопировано у зрителя"; }, 20s))
      << read_file(viewer_log) << host.output();
  ASSERT_TRUE(host_clip->write_text("скопировано у хоста"));
  EXPECT_TRUE(zavc::test::wait_until([&] { return clipboard_text(*viewer_clip) == "скопировано у хоста"; }, 20s));
  // The switch sits 91 px left of the toolbar's middle.
  const QPoint clip_switch(session->rect.center().x() - 91, session->rect.top() + 31);
  testing::xdotool(viewer_x_.name(),
                   "mousemove " + std::to_string(clip_switch.x()) + " " + std::to_string(clip_switch.y()) + " click 1");
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return read_file(viewer_log).find("общий буфер обмена выключен") != std::string::npos; }, 10s))
      << read_file(viewer_log);
  ASSERT_TRUE(host_clip->write_text("не для зрителя"));
  // Several of the threads' 700-ms looks: the text must not have come over.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(clipboard_text(*viewer_clip), "скопировано у хоста");
  shot(QStringLiteral("session_e2e_3d_clipboard_off"));

  // The window's close button: the session ends at the host, the window goes.
  const std::size_t host_from = host.size();
  ASSERT_TRUE(testing::request_close(viewer_x_.name(), session->id));
  EXPECT_TRUE(host.wait_for_text("Сессия завершена", 10s, host_from)) << host.output().substr(host_from);
  EXPECT_TRUE(
      zavc::test::wait_until([&] { return !testing::find_window(viewer_x_.name(), "^Zavlink — ").has_value(); }, 10s));
  EXPECT_TRUE(zavc::test::wait_until(
      [&] { return read_file(viewer_log).find("окно сеанса закрыто") != std::string::npos; }, 10s));
  shot(QStringLiteral("session_e2e_4_closed"));

  // The windowed program has no handler of its own for SIGTERM yet.
  viewer.signal(SIGTERM);
  viewer.wait_exit(20s);
  host.end_input();
  EXPECT_TRUE(host.wait_interrupt_handled(10s)) << host.output();
  host.signal(SIGINT);
  EXPECT_EQ(host.wait_exit(15s), 0) << host.output();
}

}  // namespace
}  // namespace zavc::ui::session_window
