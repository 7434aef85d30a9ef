// Sessions and the service's server: a session and a call outlive the
// server once they run directly, a relayed session hears how the host ended
// it, and a session by "Локальная сеть" never touches the server, frozen or
// not.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>

#include "app/tests/e2e_fixture.hpp"
#include "app/tests/relay_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "console/tests/pty_process.hpp"
#include "zavc/calls/hub.hpp"
#include "ui/calls/logic.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::gui::route_e2e {
namespace {

namespace fs = std::filesystem;
using console::testing::PtyProcess;
using namespace std::chrono_literals;
using window_test::pump_until;

// The relay's forwarded bytes as the server's "stats" answers it; -1 when
// it does not.
long long relay_bytes(zavc::test::ServerProcess& server) {
  std::smatch m;
  const std::string answer = server.ask("stats");
  static const std::regex re(R"(relay packets=\d+ bytes=(\d+))");
  if (!std::regex_search(answer, m, re)) return -1;
  return std::stoll(m[1].str());
}

using RouteEndToEnd = e2e::RelayEndToEnd;
using e2e::session_facade;

// "Авто" by ID: the session comes through the relay first and moves to the
// direct path. The server killed, the pictures go on for 15 s, and the
// host's end is then heard as the host's.
TEST_F(RouteEndToEnd, AnAutoSessionOutlivesTheServerAndHearsTheHostsEnd) {
  host_ = console("host", {}, {"--no-lan"});
  const std::string host_id = id_of(*host_);
  ASSERT_FALSE(host_id.empty()) << host_->output();

  e2e::LogCapture viewer_log("warn,zavlink_poc::viewer=info");
  ASSERT_EQ(start_viewer(), "");
  ui::MainWindow& w = app_->window();
  ASSERT_TRUE(viewer_connects(host_id));
  ASSERT_TRUE(pump_until([] { return session_facade() != nullptr; }, 30s));
  // On the direct path before the server goes.
  ASSERT_TRUE(pump_until(
      [] {
        QObject* f = session_facade();
        return f && f->property("connection_text").toString() == QStringLiteral("Прямое соединение P2P");
      },
      30s))
      << (session_facade() ? session_facade()->property("connection_text").toString().toStdString() : "no window");

  server_->stop(SIGKILL);
  // Every second's statistics count the pictures that came (the host sends
  // one at least each second): a second without any is a gap.
  int gaps = 0;
  const auto until = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < until) {
    pump_until([] { return false; }, 1s);
    QObject* f = session_facade();
    ASSERT_NE(f, nullptr) << "the session ended without the server: " << w.connect_error_text().toStdString();
    if (f->property("fps_text").toString() == QStringLiteral("0")) ++gaps;
  }
  EXPECT_LE(gaps, 2);
  EXPECT_EQ(session_facade()->property("connection_text").toString(), QStringLiteral("Прямое соединение P2P"));

  stop_host();
  EXPECT_TRUE(
      pump_until([&] { return w.connect_error_text() == QStringLiteral("Сеанс разорван на том компьютере."); }, 10s))
      << w.connect_error_text().toStdString();
  // It came through the relay first, as "Авто" goes, and its move was told.
  const std::string& logged = viewer_log.stop();
  EXPECT_NE(logged.find("сеанс: соединение с хостом path=relay, "), std::string::npos) << logged;
  EXPECT_NE(logged.find("сеанс: путь сменился path=напрямую, "), std::string::npos) << logged;
}

