// The windowed program as the host on a private X server, this process the
// windowed viewer, a local service server between them; the host's windows
// are answered with xdotool like a person would. A view-only session gets
// control through the host's question window and stops saying "только
// просмотр"; a request nobody answers ends as its own outcome.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <filesystem>
#include <regex>

#include "app/areas.hpp"
#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "x_server.hpp"
#include "zavc/core/large_objects.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
using console::testing::PtyProcess;
using namespace std::chrono_literals;

using window_test::pump_until;

const std::string k_request_title = "Zavlink — запрос на подключение";
const std::string k_control_title = "Zavlink — запрос управления";

using e2e::read_text;

// This process's shown session window.
QQuickWindow* viewer_session_window() {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* qw = qobject_cast<QQuickWindow*>(w);
    if (qw && qw->isVisible() && qw->title().startsWith(QStringLiteral("Zavlink — "))) return qw;
  }
  return nullptr;
}

QObject* session_facade() {
  QQuickWindow* qw = viewer_session_window();
  return qw ? qw->property("win").value<QObject*>() : nullptr;
}

// The texts of a window that do not fit their room and end in "…".
QStringList cut_texts(QQuickItem* root) {
  QStringList out;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
    if (!at->isVisible()) return;
    if (at->property("truncated").toBool()) out << at->objectName() + ": " + at->property("text").toString();
    for (QQuickItem* c : at->childItems()) walk(c);
  };
  walk(root);
  return out;
}

class WindowedHostEndToEnd : public e2e::EndToEnd {
 protected:
  void SetUp() override {
    loop_.emplace();
    e2e::EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(host_x_.name().empty());
  }

  void TearDown() override {
    window_test::drop_program(app_);
    stop_host();
    e2e::EndToEnd::TearDown();
  }

  std::string host_log() { return read_text(host_home_ / ".local/share/Zavlink/zavlink.log"); }

  // The windowed host, once the server gave it its ID.
  void start_host(const console::testing::ProcessEnv& extra) {
    host_id_ = start_windowed_host(host_home_, host_x_.name(), extra);
    ASSERT_FALSE(host_id_.empty());
  }

  // This process as the viewer, its main window shown and online.
  ui::MainWindow& start_viewer() {
    window_test::use_program_home(home("viewer"), "viewer", *server_);
    const std::string error = window_test::start_program(app_, {1220, 900});
    EXPECT_EQ(error, "");
    return app_->window();
  }

  // The host's one shown window of this title, waited for while this
  // process's loop turns (the viewer's side of the talk runs on it).
  std::optional<unsigned long> host_window(const std::string& title, std::chrono::milliseconds limit) {
    std::optional<unsigned long> found;
    pump_until(
        [&] {
          auto w = zavc::test::find_windows(host_x_.name(), "^" + title + "$", host_->pid());
          if (w.size() == 1) found = w[0];
          return found.has_value();
        },
        limit);
    return found;
  }

  std::pair<int, int> host_window_size(unsigned long window) {
    const std::string out = zavc::test::xdotool(host_x_.name(), "getwindowgeometry " + std::to_string(window));
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(Geometry: (\d+)x(\d+))"))) return {0, 0};
    return {std::stoi(m[1]), std::stoi(m[2])};
  }

  void click_host(unsigned long window, int x, int y) {
    zavc::test::xdotool(host_x_.name(), "mousemove --sync --window " + std::to_string(window) + " " +
                                            std::to_string(x) + " " + std::to_string(y) + " click 1");
  }

  // Connects by the host's ID; the host lets it in from its request window.
  void connect_allowed(ui::MainWindow& w) {
    w.set_connect_text(QString::fromStdString(host_id_));
    w.start_connect();
    auto request = host_window(k_request_title, 60s);
    ASSERT_TRUE(request) << host_log();
    const auto [rw, rh] = host_window_size(*request);
    ASSERT_GT(rh, 0);
    click_host(*request, rw / 2, rh - 104);  // "Разрешить доступ"
    ASSERT_TRUE(pump_until([&] { return w.connect_phase() != ui::ConnectPhase::Connecting; }, 60s));
    ASSERT_EQ(w.connect_phase(), ui::ConnectPhase::Connected) << w.connect_error_text().toStdString() << host_log();
  }

  // Where the host's pointer is, as "x,y".
  std::string host_pointer() {
    const std::string out = zavc::test::xdotool(host_x_.name(), "getmouselocation");
    std::smatch m;
    return std::regex_search(out, m, std::regex(R"(x:(\d+) y:(\d+))")) ? m[1].str() + "," + m[2].str() : out;
  }

  zavc::test::Xvfb host_x_{1280, 800};
  fs::path host_home_ = dir_.path() / "host";
  std::string host_id_;
};

