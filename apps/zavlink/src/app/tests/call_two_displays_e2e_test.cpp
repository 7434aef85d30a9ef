// A call between two windowed programs, as two people would have it. B runs
// as its own process on a private X display and calls A by its ID at start
// (ZAVC_TEST_CALL); A runs in this process on the test's display, and its
// question windows are answered with xdotool. Both play test tones. Checked:
// both call views show "Связь установлена", a line typed in B's chat reaches
// A's, "Завершить" on A idles both, and neither log has a stand-in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "app/areas.hpp"
#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "zavc/calls/call_audio.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "ui/calls/logic.hpp"
#include "ui/session_window/tests/x_displays.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/core/test_hooks.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/call_overlay.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
namespace xd = ui::session_window::testing;
using console::testing::PtyProcess;
using namespace std::chrono_literals;
using window_test::pump_until;

// The status pill's fill while the link is up, and the chat composer's.
constexpr unsigned k_live_pill = 0x12241A;
constexpr unsigned k_composer = 0x18191C;
// The overlay's ring round a speaker's badge.
constexpr unsigned k_speaker_ring = 0x3FCF8E;
const char* const k_overlay_title = "Zavlink — оверлей звонка";
// B's call view as its log records the changes.
const std::regex k_b_in_call("звонок в главном окне.*new=.?звонок в окне сеанса");
const std::regex k_b_idle("звонок в главном окне.*new=.?нет звонка");
const char* const k_standins[] = {"действие окна ещё не подключено", "ещё не сделано в окне сеанса"};

void write_settings(const fs::path& home) {
  const fs::path dir = home / ".local/share/Zavlink";
  fs::create_directories(dir);
  std::ofstream(dir / "settings.txt") << "overlay_always=1\n";
}

// The first shown window of this process with that title.
QQuickWindow* own_window(const QString& title) {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* qw = qobject_cast<QQuickWindow*>(w);
    if (qw && qw->isVisible() && qw->title() == title) return qw;
  }
  return nullptr;
}

// The call overlay of this process, while it is shown.
ui::CallOverlayFacade* own_overlay() {
  QQuickWindow* w = own_window(QString::fromUtf8(k_overlay_title));
  return w ? qobject_cast<ui::CallOverlayFacade*>(w->property("overlay").value<QObject*>()) : nullptr;
}

// xdotool's click on the item's middle, as a person's mouse gives it.
void click(QQuickWindow& window, QQuickItem* item) {
  const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  test::xdotool("", "windowraise " + std::to_string(window.winId()));
  test::xdotool("", "mousemove --sync --window " + std::to_string(window.winId()) + " " + std::to_string(int(at.x())) +
                        " " + std::to_string(int(at.y())) + " click 1");
  QCoreApplication::processEvents();
}