// A call by "Авто" by ID to a console host that answers it: it comes through
// the relay first and moves to the direct path. The server killed, the call
// goes on for 15 s with the host's voice heard here, and the host's end is
// then heard as its leaving, not as a lost link.
TEST_F(RouteEndToEnd, AnAutoCallOutlivesTheServerAndHearsThePeerLeave) {
  host_ = console("host", {{"ZAVC_AUTO_CALL", "1"}, {"ZAVC_TEST_TONES", "1"}}, {"--no-lan"});
  const std::string host_id = id_of(*host_);
  ASSERT_FALSE(host_id.empty()) << host_->output();

  e2e::LogCapture viewer_log("warn,zavlink_poc::viewer=info");
  ASSERT_EQ(start_viewer({{"ZAVC_TEST_TONES", "1"}}), "");
  ui::MainWindow& w = app_->window();
  ui::UiState& call = w.ui_state();
  std::vector<std::string> flashes;
  QObject::connect(&w, &ui::MainWindow::flash_text_changed, &w,
                   [&] { flashes.push_back(w.flash_text().toStdString()); });
  w.set_connect_text(QString::fromStdString(host_id));
  w.set_purpose_call(true);
  w.start_connect();
  ASSERT_TRUE(pump_until(
      [&] { return call.call_phase() == ui::CallPhase::InCall && call.link_status() == "Связь установлена"; }, 90s))
      << w.connect_error_text().toStdString() << "\n"
      << host_->output();
  // On the direct path, and the host's voice heard, before the server goes.
  ASSERT_TRUE(pump_until([&] { return call.route_text() == QStringLiteral("напрямую"); }, 30s))
      << call.route_text().toStdString();
  const auto voice_heard = [&] {
    const auto legs = calls::links(*app_->context().viewer_hub);
    return legs.size() == 1 && legs.front()->level.load() > 0.01f;
  };
  ASSERT_TRUE(pump_until(voice_heard, 30s));

  server_->stop(SIGKILL);
  // The host's tone never pauses: a second in which it was never heard is a gap.
  int gaps = 0;
  for (int second = 0; second < 15; ++second) {
    bool heard = false;
    for (int tick = 0; tick < 10; ++tick) {
      pump_until([] { return false; }, 100ms);
      heard = heard || voice_heard();
    }
    if (!heard) ++gaps;
    ASSERT_EQ(call.call_phase(), ui::CallPhase::InCall) << "the call ended without the server, second " << second;
  }
  EXPECT_LE(gaps, 2);
  EXPECT_EQ(call.route_text(), QStringLiteral("напрямую"));

  const std::string who = call.peer_name().toStdString();
  stop_host();
  EXPECT_TRUE(pump_until([&] { return call.call_phase() == ui::CallPhase::None; }, 30s))
      << static_cast<int>(call.call_phase());
  EXPECT_TRUE(pump_until([&] { return std::ranges::count(flashes, ui::calls_ui::call_over_text(who)) == 1; }, 10s))
      << ::testing::PrintToString(flashes);
  EXPECT_EQ(std::ranges::count(flashes, "Связь с компьютером потеряна."), 0);
  const std::string& logged = viewer_log.stop();
  EXPECT_NE(logged.find("сеанс: соединение с хостом path=relay, "), std::string::npos) << logged;
  EXPECT_NE(logged.find("сеанс: путь сменился path=напрямую, "), std::string::npos) << logged;
}

// The windowed program started with ZAVC_TEST_BLOCK_DIRECT=1, as the
// console is: its session by "Авто" comes through the relay and stays there,
// where without the switch it moves to the direct path within seconds.
TEST_F(RouteEndToEnd, AWindowedProgramWithDirectBlockedStaysOnTheRelay) {
  host_ = console("host", {}, {"--no-lan"});
  const std::string host_id = id_of(*host_);
  ASSERT_FALSE(host_id.empty()) << host_->output();

  e2e::LogCapture viewer_log("warn,zavlink_poc::viewer=info");
  ASSERT_EQ(start_viewer({{"ZAVC_TEST_BLOCK_DIRECT", "1"}}), "");
  ASSERT_TRUE(viewer_connects(host_id));
  ASSERT_TRUE(pump_until([] { return session_facade() && !e2e::session_route_text().empty(); }, 30s));
  EXPECT_EQ(e2e::session_route_text(), "Через relay-сервер Zavlink");
  // Without the switch the move comes within a few probe rounds (a second
  // or two); ten seconds of pictures must all come through the relay.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    pump_until([] { return false; }, 200ms);
    ASSERT_EQ(e2e::session_route_text(), "Через relay-сервер Zavlink");
  }
  EXPECT_NE(session_facade()->property("fps_text").toString(), QStringLiteral("0"));
  const std::string& logged = viewer_log.stop();
  EXPECT_NE(logged.find("сеанс: соединение с хостом path=relay, "), std::string::npos) << logged;
  EXPECT_EQ(logged.find("сеанс: путь сменился"), std::string::npos) << logged;
  stop_host();
}

