// The set-up of end-to-end cases whose sessions may go through the local
// server's relay: consoles started on the server and its relay, and the
// shown session window of the in-process program.
#pragma once

#include <QGuiApplication>
#include <QQuickWindow>

#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/tests/e2e_fixture.hpp"
#include "console/tests/pty_process.hpp"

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