TEST_F(WindowedHostEndToEnd, ViewOnlyThenControlGrantedInTheHostsWindow) {
  start_host({});
  ASSERT_FALSE(HasFatalFailure());
  ui::MainWindow& w = start_viewer();
  ASSERT_FALSE(HasFatalFailure());

  // "Только просмотр" asked by ID.
  w.set_purpose_watch(true);
  ASSERT_EQ(w.connect_purpose(), ui::ConnectPurpose::Watch);
  connect_allowed(w);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(w.session_peer_label().endsWith(QStringLiteral(" · только просмотр")))
      << w.session_peer_label().toStdString();

  QObject* session = nullptr;
  ASSERT_TRUE(pump_until([&] { return (session = session_facade()) != nullptr; }, 30s));
  ASSERT_TRUE(pump_until([&] { return session->property("can_request_control").toBool(); }, 30s))
      << "the session window offers no control request";
  EXPECT_FALSE(session->property("control_granted").toBool());
  ASSERT_TRUE(pump_until([&] { return session->property("frame_width").toInt() > 0; }, 60s)) << host_log();
  QQuickWindow* sw = viewer_session_window();
  ASSERT_NE(sw, nullptr);
  // The offscreen screen is small: the window as it opens on a 1280×800 one.
  sw->showNormal();
  sw->resize(1280, 800);
  ui::test::save_shot(QStringLiteral("session-window-view-only"), sw->grabWindow());

  // "Попросить управление", clicked; the host's question window allows it.
  QQuickItem* ask = window_test::shown_item(sw->contentItem(), QStringLiteral("request_button"), 10s);
  ASSERT_NE(ask, nullptr);
  window_test::click_item(*sw, ask);
  auto question = host_window(k_control_title, 60s);
  ASSERT_TRUE(question) << host_log();
  const auto [qw, qh] = host_window_size(*question);
  ASSERT_GT(qh, 0);
  click_host(*question, qw - 20 - 102, qh - 46);  // "Разрешить управление"
  ASSERT_TRUE(pump_until([&] { return host_log().find("управление разрешено по просьбе") != std::string::npos; }, 30s))
      << host_log();

  // The window leaves view-only and stays so after the host's next session
  // info; the main window's card no longer says "только просмотр".
  const auto granted = [&] {
    return session->property("control_granted").toBool() && !session->property("can_request_control").toBool() &&
           !session->property("view_only_card_shown").toBool() &&
           session->property("control_status_text").toString() == QStringLiteral("Разрешено");
  };
  EXPECT_TRUE(pump_until(granted, 30s)) << "granted " << session->property("control_granted").toBool() << " status "
                                        << session->property("control_status_text").toString().toStdString();
  EXPECT_TRUE(pump_until([&] { return !w.session_peer_label().contains(QStringLiteral("только просмотр")); }, 10s))
      << w.session_peer_label().toStdString();
  EXPECT_TRUE(window_test::shown_item(sw->contentItem(), QStringLiteral("request_button"), 0ms) == nullptr);
  EXPECT_EQ(cut_texts(sw->contentItem()).join(" | ").toStdString(), "");
  ui::test::save_shot(QStringLiteral("session-window-control-granted"), sw->grabWindow());
  ui::test::save_shot(QStringLiteral("home-control-granted"), w.window().grabWindow());

  // And the pointer moved over the picture moves the host's.
  QQuickItem* picture = window_test::shown_item(sw->contentItem(), QStringLiteral("picture_touch"), 10s);
  ASSERT_NE(picture, nullptr);
  const QPointF at = picture->mapToScene(QPointF(picture->width() / 4, picture->height() * 3 / 4));
  QTest::mouseMove(sw, at.toPoint());
  EXPECT_TRUE(pump_until(
      [&] {
        int x = 0, y = 0;
        return std::sscanf(host_pointer().c_str(), "%d,%d", &x, &y) == 2 && std::abs(x - 320) <= 3 &&
               std::abs(y - 600) <= 3;
      },
      30s))
      << host_pointer();

  w.disconnect_session();
  EXPECT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 20s));
}