class CallTwoDisplays : public e2e::EndToEnd {
 protected:
  // A's windows go to the test's X server, where xdotool reaches them.
  void start_gui() override {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "0", 1);
    ui::test::ensure_gui();
  }
  void SetUp() override {
    e2e::EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(b_x_.name().empty());
    log::install(a_log_, *log::Filter::parse("info"));
  }

  // B: the windowed program on its own display, calling `target` at start.
  std::unique_ptr<PtyProcess> start_b(const std::string& target) {
    write_settings(b_home_);
    auto env = console::testing::zavlink_env(b_home_, "boris", "info");
    env["DISPLAY"] = b_x_.name();
    env["QT_QPA_PLATFORM"] = "xcb";
    env["QT_QUICK_BACKEND"] = "software";
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent";
    env["ZAVC_TEST_TONES"] = "1";
    env["ZAVC_TEST_CALL"] = target;
    for (auto& [k, v] : server_->client_vars()) env[k] = v;
    return std::make_unique<PtyProcess>(
        std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--no-lan"}, env);
  }
  // Where B is, for a failure that finds nothing in its log: its process
  // and threads, what its data folder holds, and its threads' stacks.
  std::string b_state(PtyProcess& b) const {
    std::string out = "\nB " + b.where() + "\ndata:";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(b_home_ / ".local/share/Zavlink", ec))
      out +=
          " " + e.path().filename().string() + " (" + std::to_string(e.is_regular_file() ? e.file_size(ec) : 0) + ")";
    out +=
        "\n" + test::run_command("timeout 120 gdb -p " + std::to_string(b.pid()) +
                                 " -batch -nx -ex 'set print frame-arguments none' -ex 'thread apply all bt 15' 2>&1")
                   .out;
    return out;
  }
  std::string b_log() const { return e2e::read_text(b_home_ / ".local/share/Zavlink/zavlink.log"); }

  // A in this process on the test tones, its main window shown, once the
  // service gave it its ID (empty with a failure added).
  std::string start_a(std::unique_ptr<GuiApp>& app) {
    core::TestHooks tones;
    tones.test_tones = true;
    write_settings(a_home_);
    window_test::use_program_home(a_home_, "anna", *server_);
    main::LaunchOptions options;
    options.lan = false;
    options.hooks = tones;
    options.hooks.no_relay = zavc::core::TestHooks::from_env().no_relay;
    auto started = GuiApp::start(options, app::window_areas());
    if (!started) {
      ADD_FAILURE() << started.error().full();
      return {};
    }
    app = std::move(*started);
    ui::MainWindow& w = app->window();
    w.window().show();
    if (!pump_until([&] { return w.server_state() == ui::ServerState::Ready; }, 60s)) {
      ADD_FAILURE() << "A did not reach the service\n" << a_log();
      return {};
    }
    return w.device_id_text().toStdString();
  }

  // B calls A at start; A answers what it is asked (the connection request,
  // then the call) until its call view is in the call. How many it answered.
  int call_a_from_b(ui::MainWindow& w, std::unique_ptr<PtyProcess>& b, const std::string& a_id) {
    b = start_b(a_id);
    if (!b->started()) {
      ADD_FAILURE() << "B did not start";
      return 0;
    }
    // B loads its QML afresh in its new home: on busy CPUs under the
    // sanitizers that has taken over a minute.
    if (!pump_until([&] { return b_log().find("проверка: звоню") != std::string::npos; }, 150s)) {
      ADD_FAILURE() << b->output() << b_log() << b_state(*b);
      return 0;
    }
    int answered = 0;
    const bool in_call = pump_until(
        [&] {
          for (const auto& title :
               {QStringLiteral("Zavlink — запрос на подключение"), QStringLiteral("Zavlink — звонок")}) {
            QQuickWindow* question = own_window(title);
            if (!question) continue;
            if (QQuickItem* accept = window_test::shown_item(question->contentItem(), "accept", 5s)) {
              click(*question, accept);
              ++answered;
              pump_until([&] { return !question->isVisible(); }, 10s);
            }
          }
          return w.ui_state().call_phase() == ui::CallPhase::InCall;
        },
        90s);
    if (!in_call) ADD_FAILURE() << "answered " << answered << "\n" << a_log() << "\n" << b_log();
    return answered;
  }
  std::string a_log() const { return core::read_file(a_log_).value_or(""); }

  // B's main window and the pixels of that colour in it now; with a corner,
  // only in that many pixels from its bottom right.
  int b_pixels(unsigned rgb, QRect* box = nullptr, QSize corner = {}) {
    auto main = xd::find_window(b_x_.name(), "^Zavlink$");
    if (!main) return 0;
    QRect within = main->rect;
    if (!corner.isEmpty()) within.setTopLeft(within.bottomRight() - QPoint(corner.width(), corner.height()));
    const xd::ColourArea found = xd::find_colour(xd::grab_screen(b_x_.name()), rgb, 1, within);
    if (box) *box = found.box;
    return found.count;
  }
  void b_shot(const QString& name) {
    const QImage screen = xd::grab_screen(b_x_.name());
    if (!screen.isNull()) ui::test::save_shot(name, screen);
  }

  xd::Xvfb b_x_{1600, 1000};
  fs::path a_home_ = dir_.path() / "anna";
  fs::path b_home_ = dir_.path() / "boris";
  fs::path a_log_ = dir_.path() / "anna.log";
};