// No direct path between the two (the viewer's direct paths carry
// nothing): the session runs through the relay, and the windowed host's
// SIGTERM is still heard as the host's end, not as a lost link.
TEST_F(RouteEndToEnd, ARelayedSessionHearsTheHostsEnd) {
  ASSERT_NO_FATAL_FAILURE(trust_viewer(home("host"), home("viewer"), false));
  const std::string host_id = start_windowed_host(home("host"), "", relay_env());
  ASSERT_FALSE(host_id.empty());
  auto viewer = console("viewer", {{"ZAVC_TEST_BLOCK_DIRECT", "1"}, {"ZAVC_FRAMES", "1000000"}}, {"--no-lan"});
  ASSERT_FALSE(id_of(*viewer).empty()) << viewer->output();
  viewer->type(host_id + "\n");
  ASSERT_TRUE(viewer->wait_for_text("  Соединение установлено.", 60s)) << viewer->output();

  stop_host();
  EXPECT_TRUE(viewer->wait_for_text("  Сессия прервалась: хост завершил сессию\r\n", 10s)) << viewer->output();
  quit(*viewer);
}

// "Локальная сеть": the session goes straight to the host. The relay the
// host names carries none of it, and with the server frozen the session
// comes up as fast as with the server there.
TEST_F(RouteEndToEnd, ALocalNetworkSessionNeverTouchesTheServer) {
  host_ = console("host", {}, {});
  const std::string host_id = id_of(*host_);
  ASSERT_FALSE(host_id.empty()) << host_->output();
  const fs::path log = dir_.path() / "viewer.log";
  console::testing::ProcessEnv viewer_env;
  viewer_env["ZAVC_FRAMES"] = "3";
  viewer_env["ZAVC_AUTO_ALLOW"] = std::nullopt;
  viewer_env["ZAVC_LOG"] = "warn,zavlink_poc::viewer=info,zavc_net::route=debug";
  auto viewer = console("viewer", viewer_env, {}, log.string());
  ASSERT_FALSE(id_of(*viewer).empty()) << viewer->output();
  viewer->type("режим лан\n");
  // The host is seen on the local network first.
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        const std::size_t from = viewer->size();
        viewer->type("рядом\n");
        return viewer->wait_for_text(host_id, 1s, from);
      },
      20s))
      << viewer->output();

  const auto session = [&](const char* when) {
    SCOPED_TRACE(when);
    const std::size_t from = viewer->size();
    const auto start = std::chrono::steady_clock::now();
    viewer->type(host_id + "\n");
    ASSERT_TRUE(viewer->wait_for(std::regex(R"(получено кадров: 3, последний \d+×\d+\r\n)"), 60s, from))
        << viewer->output().substr(from);
    // Within the local network's 4 s and one direct pairing; the relay's
    // 8 s never come into it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    ASSERT_TRUE(viewer->wait_for_text("  Отключено.", 10s, from)) << viewer->output().substr(from);
  };
  const long long before = relay_bytes(*server_);
  ASSERT_GE(before, 0);
  session("the server there");
  // Both programs' own links to the server go on meanwhile, a few hundred
  // bytes a second; the session's first picture alone is far more.
  EXPECT_LT(relay_bytes(*server_) - before, 16 * 1024);

  server_->signal(SIGSTOP);
  session("the server frozen");
  server_->signal(SIGCONT);

  const std::string written = read_text(log);
  EXPECT_EQ(written.find("пробую все пути"), std::string::npos) << written;
  std::size_t direct = 0;
  for (std::size_t at = written.find("сеанс: соединение с хостом path=напрямую"); at != std::string::npos;
       at = written.find("сеанс: соединение с хостом path=напрямую", at + 1)) {
    ++direct;
  }
  EXPECT_EQ(direct, 2u) << written;
  quit(*viewer);
  stop_host();
}

}  // namespace
}  // namespace zavc::gui::route_e2e
