// The windowed program in-process as the host, two console viewers on its
// trusted list as processes, a local service server between them. The
// session panel gives each viewer a line of its own with an "Отключить"
// that ends that viewer's session alone; a viewer taken off the trusted
// list during its session loses "доверенное" on its line at once.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <filesystem>

#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "host/session.hpp"
#include "zavc/account/trust.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/session_panel.hpp"
#include "zavc/ui/trusted_devices_page.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
using console::testing::PtyProcess;
using namespace std::chrono_literals;
using window_test::pump_until;

// The match starts at the closing bracket, so whatever the prompt prints before it does not
// matter. A console that shows this prompt is ready for the host's ID to be typed.
const std::regex k_console_viewer_prompt(R"(\] ID, адрес или код \(Enter — ждать, «помощь» — команды\): )");

// The shown session panel of this process and its window.
QQuickWindow* shown_panel_window() {
  // The panel is told by its "panel" property and not by its title. A window without that property
  // gives a null QObject, which qobject_cast passes on as null, so other windows are skipped, as
  // are hidden ones.
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* qw = qobject_cast<QQuickWindow*>(w);
    if (qw && qw->isVisible() && qobject_cast<ui::SessionPanelFacade*>(qw->property("panel").value<QObject*>()))
      return qw;
  }
  return nullptr;
}
// A null window gives a null facade, so a poll can call this before the panel is up.
ui::SessionPanelFacade* panel_facade_of(QQuickWindow* w) {
  return w ? qobject_cast<ui::SessionPanelFacade*>(w->property("panel").value<QObject*>()) : nullptr;
}

// The lines are returned by value: a copy taken at one look does not change while events run, so
// each poll must ask again. A model of another type gives no lines.
std::vector<ui::PanelViewer> viewer_lines_of(ui::SessionPanelFacade& panel) {
  auto* rows = dynamic_cast<ui::PanelViewerModel*>(panel.viewers());
  return rows ? rows->rows() : std::vector<ui::PanelViewer>{};
}
std::string viewer_lines_text(const std::vector<ui::PanelViewer>& lines) {
  std::string out;
  for (const auto& l : lines) out += l.key.toStdString() + ": " + l.line.toStdString() + "\n";
  return out;
}

class PanelViewersEndToEnd : public e2e::EndToEnd {
 protected:
  void SetUp() override {
    loop_.emplace();
    e2e::EndToEnd::SetUp();
  }
  void TearDown() override {
    // The consoles have their homes under dir_ and talk to server_, so they are stopped before the
    // base class tears down. Each gets up to 20 seconds after its SIGINT, one after the other.
    for (auto& v : viewers_) {
      if (!v) continue;
      v->signal(SIGINT);
      v->wait_exit(20s);
    }
    e2e::EndToEnd::TearDown();
  }