TEST_F(CallTwoDisplays, BCallsAAndBothTalkChatAndHangUp) {
  std::unique_ptr<GuiApp> app;
  std::unique_ptr<PtyProcess> b;
  {
    ui::LoopScope loop;
    const std::string a_id = start_a(app);
    ASSERT_FALSE(a_id.empty());
    ui::MainWindow& w = app->window();
    ui::UiState& call = w.ui_state();
    const int answered = call_a_from_b(w, b, a_id);
    ASSERT_FALSE(HasFailure());
    EXPECT_GE(answered, 1);

    // Both call views: "Связь установлена" on the green pill.
    EXPECT_TRUE(pump_until([&] { return call.link_status() == "Связь установлена"; }, 60s))
        << call.link_status().toStdString();
    EXPECT_TRUE(call.link_indicator());
    EXPECT_TRUE(w.call_view_shown());
    EXPECT_TRUE(pump_until([&] { return b_pixels(k_live_pill) > 1000; }, 60s)) << b_log();
    EXPECT_TRUE(std::regex_search(b_log(), k_b_in_call)) << b_log();
    ui::test::save_shot(QStringLiteral("call-two-displays-a-connected"), w.window().grabWindow());
    b_shot(QStringLiteral("call-two-displays-b-connected"));

    // A's overlay (overlay_always=1 shows it while the main window is in
    // view too): one row, B, speaking with its tone; one row's height.
    const auto a_overlay_speaks = [&] {
      ui::CallOverlayFacade* o = own_overlay();
      if (!o || o->rows().rows().size() != 1) return false;
      const auto& row = o->rows().rows().front();
      return row.speaking && !(row.name.isEmpty() && row.label.isEmpty());
    };
    EXPECT_TRUE(pump_until(a_overlay_speaks, 30s)) << a_log();
    if (ui::CallOverlayFacade* o = own_overlay()) {
      EXPECT_EQ(o->window_height(), 50);
      EXPECT_FALSE(o->mic_off_notice());
      QQuickWindow* ow = own_window(QString::fromUtf8(k_overlay_title));
      EXPECT_EQ(ow->width(), 250);
      EXPECT_NE(window_test::shown_item(ow->contentItem(), "name", 10s,
                                        [](QQuickItem* i) { return !i->property("text").toString().isEmpty(); }),
                nullptr);
      ui::test::save_shot(QStringLiteral("call-two-displays-a-overlay"), ow->grabWindow());
    }
    // B's overlay on its own screen: 250 × 50 (one row), and A's badge gets
    // the speaker's ring from A's tone.
    std::optional<xd::XWindow> b_overlay;
    EXPECT_TRUE(pump_until(
        [&] {
          b_overlay = xd::find_window(b_x_.name(), k_overlay_title);
          return b_overlay && b_overlay->rect.size() == QSize(250, 50);
        },
        30s))
        << (b_overlay ? b_overlay->rect.width() : -1) << "x" << (b_overlay ? b_overlay->rect.height() : -1) << "\n"
        << b_log();
    if (b_overlay) {
      EXPECT_TRUE(pump_until(
          [&] { return xd::find_colour(xd::grab_screen(b_x_.name()), k_speaker_ring, 1, b_overlay->rect).count > 20; },
          30s));
    }
    b_shot(QStringLiteral("call-two-displays-b-overlay"));

    // A's level bars move with B's tone: B speaks, and the status panel's
    // bars stand at several different heights over a few seconds.
    EXPECT_TRUE(pump_until([&] { return call.peer_speaking(); }, 30s));
    EXPECT_GE(window_test::bar_shapes_seen(w.window().contentItem(), 20s), 4U) << "the level bars stood still";

    // B types a line in its chat and sends it with Enter; A's chat has it.
    // The composer is the chat panel's last box, at the window's bottom right.
    QRect composer;
    ASSERT_TRUE(pump_until([&] { return b_pixels(k_composer, &composer, QSize(300, 140)) > 2000; }, 30s))
        << "no chat composer on B's screen";
    const QPoint input(composer.left() + 58 + 40, composer.center().y());
    if (auto main = xd::find_window(b_x_.name(), "^Zavlink$")) {
      test::xdotool(b_x_.name(), "windowfocus --sync " + std::to_string(main->id));
    }
    test::xdotool(b_x_.name(), "mousemove " + std::to_string(input.x()) + " " + std::to_string(input.y()) + " click 1");
    std::this_thread::sleep_for(300ms);
    test::xdotool(b_x_.name(), "type --delay 30 'privet ot Borisa'");
    test::xdotool(b_x_.name(), "key Return");
    const auto has_line = [&] {
      for (const auto& r : call.call_messages().rows()) {
        if (!r.outgoing && r.text == "privet ot Borisa") return true;
      }
      return false;
    };
    EXPECT_TRUE(pump_until(has_line, 30s)) << b_log();
    b_shot(QStringLiteral("call-two-displays-b-chat"));

    // "Завершить" on A: both call views go.
    QQuickItem* end = window_test::shown_item(w.window().contentItem(), "end_button", 10s, [](QQuickItem* i) {
      return i->property("label").toString() == QStringLiteral("Завершить");
    });
    ASSERT_NE(end, nullptr);
    click(w.window(), end);
    EXPECT_TRUE(pump_until(
        [&] { return call.call_phase() == ui::CallPhase::None && w.connect_phase() == ui::ConnectPhase::Idle; }, 30s))
        << static_cast<int>(call.call_phase());
    EXPECT_FALSE(w.call_view_shown());
    EXPECT_TRUE(pump_until([&] { return std::regex_search(b_log(), k_b_idle); }, 30s)) << b_log();
    EXPECT_TRUE(pump_until([&] { return b_pixels(k_live_pill) == 0; }, 30s));
    b_shot(QStringLiteral("call-two-displays-b-idle"));

    for (const char* standin : k_standins) {
      EXPECT_EQ(a_log().find(standin), std::string::npos) << standin << "\n" << a_log();
      EXPECT_EQ(b_log().find(standin), std::string::npos) << standin << "\n" << b_log();
    }

    b->signal(SIGTERM);
    b->wait_exit(20s);
    window_test::drop_program(app);
  }
}

