// Two real zavlink consoles with separate homes against a local service
// server, driven through pseudo-terminals as a person would type.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "app/tests/e2e_fixture.hpp"
#include "console/tests/pty_process.hpp"
#include "console/tests/x11_pattern.hpp"
#include "x_server.hpp"
#include "main/server_config.hpp"
#include "zavc/viewer/frame_loop.hpp"
#include "zavc/viewer/session.hpp"
#include "zavc/net/connect_flow.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::console {
namespace {

namespace fs = std::filesystem;
using testing::PtyProcess;
using namespace std::chrono_literals;

const std::regex k_prompt(R"(\] ID, адрес или код \(Enter — ждать, «помощь» — команды\): )");
const std::regex k_code(R"(Код проверки: (\d\d \d\d \d\d))");

class Consoles : public gui::e2e::EndToEnd {
 protected:
  // The consoles are processes of the program: this one shows no windows.
  void start_gui() override {}

  std::unique_ptr<PtyProcess> zavlink(const std::string& name, std::vector<std::string> args,
                                      std::map<std::string, std::optional<std::string>> env = {},
                                      std::optional<std::string> stderr_file = std::nullopt) {
    auto all = testing::zavlink_env(dir_.path() / name, name);
    for (auto& [k, v] : server_->client_vars()) all[k] = v;
    if (display_) all["DISPLAY"] = *display_;
    for (auto& [k, v] : env) all[k] = v;
    args.insert(args.begin(), zavc::test::binary_path(ZAVLINK_BINARY).string());
    auto p = std::make_unique<PtyProcess>(std::move(args), std::move(all), std::move(stderr_file));
    EXPECT_TRUE(p->started());
    return p;
  }

  // The port a host with --ip listens on, as its status line says: a free
  // one of its own (the test environment asks for any), or the fixed one.
  static std::uint16_t ip_port(PtyProcess& host) {
    auto port = host.wait_for(std::regex(R"(Приём по IP: порт (\d+)\.)"), 10s);
    return port ? static_cast<std::uint16_t>(std::stoi(port->first)) : 0;
  }
  static std::string local_ip_address(PtyProcess& host) { return fmt::format("127.0.0.1:{}", ip_port(host)); }
  std::optional<std::string> display_;  // a private display for the hosts

  // Ctrl-D, then Ctrl-C once the console waits for it: a normal end. On
  // busy CPUs under the sanitizers its exit has taken over 15 s.
  static void end(PtyProcess& p) {
    p.end_input();
    ASSERT_TRUE(p.wait_interrupt_handled(10s)) << p.output();
    p.signal(SIGINT);
    EXPECT_EQ(p.wait_exit(60s), 0) << p.output();
  }
  // A host and a viewer with their relays on, against `server`; the viewer
  // connects by ID, takes three frames and both end.
  void three_frames_by_id_with_relays(zavc::test::ServerProcess& server,
                                      std::map<std::string, std::optional<std::string>> viewer_extra = {},
                                      std::optional<std::string> viewer_log = std::nullopt) {
    std::map<std::string, std::optional<std::string>> env{{"ZAVC_NO_RELAY", std::nullopt}};
    for (const char* name : {"ZAVC_SERVER_KEY", "ZAVC_SERVER_ADDR", "ZAVC_SERVER_URL", "ZAVC_SERVER_CA"}) {
      env[name] = server.value(name);
    }
    auto host_env = env;
    host_env["ZAVC_AUTO_ALLOW"] = "1";
    auto host = zavlink("host", {"--console", "--no-lan"}, host_env);
    // The ID comes with the status, or a little later once the server has
    // logged in to its relay too.
    const std::regex k_id(R"(Ваш ID: +(\d{3}-\d{3}-\d{3}))");
    ASSERT_TRUE(host->wait_for(k_prompt, 60s)) << host->output();
    auto host_id = host->wait_for(k_id, 60s);
    ASSERT_TRUE(host_id) << host->output();

    auto viewer_env = env;
    viewer_env["ZAVC_FRAMES"] = "3";
    for (auto& [k, v] : viewer_extra) viewer_env[k] = v;
    auto viewer = zavlink("viewer", {"--console", "--no-lan"}, viewer_env, std::move(viewer_log));
    ASSERT_TRUE(viewer->wait_for(k_prompt, 60s)) << viewer->output();
    ASSERT_TRUE(viewer->wait_for(k_id, 60s)) << viewer->output();
    viewer->type(host_id->first + "\n");
    ASSERT_TRUE(viewer->wait_for_text("  Разрешено (через сервер). Соединяюсь…", 40s)) << viewer->output();
    ASSERT_TRUE(viewer->wait_for(std::regex(R"(получено кадров: 3, последний \d+×\d+\r\n)"), 40s)) << viewer->output();
    ASSERT_TRUE(viewer->wait_for_text("  Отключено.", 10s)) << viewer->output();
    end(*viewer);
    end(*host);
  }