// Nobody at the host answers (its window counts down fast here): the viewer
// is told so in its own words, not as a refusal, and the host logs no answer.
TEST_F(WindowedHostEndToEnd, NobodyAnswersTheRequest) {
  start_host({{"ZAVC_TEST_QUESTION_TICK_MS", "60"}});  // 70 ticks: about 4 s
  ASSERT_FALSE(HasFatalFailure());
  ui::MainWindow& w = start_viewer();
  ASSERT_FALSE(HasFatalFailure());

  w.set_connect_text(QString::fromStdString(host_id_));
  w.start_connect();
  ASSERT_TRUE(host_window(k_request_title, 60s)) << host_log();
  ASSERT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 90s))
      << static_cast<int>(w.connect_phase());
  const std::string error = w.connect_error_text().toStdString();
  EXPECT_NE(error.find("не ответили"), std::string::npos) << error;
  EXPECT_EQ(error.find("отклонили"), std::string::npos) << error;
  ui::test::save_shot(QStringLiteral("home-request-unanswered"), w.window().grabWindow());
  EXPECT_TRUE(zavc::test::wait_until(
      [&] { return zavc::test::find_windows(host_x_.name(), "^" + k_request_title + "$", host_->pid()).empty(); },
      30s));
  EXPECT_TRUE(zavc::test::wait_until(
      [&] { return host_log().find("на запрос не ответили — время вышло") != std::string::npos; }, 30s))
      << host_log();
  EXPECT_EQ(host_log().find("allow=false"), std::string::npos) << host_log();
}

// Closing the host's main window during a session (no tray to stay in):
// the session ends first, then the program, never a process left online
// with no window.
TEST_F(WindowedHostEndToEnd, ClosingTheMainWindowDuringASessionQuits) {
  start_host({});
  ASSERT_FALSE(HasFatalFailure());
  ui::MainWindow& w = start_viewer();
  ASSERT_FALSE(HasFatalFailure());
  connect_allowed(w);
  ASSERT_FALSE(HasFatalFailure());

  auto main = host_window("Zavlink", 30s);
  ASSERT_TRUE(main);
  zavc::test::close_by_title_bar(host_x_.name(), *main);
  int code = -1;
  ASSERT_TRUE(pump_until(
      [&] {
        code = host_->wait_exit(10ms);
        return code != -1;
      },
      120s))
      << host_->output() << host_log();
  EXPECT_EQ(code, 0) << host_->output();
  host_.reset();
  const std::string log = host_log();
  const auto quit_at = log.find("выход");
  EXPECT_NE(quit_at, std::string::npos) << log;
  // What the start-up's tasks posted before the loop ran reached it, and
  // what the session's end told the windows on the way out too.
  EXPECT_EQ(log.find("задание отброшено"), std::string::npos) << log;
  EXPECT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 60s));
  EXPECT_TRUE(pump_until([] { return viewer_session_window() == nullptr; }, 30s));
  ui::test::save_shot(QStringLiteral("home-after-host-closed-its-window"), w.window().grabWindow());
}

// Two short sessions end to end: after each, nothing large of it is left
// in this process (decoder, pictures) and both sides gave the memory the
// session used back to the system.
TEST_F(WindowedHostEndToEnd, TwoShortSessionsLeaveNothingLargeBehind) {
  namespace large = core::large_objects;
  start_host({});
  ASSERT_FALSE(HasFatalFailure());
  ui::MainWindow& w = start_viewer();
  ASSERT_FALSE(HasFatalFailure());
  const auto host_returns = [&] {
    const std::string log = host_log();
    std::size_t n = 0;
    for (auto at = log.find("память сеансов отдана системе"); at != std::string::npos;
         at = log.find("память сеансов отдана системе", at + 1))
      ++n;
    return n;
  };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const std::uint64_t returned = large::returns();
    connect_allowed(w);
    ASSERT_FALSE(HasFatalFailure());
    QObject* session = nullptr;
    ASSERT_TRUE(pump_until([&] { return (session = session_facade()) != nullptr; }, 30s));
    ASSERT_TRUE(pump_until([&] { return session->property("frame_width").toInt() > 0; }, 60s)) << host_log();
    EXPECT_EQ(large::live(large::Kind::Decoder), 1u);
    EXPECT_GE(large::live(large::Kind::Picture), 1u);

    const std::size_t host_before = host_returns();
    // "Отключиться" pressed as a person does, from the event loop: the
    // closed session window is deleted once the loop is back.
    QQuickItem* disconnect =
        window_test::shown_item(w.window().contentItem(), QStringLiteral("disconnect_button"), 10s);
    ASSERT_NE(disconnect, nullptr);
    window_test::click_item(w.window(), disconnect);
    ASSERT_TRUE(pump_until([&] { return w.connect_phase() == ui::ConnectPhase::Idle; }, 20s));
    EXPECT_TRUE(pump_until(
        [&] {
          return large::live(large::Kind::Decoder) == 0 && large::live(large::Kind::Picture) == 0 &&
                 large::returns() > returned;
        },
        30s))
        << "decoders " << large::live(large::Kind::Decoder) << ", pictures " << large::live(large::Kind::Picture);
    EXPECT_TRUE(pump_until([&] { return host_returns() > host_before; }, 30s)) << host_log();
  }
}

}  // namespace
}  // namespace zavc::gui
