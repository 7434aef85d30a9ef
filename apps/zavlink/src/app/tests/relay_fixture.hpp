// The set-up of end-to-end cases whose sessions may go through the local
// server's relay: consoles and the in-process program as the viewer, both on
// the server and its relay, the viewer's session window and its log.
#pragma once

#include <QGuiApplication>
#include <QQuickWindow>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "console/tests/pty_process.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/core/test_hooks.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::gui::e2e {

// The shown session window's facade.
inline QObject* session_facade() {
  for (QWindow* win : QGuiApplication::topLevelWindows()) {
    auto* qw = qobject_cast<QQuickWindow*>(win);
    if (qw && qw->isVisible() && qw->title().startsWith(QStringLiteral("Zavlink — "))) {
      return qw->property("win").value<QObject*>();
    }
  }
  return nullptr;
}

// What the shown session window says of the path, or "no window".
inline std::string session_route_text() {
  QObject* f = session_facade();
  return f ? f->property("connection_text").toString().toStdString() : std::string("no window");
}

// The in-process log's lines that pass `filter`, while it lasts or until
// stop().
class LogCapture {
 public:
  explicit LogCapture(const char* filter) { log::install_for_tests(*log::Filter::parse(filter), false, &text_); }
  ~LogCapture() { stop(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // Takes no more lines; what came.
  const std::string& stop() {
    if (on_) log::uninstall_for_tests();
    on_ = false;
    return text_;
  }

 private:
  std::string text_;
  bool on_ = true;
};

class RelayEndToEnd : public EndToEnd {
 protected:
  // The server writes out its certificate: the relay's TLS needs it.
  RelayEndToEnd() : EndToEnd(ServerStart{.ca_out = true}) {}

  // What a program needs to go through the server's relay too.
  console::testing::ProcessEnv relay_env() const {
    return {{"ZAVC_NO_RELAY", std::nullopt},
            {"ZAVC_SERVER_URL", server_->value("ZAVC_SERVER_URL")},
            {"ZAVC_SERVER_CA", server_->value("ZAVC_SERVER_CA")}};
  }
  // A console of `name` on the server and its relay, with `extra` in its
  // environment, its switches after "--console", its standard error in
  // `log` when given. It lets everyone in.
  std::unique_ptr<console::testing::PtyProcess> console(const std::string& name,
                                                        const console::testing::ProcessEnv& extra,
                                                        const std::vector<std::string>& args,
                                                        std::optional<std::string> log = std::nullopt) {
    auto env = console::testing::zavlink_env(home(name), name);
    for (auto& [k, v] : server_->client_vars()) env[k] = v;
    for (auto& [k, v] : relay_env()) env[k] = v;
    env["ZAVC_AUTO_ALLOW"] = "1";
    for (auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> argv{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--console"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto p = std::make_unique<console::testing::PtyProcess>(std::move(argv), std::move(env), std::move(log));
    EXPECT_TRUE(p->started());
    return p;
  }
  // This process goes through the server's relay too.
  void use_relay_here() const {
    for (auto& [k, v] : relay_env()) {
      if (v) {
        ::setenv(k.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(k.c_str());
      }
    }
  }
  // The in-process program as "viewer" on the server and its relay, the
  // variables of `env` set for its start only; an error text, or empty.
  std::string start_viewer(const std::map<std::string, std::string>& env = {}) {
    window_test::use_program_home(home("viewer"), "viewer", *server_);
    use_relay_here();
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    const core::TestHooks hooks = core::TestHooks::from_env();
    for (const auto& [k, v] : env) ::unsetenv(k.c_str());
    loop_.emplace();
    return window_test::start_program(app_, {}, hooks);
  }
  // That viewer to the host of `id` by "Авто": true once the session is up,
  // else a failure is added.
  bool viewer_connects(const std::string& id) {
    ui::MainWindow& w = app_->window();
    w.set_connect_text(QString::fromStdString(id));
    w.start_connect();
    if (!window_test::pump_until([&] { return w.connect_phase() != ui::ConnectPhase::Connecting; }, 60s)) {
      ADD_FAILURE() << "still connecting after a minute";
      return false;
    }
    if (w.connect_phase() != ui::ConnectPhase::Connected) {
      ADD_FAILURE() << "not connected: " << w.connect_error_text().toStdString();
      return false;
    }
    return true;
  }
  // The ID a console shows once the server gave it one, or empty.
  static std::string id_of(console::testing::PtyProcess& p) {
    static const std::regex prompt(R"(\] ID, адрес или код \(Enter — ждать, «помощь» — команды\): )");
    static const std::regex id(R"(Ваш ID: +(\d{3}-\d{3}-\d{3}))");
    if (!p.wait_for(prompt, 60s)) return {};
    auto found = p.wait_for(id, 60s);
    return found ? found->first : std::string();
  }
};

}  // namespace zavc::gui::e2e