  // "стоп" at the host breaks the one session, the viewer hears of it, and
  // both consoles end.
  static void stop_session_at_host(PtyProcess& host, PtyProcess& viewer) {
    const std::size_t from = host.size();
    host.type("стоп\n");
    EXPECT_TRUE(host.wait_for_text("  Разорвано сессий: 1.", 10s, from)) << host.output().substr(from);
    EXPECT_TRUE(viewer.wait_for_text("  Сессия прервалась: хост завершил сессию", 10s)) << viewer.output();
    end(viewer);
    end(host);
  }
};

TEST_F(Consoles, CommandsAndStatusWithoutIpOrLan) {
  auto c = zavlink("host", {"--console", "--no-lan"});
  ASSERT_TRUE(c->wait_for(k_prompt, 30s)) << c->output();
  std::string start = c->output();
  EXPECT_TRUE(start.starts_with("Zavlink · прототип 0.30 — консоль\r\nПодключаюсь к серверу…\r\n")) << start;
  EXPECT_TRUE(std::regex_search(start, std::regex(R"(  Ваш ID:  \d{3}-\d{3}-\d{3}\r\n)"))) << start;
  EXPECT_NE(start.find("  Локальная сеть: выключено.  Приём по IP: выключен (запуск с --ip).  Запасной режим: в "
                       "локальной сети (без DHT).\r\n"),
            std::string::npos)
      << start;
  EXPECT_EQ(start.find("ZAVC_AUTO_ALLOW"), std::string::npos);
  // Nobody is asked at a console: it says so instead of promising a question.
  EXPECT_NE(start.find("  Консоль подключается к другим компьютерам, а входящие запросы отклоняет"), std::string::npos)
      << start;
  EXPECT_EQ(start.find("подтверждаете сами"), std::string::npos) << start;
  EXPECT_NE(start.find("\r\n[Авто] ID, адрес"), std::string::npos);

  struct Step {
    std::string typed;
    std::string expected;
  };
  const Step steps[] = {
      {"", "[Авто] ID"},
      {"   ", "[Авто] ID"},
      {"ПОМОЩЬ", "    помощь                              — эта справка\r\n\r\n"},
      {"режим", "  Режимы: авто, лан, ip, запасной.\r\n"},
      {"режим куда", "  Режим «куда» не понят. Режимы: авто, лан, ip, запасной.\r\n"},
      // A line cut mid-character: not understood, and the console goes on.
      {"длинная строк\xd0", "  Строка не понята: в ней есть байты не в UTF-8"},
      {"помощь", "    помощь                              — эта справка\r\n"},
      // A port out of range is refused before anything is asked of the address.
      {"127.0.0.1:70000", "  неверный порт «70000»\r\n"},
      {"РЕЖИМ IP", "  Способ подключения: По IP.\r\n\r\n[По IP] ID"},
      {"режим авто", "  Способ подключения: Авто.\r\n"},
      {"стоп всё", "  Разорвано сессий: 0.\r\n"},
      {"q", "  Разорвано сессий: 0.\r\n"},
      {"адреса", "  Приём по IP выключен. Запустите с параметром --ip.\r\n"},
      {"рядом", "  Поиск в локальной сети выключен.\r\n"},
      {"лан", "  Поиск в локальной сети выключен.\r\n"},
      {"рядом 5", "  В ID допустимы только цифры\r\n"},
      {"код", "  Продиктуйте его, если сервер недоступен: по коду вас найдут через DHT и relay.\r\n"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.typed);
    const std::size_t from = c->size();
    c->type(s.typed + "\n");
    ASSERT_TRUE(c->wait_for_text(s.expected, 10s, from)) << c->output().substr(from);
  }
  // The fallback code: 13 groups of 4 symbols.
  auto code = c->wait_for(std::regex(R"(\r\n    ((?:[a-z0-9]{4} ){12}[a-z0-9]{4})\r\n)"), 1s);
  ASSERT_TRUE(code) << c->output();
  EXPECT_EQ(c->output().find("узнаю ключ компьютера"), std::string::npos) << c->output();

  // The own code with one symbol lost is a code with a typo, not a bad ID.
  const std::size_t from = c->size();
  c->type(code->first.substr(1) + "\n");
  EXPECT_TRUE(c->wait_for_text("  код запасного режима не сходится — проверьте, нет ли в нём опечатки\r\n", 10s, from))
      << c->output().substr(from);
  end(*c);
}

TEST_F(Consoles, InputAtItsEndFromTheStartServesUntilCtrlC) {
  auto c = zavlink("host", {"--console", "--no-lan"});
  c->end_input();
  ASSERT_TRUE(c->wait_for(k_prompt, 30s)) << c->output();
  // Still serving after the end of input, until Ctrl-C.
  EXPECT_EQ(c->wait_exit(1s), -1) << c->output();
  ASSERT_TRUE(c->wait_interrupt_handled(1s));
  c->signal(SIGINT);
  EXPECT_EQ(c->wait_exit(15s), 0) << c->output();
}

TEST_F(Consoles, ViewerConnectsByAddressAndByIdWithTheSameCodeAndCountsFrames) {
  auto host = zavlink("host", {"--console", "--ip", "--no-lan"}, {{"ZAVC_AUTO_ALLOW", "1"}});
  ASSERT_TRUE(host->wait_for(k_prompt, 30s)) << host->output();
  EXPECT_NE(host->output().find("ZAVC_AUTO_ALLOW=1"), std::string::npos);
  const std::uint16_t port = ip_port(*host);
  ASSERT_NE(port, 0) << host->output();
  const std::string address = fmt::format("127.0.0.1:{}", port);
  auto host_id = host->wait_for(std::regex(R"(Ваш ID:  (\d{3}-\d{3}-\d{3}))"), 1s);
  ASSERT_TRUE(host_id) << host->output();

  const std::size_t from = host->size();
  host->type("адреса\n");
  ASSERT_TRUE(host->wait_for_text(
      fmt::format("  Через интернет нужен белый IP или проброс порта {} (UDP и TCP).", port), 10s, from));
  EXPECT_TRUE(std::regex_search(
      host->output().substr(from),
      std::regex(fmt::format(R"(Подключиться по IP можно по адресам: (\d+\.\d+\.\d+\.\d+:{}(, )?)+\r\n)", port))))
      << host->output().substr(from);

  auto viewer = zavlink("viewer", {"--console", "--no-lan"}, {{"ZAVC_FRAMES", "3"}});
  ASSERT_TRUE(viewer->wait_for(k_prompt, 30s)) << viewer->output();
  viewer->type(address + "\n");
  ASSERT_TRUE(viewer->wait_for_text("  Подключение к " + address + "…", 10s));
  auto viewer_code = viewer->wait_for(k_code, 30s);
  ASSERT_TRUE(viewer_code) << viewer->output();
  auto host_code = host->wait_for(k_code, 10s);
  ASSERT_TRUE(host_code) << host->output();
  EXPECT_EQ(viewer_code->first, host_code->first);
  EXPECT_TRUE(host->wait_for_text("     Вы разрешили подключение.", 10s)) << host->output();
  EXPECT_NE(host->output().find("(напрямую)"), std::string::npos) << host->output();

  ASSERT_TRUE(viewer->wait_for_text("  Разрешено (по IP). Соединяюсь…", 20s)) << viewer->output();
  ASSERT_TRUE(viewer->wait_for(std::regex(R"(получено кадров: 3, последний \d+×\d+\r\n)"), 40s)) << viewer->output();
  ASSERT_TRUE(viewer->wait_for_text("  Отключено.", 10s)) << viewer->output();

  // The same host by its ID, through the server.
  const std::size_t viewer_from = viewer->size();
  const std::size_t host_from = host->size();
  viewer->type(host_id->first + "\n");
  auto by_id_code = viewer->wait_for(k_code, 30s, viewer_from);
  ASSERT_TRUE(by_id_code) << viewer->output().substr(viewer_from);
  auto host_by_id_code = host->wait_for(k_code, 10s, host_from);
  ASSERT_TRUE(host_by_id_code) << host->output().substr(host_from);
  EXPECT_EQ(by_id_code->first, host_by_id_code->first);
  EXPECT_NE(host->output().find("(через сервер)", host_from), std::string::npos) << host->output().substr(host_from);
  ASSERT_TRUE(viewer->wait_for_text("  Разрешено (через сервер). Соединяюсь…", 20s, viewer_from))
      << viewer->output().substr(viewer_from);
  ASSERT_TRUE(viewer->wait_for(std::regex(R"(получено кадров: 3, последний \d+×\d+\r\n)"), 40s, viewer_from));
  ASSERT_TRUE(viewer->wait_for_text("  Отключено.", 10s, viewer_from)) << viewer->output().substr(viewer_from);

  end(*viewer);
  end(*host);
}

// A network that drops UDP to the server's QUIC port but lets its relay
// through: both consoles get their IDs over the relay, and the viewer
// still connects to the host by ID.
TEST_F(Consoles, OnlyTheRelayReachesTheServerAndAViewerStillConnectsById) {
  zavc::test::ServerProcess relayed({"--key", (dir_.path() / "relayed.key").string(), "--fault", "quic:drop-direct",
                                     "--ca-out", (dir_.path() / "relayed-ca.pem").string()},
                                    /*quiet=*/true);
  ASSERT_TRUE(relayed.wait_ready()) << relayed.text();
  three_frames_by_id_with_relays(relayed);
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// With its port held by another program the host listens on a port of its
// own, says which, and a viewer gets in there. The port held is one this
// case took, given as the host's, rather than 7844, which anyone may hold.
TEST_F(Consoles, AHostWhosePortIsHeldListensOnAnotherAndSaysWhich) {
  const int held = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(held, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof a;
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&a), &size), 0);
  const std::uint16_t taken = ntohs(a.sin_port);

