// The windowed program in-process as the host, a console viewer as a
// process, a local service server between them: files dropped on the host's
// chat window (opened from the session panel) land in the viewer's
// downloads, and the window's one row for them ends as the viewer's answer
// says.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "app/areas.hpp"
#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/chat_window.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/question_facades.hpp"
#include "zavc/ui/session_panel.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
using console::testing::PtyProcess;
using namespace std::chrono_literals;
using e2e::read_text;
using window_test::pump_until;

const std::regex k_viewer_prompt(R"(\] ID, адрес или код \(Enter — ждать, «помощь» — команды\): )");

// The facade a shown top-level window of this title holds in `property`.
template <class Facade>
Facade* shown_facade(const QString& title, const char* property) {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* qw = qobject_cast<QQuickWindow*>(w);
    if (!qw || !qw->isVisible() || (!title.isEmpty() && qw->title() != title)) continue;
    if (auto* f = qobject_cast<Facade*>(qw->property(property).value<QObject*>())) return f;
  }
  return nullptr;
}

// The chat rows as "text | meta" lines, for the failure messages.
std::string rows_text(ui::ChatWindowFacade& chat) {
  std::string out;
  for (const ui::ChatMessage& m : chat.rows().rows()) out += (m.text + " | " + m.meta).toStdString() + "\n";
  return out;
}

class HostChatFilesEndToEnd : public e2e::EndToEnd {
 protected:
  void SetUp() override {
    loop_.emplace();
    e2e::EndToEnd::SetUp();
  }

  void TearDown() override {
    if (viewer_) {
      viewer_->signal(SIGINT);
      viewer_->wait_exit(20s);
    }
    e2e::EndToEnd::TearDown();
  }

  fs::path viewer_home_ = dir_.path() / "viewer";
  std::unique_ptr<PtyProcess> viewer_;
};

TEST_F(HostChatFilesEndToEnd, DroppedFilesReachTheViewerAndTheRowSaysSaved) {
  const fs::path home = dir_.path() / "host";
  fs::create_directories(home);
  window_test::use_program_home(home, "host", *server_);
  ASSERT_EQ(window_test::start_program(app_), "");
  ui::MainWindow& w = app_->window();
  QString host_id = w.device_id_text();
  host_id.replace(' ', '-');

  // The console viewer asks; the host lets it in.
  auto env = console::testing::zavlink_env(viewer_home_, "viewer", "info");
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent";
  env["ZAVC_FRAMES"] = "1000000";
  for (auto& [k, v] : server_->client_vars()) env[k] = v;
  viewer_ = std::make_unique<PtyProcess>(
      std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--console", "--no-lan"}, env);
  ASSERT_TRUE(viewer_->wait_for(k_viewer_prompt, 30s)) << viewer_->output();
  viewer_->type(host_id.toStdString() + "\n");
  ui::RequestWindowFacade* request = nullptr;
  ASSERT_TRUE(pump_until(
      [&] {
        request = shown_facade<ui::RequestWindowFacade>(QStringLiteral("Zavlink — запрос на подключение"), "facade");
        return request != nullptr;
      },
      60s))
      << viewer_->output();
  request->set_allow_files(true);
  Q_EMIT request->accept();

  // The session panel's chat button opens the chat window, pressed once:
  // the viewer may say it takes files only after the window is open, and
  // the attach buttons must follow by themselves.
  ui::SessionPanelFacade* panel = nullptr;
  ASSERT_TRUE(pump_until([&] { return (panel = shown_facade<ui::SessionPanelFacade>({}, "panel")) != nullptr; }, 60s))
      << viewer_->output();
  Q_EMIT panel->open_chat();
  ui::ChatWindowFacade* chat = nullptr;
  ASSERT_TRUE(pump_until(
      [&] {
        chat = shown_facade<ui::ChatWindowFacade>(QStringLiteral("Zavlink — чат"), "chat");
        return chat != nullptr && chat->files_allowed();
      },
      60s))
      << viewer_->output();

  // One file and one with a Cyrillic name, dropped together.
  const fs::path a = dir_.path() / "from_host.txt";
  const fs::path b = dir_.path() / "отчёт хоста.bin";
  std::ofstream(a, std::ios::binary) << "от хоста";
  std::ofstream(b, std::ios::binary) << std::string(200 * 1024, 'z');
  Q_EMIT chat->files_dropped({QUrl::fromLocalFile(QString::fromStdString(a.string())),
                              QUrl::fromLocalFile(QString::fromStdString(b.string()))});

  const fs::path downloads = viewer_home_ / "Downloads" / "Zavlink";
  EXPECT_TRUE(pump_until(
      [&] {
        return read_text(downloads / a.filename()) == "от хоста" &&
               read_text(downloads / b.filename()) == std::string(200 * 1024, 'z');
      },
      60s))
      << viewer_->output() << rows_text(*chat);
  EXPECT_TRUE(pump_until(
      [&] {
        // The two went as one batch: one row, answered once both were saved.
        const auto& rows = chat->rows().rows();
        return rows.size() == 1 && rows[0].mine &&
               rows[0].text == QStringLiteral("«from_host.txt» и «отчёт хоста.bin»") &&
               rows[0].meta == QStringLiteral("сохранено у собеседника");
      },
      60s))
      << rows_text(*chat);
  EXPECT_EQ(rows_text(*chat).find("не отправлен"), std::string::npos) << rows_text(*chat);
}

}  // namespace
}  // namespace zavc::gui