// B's program is killed mid-call: A's call, a host call, ends with the lost
// link's words, not with B's leaving, and A's call hub says the link went.
TEST_F(CallTwoDisplays, AKilledCallerEndsTheHostsCallAsALostLink) {
  std::unique_ptr<GuiApp> app;
  std::unique_ptr<PtyProcess> b;
  {
    ui::LoopScope loop;
    const std::string a_id = start_a(app);
    ASSERT_FALSE(a_id.empty());
    ui::MainWindow& w = app->window();
    ui::UiState& call = w.ui_state();
    std::vector<std::string> flashes;
    QObject::connect(&w, &ui::MainWindow::flash_text_changed, &w,
                     [&] { flashes.push_back(w.flash_text().toStdString()); });
    call_a_from_b(w, b, a_id);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(pump_until([&] { return call.link_status() == "Связь установлена"; }, 60s))
        << call.link_status().toStdString();
    ASSERT_TRUE(pump_until([&] { return call.peer_speaking(); }, 30s)) << a_log();
    const std::string who = call.peer_name().toStdString();

    b->signal(SIGKILL);
    EXPECT_NE(b->wait_exit(20s), 0);
    EXPECT_TRUE(pump_until([&] { return call.call_phase() == ui::CallPhase::None; }, 60s))
        << static_cast<int>(call.call_phase()) << "\n"
        << a_log();
    EXPECT_TRUE(pump_until([&] { return std::ranges::count(flashes, "Связь с компьютером потеряна.") == 1; }, 10s))
        << ::testing::PrintToString(flashes);
    EXPECT_EQ(std::ranges::count(flashes, ui::calls_ui::call_over_text(who)), 0) << ::testing::PrintToString(flashes);
    EXPECT_TRUE(
        pump_until([&] { return a_log().find("связь с собеседником в звонке потеряна") != std::string::npos; }, 10s))
        << a_log();
    EXPECT_EQ(a_log().find("собеседник вышел из звонка"), std::string::npos) << a_log();
    window_test::drop_program(app);
  }
}

}  // namespace
}  // namespace zavc::gui