  auto host = zavlink("host", {"--console", "--ip", "--no-lan"},
                      {{"ZAVC_AUTO_ALLOW", "1"}, {"ZAVC_TEST_DIRECT_PORT", std::to_string(taken)}});
  ASSERT_TRUE(host->wait_for(k_prompt, 30s)) << host->output();
  const std::uint16_t port = ip_port(*host);
  ASSERT_NE(port, 0) << host->output();
  EXPECT_NE(port, taken) << host->output();
  auto viewer = zavlink("viewer", {"--console", "--no-lan"}, {{"ZAVC_FRAMES", "3"}});
  ASSERT_TRUE(viewer->wait_for(k_prompt, 30s)) << viewer->output();
  viewer->type(local_ip_address(*host) + "\n");
  EXPECT_TRUE(viewer->wait_for(std::regex(R"(получено кадров: 3, последний \d+×\d+\r\n)"), 60s)) << viewer->output();
  ::close(held);
  end(*viewer);
  end(*host);
}

// The console asks nobody: without the test switch it refuses, and says
// that the console admits no one rather than that the user refused.
TEST_F(Consoles, WithoutAutoAllowTheConsoleRefusesAndSaysWhy) {
  auto host = zavlink("host", {"--console", "--ip", "--no-lan"});
  ASSERT_TRUE(host->wait_for(k_prompt, 30s)) << host->output();
  auto viewer = zavlink("viewer", {"--console", "--no-lan"});
  ASSERT_TRUE(viewer->wait_for(k_prompt, 30s)) << viewer->output();
  viewer->type(local_ip_address(*host) + "\n");
  ASSERT_TRUE(viewer->wait_for_text("  Не получилось: на хосте отклонили запрос", 40s)) << viewer->output();
  ASSERT_TRUE(
      host->wait_for_text("\n→ отклонено\r\n     Запрос отклонён: консоль не принимает входящие подключения. "
                          "Чтобы к вам подключились, запустите Zavlink с окном (без --console).\r\n",
                          10s))
      << host->output();
  const std::string said = host->output();
  EXPECT_TRUE(std::regex_search(
      said, std::regex(R"(\r\n  \?  Запрос на подключение от (\d{3}-\d{3}-\d{3}|без ID \(ключ [0-9a-f]+\)) )"
                       R"(\(напрямую\)\. Код проверки: \d\d \d\d \d\d\r\n)")))
      << said;
  EXPECT_EQ(said.find("окне с вопросом"), std::string::npos) << said;
  EXPECT_EQ(said.find("Вы отклонили"), std::string::npos) << said;
  EXPECT_EQ(count_of(said, "Запрос на подключение от"), 1u) << said;
  end(*viewer);
  end(*host);
}