  // A console viewer of its own home, with its device key made.
  std::array<std::uint8_t, 32> make_viewer(const std::string& name) {
    const core::DiskAllowed test_disk;
    const fs::path home = dir_.path() / name;
    fs::create_directories(e2e::data_of(home));
    // The key is made before the console starts on the same home, so the test knows the public key
    // to put on the host's trusted list.
    auto key = net::identity::load_or_create(e2e::data_of(home) / "device.key");
    EXPECT_TRUE(key);
    auto env = console::testing::zavlink_env(home, name, "info");
    // Nothing listens at this path, so the console cannot reach the desktop's session bus.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent";
    env["ZAVC_FRAMES"] = "1000000";
    // Written last, the server's variables win over entries of the same name set above.
    for (auto& [k, v] : server_->client_vars()) env[k] = v;
    viewers_.push_back(std::make_unique<PtyProcess>(
        std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--console", "--no-lan"}, env));
    // A failed key gives all zeros; the EXPECT above has then already failed the test, though it
    // runs on.
    return key ? key->public_key() : std::array<std::uint8_t, 32>{};
  }

  std::vector<std::unique_ptr<PtyProcess>> viewers_;
};

TEST_F(PanelViewersEndToEnd, EachViewerHasItsLineItsDisconnectAndItsTrust) {
  const fs::path home = dir_.path() / "host";
  fs::create_directories(e2e::data_of(home));
  // The order matters later: viewers_[0] is anna and viewers_[1] is boris.
  const auto anna = make_viewer("anna");
  const auto boris = make_viewer("boris");
  // The host trusts both: they come in without a question.
  std::optional<core::DiskAllowed> test_disk(std::in_place);
  // The host's key is made ahead of the program, because the trusted list is saved with it and the
  // program then starts on this same home.
  auto host_key = net::identity::load_or_create(e2e::data_of(home) / "device.key");
  ASSERT_TRUE(host_key);
  std::vector<account::trust::TrustedDevice> trusted(2);
  trusted[0].name = "anna";
  trusted[0].key = anna;
  trusted[1].name = "boris";
  trusted[1].key = boris;
  ASSERT_TRUE(account::trust::save_trusted_devices(e2e::data_of(home) / "trusted.txt", trusted, *host_key));
  // Ended before the program starts in this process, so it covers only the test's own file work.
  test_disk.reset();

  window_test::use_program_home(home, "host", *server_);
  ASSERT_EQ(window_test::start_program(app_), "");
  ui::MainWindow& w = app_->window();
  ASSERT_TRUE(pump_until([&] { return !w.device_id_text().isEmpty(); }, 60s));
  // The window groups the ID with spaces, the console gets dashes: 123 456 789 is typed as
  // 123-456-789.
  QString host_id = w.device_id_text();
  host_id.replace(' ', '-');
  for (auto& v : viewers_) {
    ASSERT_TRUE(v->wait_for(k_console_viewer_prompt, 30s)) << v->output();
    v->type(host_id.toStdString() + "\n");
  }

  // Two lines, in the sessions' order, each the viewer's own.
  QQuickWindow* window = nullptr;
  ui::SessionPanelFacade* panel = nullptr;
  // Window and facade are looked up anew at each poll, since neither exists until a session
  // starts. The pair from the last, successful look serves the rest of the test.
  ASSERT_TRUE(pump_until(
      [&] {
        window = shown_panel_window();
        panel = panel_facade_of(window);
        return panel && panel->viewer_line_count() == 2;
      },
      90s))
      << viewers_[0]->output() << viewers_[1]->output();
  const auto has = [](const QString& line, const char* text) { return line.contains(QString::fromUtf8(text)); };
  // The line count may reach two before the texts are complete, so the trust mark is polled for
  // separately. The size is checked before the lines are indexed.
  ASSERT_TRUE(pump_until(
      [&] {
        const auto lines = viewer_lines_of(*panel);
        return lines.size() == 2 && has(lines[0].line, "доверенное") && has(lines[1].line, "доверенное");
      },
      10s))
      << viewer_lines_text(viewer_lines_of(*panel));
  EXPECT_EQ(panel->subtitle_text(), "2 подключения");
  ui::test::save_shot(QStringLiteral("panel-two-viewers"), window->grabWindow());
  // Finds a line by the viewer's name, not its position, and returns a copy, or nothing when no
  // line has the name.
  const auto line_of = [&](const char* name) -> std::optional<ui::PanelViewer> {
    for (const auto& l : viewer_lines_of(*panel)) {
      if (has(l.line, name)) return l;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(line_of("anna") && line_of("boris")) << viewer_lines_text(viewer_lines_of(*panel));

  // Anna leaves the trusted list: her line says so at once, Boris's not.
  Q_EMIT w.trusted()->remove_trust(QString::fromStdString(host::key_hex(anna)));
  // Both conditions must hold in the same look, so a change that took the mark from both viewers
  // would not pass.
  EXPECT_TRUE(pump_until(
      [&] {
        const auto a = line_of("anna"), b = line_of("boris");
        return a && b && !has(a->line, "доверенное") && has(b->line, "доверенное");
      },
      20s))
      << viewer_lines_text(viewer_lines_of(*panel));

  // Boris's own "Отключить": his session ends, Anna's goes on.
  const QString boris_key = line_of("boris")->key;
  // Each row has a button of this name; the filter takes the one whose parent row carries Boris's
  // key.
  QQuickItem* button = window_test::shown_item(window->contentItem(), QStringLiteral("disconnect_viewer_button"), 10s,
                                               [&](QQuickItem* b) {
                                                 QQuickItem* row = b->parentItem();
                                                 return row && row->property("key").toString() == boris_key;
                                               });
  ASSERT_NE(button, nullptr);
  window_test::click_item(*window, button);
  const auto& sessions = *app_->context().sessions;
  // The reference follows the live sessions, and the panel must agree with them before the test
  // goes on.
  EXPECT_TRUE(pump_until([&] { return sessions.size() == 1 && panel->viewer_count() == 1; }, 30s))
      << viewer_lines_text(viewer_lines_of(*panel));
  // An assertion, because front() on an empty list would be undefined.
  ASSERT_EQ(host::session_infos(sessions).size(), 1u);
  EXPECT_EQ(host::session_infos(sessions).front().viewer_key, anna);
  // The condition never holds, so this is a two-second wait with events still handled: time for
  // Anna's session to end too, if the click had touched it.
  pump_until([] { return false; }, 2s);
  EXPECT_EQ(sessions.size(), 1u) << "Anna's session goes on";
  EXPECT_TRUE(panel->peer_line().contains("anna")) << panel->peer_line().toStdString();
  EXPECT_EQ(panel->viewer_line_count(), 1);
}

}  // namespace
}  // namespace zavc::gui