TEST_F(Consoles, CtrlCOnEitherSideIsNoticedByTheOtherAtOnce) {
  auto host = zavlink("host", {"--console", "--ip", "--no-lan"}, {{"ZAVC_AUTO_ALLOW", "1"}});
  ASSERT_TRUE(host->wait_for(k_prompt, 30s)) << host->output();

  // The viewer ends: Ctrl-C, SIGTERM as a service manager would send it,
  // and SIGKILL, after which nothing more comes from it.
  // A new viewer in session with the host; from: where the host's output of it starts.
  std::size_t host_from = 0;
  const auto session = [&](std::unique_ptr<PtyProcess>& viewer) {
    viewer = zavlink("viewer", {"--console", "--no-lan"}, {{"ZAVC_FRAMES", "1000000"}});
    ASSERT_TRUE(viewer->wait_for(k_prompt, 30s)) << viewer->output();
    host_from = host->size();
    viewer->type(local_ip_address(*host) + "\n");
    ASSERT_TRUE(host->wait_for_text("ИДЁТ СЕССИЯ", 30s, host_from)) << host->output().substr(host_from);
    ASSERT_TRUE(viewer->wait_for_text("  Соединение установлено.", 30s)) << viewer->output();
  };
  for (int sig : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    std::unique_ptr<PtyProcess> viewer;
    ASSERT_NO_FATAL_FAILURE(session(viewer));
    ASSERT_TRUE(viewer->wait_interrupt_handled(1s));
    viewer->signal(sig);
    // An ending viewer says so, and the host knows at once; a killed one
    // falls silent, and the host gives it up by the 6-second idle limit
    // (it took 30 s once). 10 s and 15 s leave a busy machine its room.
    EXPECT_TRUE(host->wait_for_text("  ○  Сессия завершена", sig == SIGKILL ? 15s : 10s, host_from))
        << host->output().substr(host_from);
    const int code = viewer->wait_exit(10s);
    if (sig != SIGKILL) {
      EXPECT_EQ(code, 0) << viewer->output();
    }
  }

  // The host ends: its viewer says at once who ended the session.
  std::unique_ptr<PtyProcess> viewer;
  ASSERT_NO_FATAL_FAILURE(session(viewer));
  host->signal(SIGINT);
  EXPECT_TRUE(viewer->wait_for_text("  Сессия прервалась: хост завершил сессию\r\n", 10s)) << viewer->output();
  EXPECT_EQ(host->wait_exit(10s), 0) << host->output();
  EXPECT_NE(host->output().find("  Разорвано сессий: 1.", host_from), std::string::npos) << host->output();
  end(*viewer);
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both consoles on the server's relay: the host offers the relay and its
// addresses, and the viewer's route tries the relay alone first, which
// answers within its wait and carries the session.
TEST_F(Consoles, AHostOfferingTheRelayAndAddressesIsReachedThroughTheRelayFirst) {
  // A server that writes out its certificate, which the relay's TLS needs.
  zavc::test::ServerProcess server(
      {"--key", (dir_.path() / "relay.key").string(), "--ca-out", (dir_.path() / "relay-ca.pem").string()},
      /*quiet=*/true);
  ASSERT_TRUE(server.wait_ready()) << server.text();
  const fs::path log = dir_.path() / "viewer.log";
  three_frames_by_id_with_relays(server, {{"ZAVC_LOG", "warn,zavlink_poc::viewer=info,zavc_net::route=debug"}},
                                 log.string());
  const std::string written = read_all(log);
  EXPECT_NE(written.find("сеанс: соединение с хостом path=relay, "), std::string::npos) << written;
  EXPECT_EQ(written.find("пробую все пути"), std::string::npos) << written;
}

// Found on the local network and refused there: the viewer does not ask
// again through the server, so the host sees one request.
TEST_F(Consoles, ARefusalOnTheLocalNetworkEndsTheAttempt) {
  auto host = zavlink("host", {"--console"});
  ASSERT_TRUE(host->wait_for(k_prompt, 30s)) << host->output();
  auto host_id = host->wait_for(std::regex(R"(Ваш ID:  (\d{3}-\d{3}-\d{3}))"), 1s);
  ASSERT_TRUE(host_id) << host->output();
  auto viewer = zavlink("viewer", {"--console"});
  ASSERT_TRUE(viewer->wait_for(k_prompt, 30s)) << viewer->output();
  const bool seen = zavc::test::wait_until(
      [&] {
        const std::size_t from = viewer->size();
        viewer->type("рядом\n");
        return viewer->wait_for_text(host_id->first, 1s, from);
      },
      20s);
  ASSERT_TRUE(seen) << viewer->output();

  const std::size_t from = viewer->size();
  viewer->type(host_id->first + "\n");
  ASSERT_TRUE(viewer->wait_for_text("  Не получилось: на хосте отклонили запрос", 40s, from)) << viewer->output();
  const std::string said = viewer->output().substr(from);
  EXPECT_NE(said.find("найден в локальной сети"), std::string::npos) << said;
  EXPECT_EQ(said.find("запрос через сервер"), std::string::npos) << said;
  ASSERT_TRUE(viewer->wait_for(k_prompt, 10s, from));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(count_of(host->output(), "Запрос на подключение от"), 1u) << host->output();
  end(*viewer);
  end(*host);
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The data folder holds the device key: made 0700 on every path, and a
// wider one narrowed once, with a log line.
TEST_F(Consoles, TheDataFolderIsTheOwnersOnly) {
  auto print_id = zavlink("fresh", {"--print-id"});
  EXPECT_EQ(print_id->wait_exit(40s), 0) << print_id->output();
  EXPECT_EQ(mode_of(home("fresh") / ".local" / "share" / "Zavlink"), 0700u);

  const fs::path wide = home("wide") / ".local" / "share" / "Zavlink";
  fs::create_directories(wide);
  fs::permissions(wide, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  ASSERT_EQ(mode_of(wide), 0755u);
  const std::string narrowed = "папка данных была открыта для других — права сужены до 0700";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto c = zavlink("wide", {"--console", "--no-lan"}, {{"ZAVC_LOG", "warn"}});
    ASSERT_TRUE(c->wait_for(k_prompt, 30s)) << c->output();
    EXPECT_EQ(mode_of(wide), 0700u);
    EXPECT_EQ(count_of(c->output(), narrowed), run == 0 ? 1u : 0u) << c->output();
    // On a terminal the log keeps its colours.
    if (run == 0) {
      EXPECT_NE(c->output().find("\x1b["), std::string::npos) << c->output();
    }
    end(*c);
  }
}

// Log lines in a file or a pipe carry no colour codes.
TEST_F(Consoles, LogsWrittenToAFileHaveNoColourCodes) {
  const fs::path log = dir_.path() / "stderr.txt";
  auto c = zavlink("host", {"--console", "--no-lan"}, {{"ZAVC_LOG", "info"}}, log.string());
  ASSERT_TRUE(c->wait_for(k_prompt, 30s)) << c->output();
  end(*c);
  const std::string written = read_all(log);
  EXPECT_NE(written.find("зарегистрирован"), std::string::npos) << written;
  EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
  EXPECT_EQ(c->output().find('\x1b'), std::string::npos) << c->output();
}

// What the system says in English never reaches the user.
TEST_F(Consoles, SystemErrorsAreSaidInRussian) {
  const std::vector<std::string> english = {"Odd number",         "Invalid character", "invalid socket",
                                            "Connection refused", "Host not found",    "not found",
                                            "early eof"};
  auto no_english = [&](const std::string& said) {
    for (const auto& e : english) EXPECT_EQ(said.find(e), std::string::npos) << e << " in " << said;
  };
  struct BadVar {
    std::string name, value, said;
  };
  const BadVar vars[] = {
      {"ZAVC_SERVER_KEY", "abc",
       "Ошибка: ZAVC_SERVER_KEY: ключ сервера не понят — нужны 64 шестнадцатеричные цифры: нечётное число цифр"},
      {"ZAVC_SERVER_ADDR", "сервер",
       "Ошибка: ZAVC_SERVER_ADDR: адрес сервера «сервер» не понят — нужен вид 127.0.0.1:7843 или [::1]:7843"},
  };
  for (const auto& v : vars) {
    SCOPED_TRACE(v.name);
    auto c = zavlink("bad", {"--console", "--no-lan"}, {{v.name, v.value}});
    EXPECT_EQ(c->wait_exit(20s), 1) << c->output();
    EXPECT_TRUE(c->wait_for_text(v.said, 5s)) << c->output();
    no_english(c->output());
  }

  // A server that proves another key: said at once, not as a silent server.
  auto other_key = sign::crypto::generate_device_key();
  ASSERT_TRUE(other_key);
  std::string hex;
  for (auto b : other_key->public_key()) hex += fmt::format("{:02x}", b);
  auto c = zavlink("wrong-key", {"--console", "--no-lan"}, {{"ZAVC_SERVER_KEY", hex}});
  ASSERT_TRUE(c->wait_for(k_prompt, 30s)) << c->output();
  EXPECT_TRUE(
      c->wait_for_text("  Сервер не принят: ключ сервера не совпадает — по этому адресу другой сервер или "
                       "задан неверный ZAVC_SERVER_KEY.",
                       10s))
      << c->output();

  // Nobody at the address, and a name nobody knows.
  std::uint16_t closed_port = 0;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    closed_port = a.local_endpoint().port();
  }
  std::size_t from = c->size();
  c->type("127.0.0.1:" + std::to_string(closed_port) + "\n");
  EXPECT_TRUE(
      c->wait_for_text(": соединение отклонено — на том компьютере не включён приём по IP или порт закрыт", 20s, from))
      << c->output().substr(from);
  from = c->size();
  c->type("no-such-host.invalid\n");
  EXPECT_TRUE(c->wait_for_text("  Не получилось: адрес «no-such-host.invalid» не найден", 30s, from))
      << c->output().substr(from);
  ASSERT_TRUE(c->wait_for(k_prompt, 10s, from));
  no_english(c->output());
  end(*c);
}

// A host without a display says so once, answers at once, and its viewer
// learns why no picture comes.
TEST_F(Consoles, AHostWithoutADisplayTellsTheViewerWhy) {
  auto host = zavlink("host", {"--console", "--ip", "--no-lan"},
                      {{"ZAVC_AUTO_ALLOW", "1"}, {"DISPLAY", std::nullopt}, {"ZAVC_LOG", "warn"}});
  ASSERT_TRUE(host->wait_for(k_prompt, 30s)) << host->output();
  auto viewer = zavlink("viewer", {"--console", "--no-lan"}, {{"ZAVC_FRAMES", "3"}});
  ASSERT_TRUE(viewer->wait_for(k_prompt, 30s)) << viewer->output();
  viewer->type(local_ip_address(*host) + "\n");
  ASSERT_TRUE(viewer->wait_for_text("  Разрешено (по IP). Соединяюсь…", 30s)) << viewer->output();
  const auto allowed = std::chrono::steady_clock::now();
  ASSERT_TRUE(viewer->wait_for_text("  Соединение установлено.", 5s)) << viewer->output();
  EXPECT_TRUE(viewer->wait_for_text("  Хост: Экран не захватывается: ", 5s)) << viewer->output();
  EXPECT_LT(std::chrono::steady_clock::now() - allowed, 5s);
  EXPECT_TRUE(host->wait_for_text("экран не видит — захват не работает", 5s)) << host->output();
  EXPECT_EQ(host->output().find("видит экран и может управлять"), std::string::npos) << host->output();

  // The capture keeps trying for a while; the log says it once.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(count_of(host->output(), "захват экрана недоступен"), 1u) << host->output();
  stop_session_at_host(*host, *viewer);
}

std::string random_bytes(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

TEST_F(Consoles, TestSendArrivesByteIdenticalInTheHostsDownloads) {
  const std::string content = random_bytes(700 * 1024);
  const fs::path file = dir_.path() / "отчёт.bin";
  std::ofstream(file, std::ios::binary) << content;

  auto host = zavlink("host", {"--console", "--ip", "--no-lan"}, {{"ZAVC_AUTO_ALLOW", "1"}});
  ASSERT_TRUE(host->wait_for(k_prompt, 30s)) << host->output();
  auto viewer =
      zavlink("viewer", {"--console", "--no-lan"}, {{"ZAVC_FRAMES", "1000000"}, {"ZAVC_TEST_SEND", file.string()}});
  ASSERT_TRUE(viewer->wait_for(k_prompt, 30s)) << viewer->output();
  viewer->type(local_ip_address(*host) + "\n");
  ASSERT_TRUE(viewer->wait_for_text("[файлы] сохранено 1 из 1, ошибок 0", 60s)) << viewer->output();
  const fs::path arrived = home("host") / "Downloads" / "Zavlink" / "отчёт.bin";
  EXPECT_EQ(read_all(arrived), content);

  // The session would run on for its million frames: the host ends it.
  stop_session_at_host(*host, *viewer);
}

// Hostile clients of the direct-IP key service, all at once: connections
// that never read, ones pushing junk and never reading, and ones reset as
// soon as they are open. Everything closes with the object.
class TcpFlood {
 public:
  TcpFlood(std::uint16_t port, int silent, int pushers, int resets) {
    std::vector<int> reset_fds;
    for (int i = 0; i < resets; ++i) reset_fds.push_back(open_one(port));
    for (int i = 0; i < silent; ++i) silent_.push_back(open_one(port));
    for (int i = 0; i < pushers; ++i) pushers_.push_back(open_one(port));
    // The resets once their connections are up (or given up on), together.
    wait_writable(reset_fds, 3s);
    for (int fd : reset_fds) {
      if (fd < 0) continue;
      linger l{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      ::close(fd);
    }
    pusher_ = std::thread([this] { push(); });
  }
  ~TcpFlood() {
    stop_ = true;
    if (pusher_.joinable()) pusher_.join();
    for (int fd : silent_) {
      if (fd >= 0) ::close(fd);
    }
    for (int fd : pushers_) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::size_t opened() const {
    return static_cast<std::size_t>(std::count_if(silent_.begin(), silent_.end(), [](int fd) { return fd >= 0; }));
  }

 private:
  static int open_one(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 && errno != EINPROGRESS) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  static void wait_writable(const std::vector<int>& fds, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::vector<pollfd> left;
    for (int fd : fds) {
      if (fd >= 0) left.push_back({fd, POLLOUT, 0});
    }
    while (!left.empty() && std::chrono::steady_clock::now() < until) {
      if (::poll(left.data(), left.size(), 50) <= 0) continue;
      std::erase_if(left, [](const pollfd& p) { return p.revents != 0; });
    }
  }
  // 256 KB of junk on each pusher, as fast as the host takes it.
  void push() {
    const std::string junk(64 * 1024, '\x5a');
    std::vector<std::size_t> sent(pushers_.size(), 0);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      bool more = false;
      for (std::size_t i = 0; i < pushers_.size(); ++i) {
        if (pushers_[i] < 0 || sent[i] >= 256 * 1024) continue;
        const ssize_t n = ::send(pushers_[i], junk.data(), std::min(junk.size(), 256 * 1024 - sent[i]), MSG_NOSIGNAL);
        if (n > 0) sent[i] += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != ENOTCONN) sent[i] = 256 * 1024;
        more = more || sent[i] < 256 * 1024;
      }
      if (!more) break;
      std::this_thread::sleep_for(5ms);
    }
  }

  std::vector<int> silent_;
  std::vector<int> pushers_;
  std::atomic<bool> stop_{false};
  std::thread pusher_;
};

// The 38-byte key record of the direct-IP service, read by a plain client.
bool reads_key_record(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::size_t got = 0;
  char buf[64];
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    for (;;) {
      const ssize_t n = ::recv(fd, buf + got, sizeof buf - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return got == 38 && std::memcmp(buf, "ZLK1", 4) == 0;
}

// Right after 1,800 hostile connections to the key service a viewer is
// let in by address and gets its pictures.
TEST_F(Consoles, AViewerIsAdmittedRightAfterATcpFlood) {
  auto host = zavlink("host", {"--console", "--ip", "--no-lan"}, {{"ZAVC_AUTO_ALLOW", "1"}});
  ASSERT_TRUE(host->wait_for(k_prompt, 30s)) << host->output();
  auto viewer = zavlink("viewer", {"--console", "--no-lan"}, {{"ZAVC_FRAMES", "3"}});
  ASSERT_TRUE(viewer->wait_for(k_prompt, 30s)) << viewer->output();
  {
    const std::uint16_t port = ip_port(*host);
    ASSERT_NE(port, 0) << host->output();
    TcpFlood flood(port, 1500, 100, 200);
    EXPECT_GT(flood.opened(), 1400u);
    viewer->type(fmt::format("127.0.0.1:{}\n", port));
    std::atomic<int> readers{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { readers += reads_key_record(port) ? 1 : 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(readers.load(), 8);
    auto frames = viewer->wait_for(std::regex(R"(получено кадров: 3, последний \d+×\d+\r\n  Отключено\.)"), 60s);
    EXPECT_TRUE(frames) << viewer->output();
  }
  end(*viewer);
  end(*host);
}

// This test process as a second viewer: pairs by address with the host and
// opens the session, to look at the pictures themselves.
class OwnViewer {
 public:
  explicit OwnViewer(const std::map<std::string, std::string>& server) {
    auto config = main::server_config([&server](const char* name) -> std::optional<std::string> {
      auto it = server.find(name);
      if (it == server.end()) return std::nullopt;
      return it->second;
    });
    auto key = sign::crypto::generate_device_key();
    if (!config || !key) return;
    p2p::EndpointConfig ec;
    std::copy(key->seed().begin(), key->seed().end(), ec.secret.seed.begin());
    ec.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
    ec.bind_v6.reset();
    ec.watch_addresses = false;
    auto ep = p2p::Endpoint::bind(rt_.executor(), ec);
    if (!ep) return;
    endpoint_ = *ep;
    net::pairing::ClientConfig cc;
    cc.app_version.set_minor(30);
    if (auto server_key = sign::crypto::parse_public_key(config->key)) cc.server_key = *server_key;
    client_ = std::make_shared<net::pairing::PairingClient>(std::move(*key), cc);
  }
  // The endpoint is closed first, so the session's tasks end before the runtime.
  ~OwnViewer() {
    if (endpoint_) {
      core::block_on(rt_.executor(), core::with_timeout(core::system_clock(), 2s, endpoint_.close_and_wait()));
    }
    rt_.shutdown();
  }

  Result<viewer::RunningSession> open(const std::string& address, std::shared_ptr<viewer::FrameTally> tally) {
    if (!client_) return fail(Error("нет клиента"));
    net::pairing::ConnectNode node;
    node.endpoint = endpoint_;
    node.client = client_;
    net::pairing::ConnectRequest req;
    req.display_name = "тест";
    req.target = net::target::Address{address};
    auto grant = core::block_on(rt_.executor(), net::pairing::request_access(node, std::move(req)));
    if (!grant) return fail(std::move(grant.error()));
    auto session = core::block_on(rt_.executor(), viewer::connect(endpoint_, *grant));
    if (!session) return fail(std::move(session.error()));
    viewer::SessionSetup setup;
    setup.frames = viewer::tally_sink(std::move(tally));
    setup.ack = true;
    return viewer::start_session(rt_.executor(), std::move(*session), std::move(setup));
  }

 private:
  core::Runtime rt_{2};
  p2p::Endpoint endpoint_;
  std::shared_ptr<net::pairing::PairingClient> client_;
};

// The mean colour of a small square around a point given as fractions.
testing::Rgb sample(const viewer::ConsolePicture& p, double fx, double fy) {
  const auto cx = static_cast<std::size_t>(fx * static_cast<double>(p.width));
  const auto cy = static_cast<std::size_t>(fy * static_cast<double>(p.height));
  long r = 0, g = 0, b = 0, n = 0;
  for (std::size_t y = cy - 4; y <= cy + 4; ++y) {
    for (std::size_t x = cx - 4; x <= cx + 4; ++x) {
      const std::uint32_t px = p.pixels[y * p.width + x];
      r += px >> 16 & 0xFF;
      g += px >> 8 & 0xFF;
      b += px & 0xFF;
      ++n;
    }
  }
  return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

TEST_F(Consoles, ThePictureShowsTheHostsScreenAndAClickArrivesThere) {
  zavc::test::Xvfb display(640, 480);
  ASSERT_FALSE(display.name().empty());
  display_ = display.name();
  testing::PatternWindow window(display.name());
  ASSERT_TRUE(window.ok());

  auto host = zavlink("host", {"--console", "--ip", "--no-lan"}, {{"ZAVC_AUTO_ALLOW", "1"}});
  ASSERT_TRUE(host->wait_for(k_prompt, 30s)) << host->output();

  {
    auto tally = std::make_shared<viewer::FrameTally>();
    OwnViewer own(server_->client_vars());
    auto session = own.open(local_ip_address(*host), tally);
    ASSERT_TRUE(session) << session.error().full() << host->output();
    // Pictures come once the host's capture and encoder run: on two busy
    // CPUs under the sanitizers that took over 30 s.
    ASSERT_TRUE(zavc::test::wait_until([&] { return tally->frames.load() >= 3; }, 120s)) << host->output();
    auto picture = tally->newest();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width * 3, picture->height * 4);
    const double at[4][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const auto got = sample(*picture, at[i][0], at[i][1]);
      const auto want = testing::PatternWindow::k_quarters[i];
      EXPECT_NEAR(got.r, want.r, 40);
      EXPECT_NEAR(got.g, want.g, 40);
      EXPECT_NEAR(got.b, want.b, 40);
    }
    viewer::disconnect(*session);
  }

  // The console viewer clicks where the click file says (fractions of 65535).
  const fs::path click = dir_.path() / "click.txt";
  std::ofstream(click) << "49152 16384\n";
  const fs::path small = dir_.path() / "small.txt";
  std::ofstream(small) << "x";
  auto viewer = zavlink(
      "viewer", {"--console", "--no-lan"},
      {{"ZAVC_FRAMES", "1000000"}, {"ZAVC_TEST_SEND", small.string()}, {"ZAVC_TEST_CLICK_FILE", click.string()}});
  ASSERT_TRUE(viewer->wait_for(k_prompt, 30s)) << viewer->output();
  viewer->type(local_ip_address(*host) + "\n");
  ASSERT_TRUE(zavc::test::wait_until([&] { return !window.clicks().empty(); }, 40s)) << viewer->output();
  const auto [x, y] = window.clicks().front();
  EXPECT_NEAR(x, (window.width() - 1) * 3 / 4, 3);
  EXPECT_NEAR(y, (window.height() - 1) / 4, 3);

  stop_session_at_host(*host, *viewer);
}

}  // namespace
}  // namespace zavc::console
