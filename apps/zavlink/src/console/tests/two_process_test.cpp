// Two real zavlink consoles with separate homes against a local service
// server, driven through pseudo-terminals as a person would type.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "console/tests/pty_process.hpp"
#include "console/tests/x11_pattern.hpp"
#include "main/server_config.hpp"
#include "viewer/frame_loop.hpp"
#include "viewer/session.hpp"
#include "zavc/net/connect_flow.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::console {
namespace {

namespace fs = std::filesystem;
using testing::PtyProcess;
using namespace std::chrono_literals;

const std::regex k_prompt(R"(\] ID, адрес или код \(Enter — ждать, «помощь» — команды\): )");
const std::regex k_code(R"(Код проверки: (\d\d \d\d \d\d))");

// The host listens on the fixed port 7844: tests that start one take turns.
class PortLock {
 public:
  PortLock() : fd_(::open("/tmp/zavlink-console-7844.lock", O_CREAT | O_RDWR, 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~PortLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

class Consoles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test-env.sh)";
    ASSERT_TRUE(server_.wait_ready()) << server_.text();
  }

  std::unique_ptr<PtyProcess> zavlink(const std::string& name, std::vector<std::string> args,
                                      std::map<std::string, std::optional<std::string>> env = {}) {
    fs::path home = dir_.path() / name;
    fs::create_directories(home);
    std::map<std::string, std::optional<std::string>> all = {
        {"HOME", home.string()},     {"XDG_DATA_HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt},
        {"ZAVC_TEST_TONES", std::nullopt}, {"ZAVC_AUTO_ALLOW", std::nullopt}, {"ZAVC_TEST_SEND", std::nullopt},
        {"ZAVC_FRAMES", std::nullopt}, {"ZAVC_NO_ACK", std::nullopt},   {"COMPUTERNAME", name},
        {"CI", "1"},                   {"ZAVC_LOG", "error"}};
    for (auto& [k, v] : server_.client_vars()) all[k] = v;
    if (display_) all["DISPLAY"] = *display_;
    for (auto& [k, v] : env) all[k] = v;
    args.insert(args.begin(), ZAVLINK_BINARY);
    auto p = std::make_unique<PtyProcess>(std::move(args), std::move(all));
    EXPECT_TRUE(p->started());
    return p;
  }

  fs::path home(const std::string& name) const { return dir_.path() / name; }
  std::optional<std::string> display_;  // a private display for the hosts

  // Ctrl-D, then Ctrl-C once the console waits for it: a normal end.
  static void end(PtyProcess& p) {
    p.end_input();
    ASSERT_TRUE(p.wait_interrupt_handled(10s)) << p.output();
    p.signal(SIGINT);
    EXPECT_EQ(p.wait_exit(15s), 0) << p.output();
  }
  // "стоп" at the host breaks the one session, the viewer hears of it, and
  // both consoles end.
  static void stop_session_at_host(PtyProcess& host, PtyProcess& viewer) {
    const std::size_t from = host.size();
    host.type("стоп\n");
    EXPECT_TRUE(host.wait_for_text("  Разорвано сессий: 1.", 10s, from)) << host.output().substr(from);
    EXPECT_TRUE(viewer.wait_for_text("  Сессия прервалась: сессия закрылась", 10s)) << viewer.output();
    end(viewer);
    end(host);
  }

  zavc::test::TempDir dir_;
  zavc::test::ServerProcess server_{{"--key", (dir_.path() / "server.key").string()}, /*quiet=*/true};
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
      {"режим куда", "  Режимы: авто, лан, ip, запасной.\r\n"},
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
  EXPECT_TRUE(std::regex_search(c->output(), std::regex(R"(\r\n    ([a-z0-9]{4} ){12}[a-z0-9]{4}\r\n)")))
      << c->output();
  end(*c);
}

TEST_F(Consoles, InputAtItsEndFromTheStartServesUntilCtrlC) {
  auto c = zavlink("host", {"--console", "--no-lan"});
  c->end_input();
  ASSERT_TRUE(c->wait_interrupt_handled(30s)) << c->output();
  EXPECT_TRUE(std::regex_search(c->output(), k_prompt));
  c->signal(SIGINT);
  EXPECT_EQ(c->wait_exit(15s), 0) << c->output();
}

TEST_F(Consoles, ViewerConnectsByAddressAndByIdWithTheSameCodeAndCountsFrames) {
  PortLock lock;
  auto host = zavlink("host", {"--console", "--ip", "--no-lan"}, {{"ZAVC_AUTO_ALLOW", "1"}});
  ASSERT_TRUE(host->wait_for(k_prompt, 30s)) << host->output();
  EXPECT_NE(host->output().find("ZAVC_AUTO_ALLOW=1"), std::string::npos);
  EXPECT_NE(host->output().find("Приём по IP: порт 7844."), std::string::npos) << host->output();
  auto host_id = host->wait_for(std::regex(R"(Ваш ID:  (\d{3}-\d{3}-\d{3}))"), 1s);
  ASSERT_TRUE(host_id) << host->output();

  const std::size_t from = host->size();
  host->type("адреса\n");
  ASSERT_TRUE(host->wait_for_text("  Через интернет нужен белый IP или проброс порта 7844 (UDP и TCP).", 10s, from));
  EXPECT_TRUE(std::regex_search(host->output().substr(from),
                                std::regex(R"(Подключиться по IP можно по адресам: (\d+\.\d+\.\d+\.\d+:7844(, )?)+\r\n)")))
      << host->output().substr(from);

  auto viewer = zavlink("viewer", {"--console", "--no-lan"}, {{"ZAVC_FRAMES", "3"}});
  ASSERT_TRUE(viewer->wait_for(k_prompt, 30s)) << viewer->output();
  viewer->type("127.0.0.1:7844\n");
  ASSERT_TRUE(viewer->wait_for_text("  Подключение к 127.0.0.1:7844…", 10s));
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

TEST_F(Consoles, WithoutAutoAllowTheViewerIsRefused) {
  PortLock lock;
  auto host = zavlink("host", {"--console", "--ip", "--no-lan"});
  ASSERT_TRUE(host->wait_for(k_prompt, 30s)) << host->output();
  auto viewer = zavlink("viewer", {"--console", "--no-lan"});
  ASSERT_TRUE(viewer->wait_for(k_prompt, 30s)) << viewer->output();
  viewer->type("127.0.0.1:7844\n");
  ASSERT_TRUE(viewer->wait_for_text("  Не получилось: ", 40s)) << viewer->output();
  EXPECT_TRUE(host->wait_for_text("\n→ отклонено\r\n     Вы отклонили запрос.", 10s)) << host->output();
  end(*viewer);
  end(*host);
}

std::string random_bytes(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Consoles, TestSendArrivesByteIdenticalInTheHostsDownloads) {
  PortLock lock;
  const std::string content = random_bytes(700 * 1024);
  const fs::path file = dir_.path() / "отчёт.bin";
  std::ofstream(file, std::ios::binary) << content;

  auto host = zavlink("host", {"--console", "--ip", "--no-lan"}, {{"ZAVC_AUTO_ALLOW", "1"}});
  ASSERT_TRUE(host->wait_for(k_prompt, 30s)) << host->output();
  auto viewer = zavlink("viewer", {"--console", "--no-lan"},
                        {{"ZAVC_FRAMES", "1000000"}, {"ZAVC_TEST_SEND", file.string()}});
  ASSERT_TRUE(viewer->wait_for(k_prompt, 30s)) << viewer->output();
  viewer->type("127.0.0.1:7844\n");
  ASSERT_TRUE(viewer->wait_for_text("[файлы] сохранено 1 из 1, ошибок 0", 60s)) << viewer->output();
  const fs::path arrived = home("host") / "Downloads" / "Zavlink" / "отчёт.bin";
  EXPECT_EQ(read_all(arrived), content);

  // The session would run on for its million frames: the host ends it.
  stop_session_at_host(*host, *viewer);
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
  PortLock lock;
  testing::PrivateDisplay display(640, 480);
  ASSERT_FALSE(display.name().empty());
  display_ = display.name();
  testing::PatternWindow window(display.name());
  ASSERT_TRUE(window.ok());

  auto host = zavlink("host", {"--console", "--ip", "--no-lan"}, {{"ZAVC_AUTO_ALLOW", "1"}});
  ASSERT_TRUE(host->wait_for(k_prompt, 30s)) << host->output();

  {
    auto tally = std::make_shared<viewer::FrameTally>();
    OwnViewer own(server_.client_vars());
    auto session = own.open("127.0.0.1:7844", tally);
    ASSERT_TRUE(session) << session.error().full() << host->output();
    ASSERT_TRUE(zavc::test::wait_until([&] { return tally->frames.load() >= 3; }, 30s)) << host->output();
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
  auto viewer = zavlink("viewer", {"--console", "--no-lan"},
                        {{"ZAVC_FRAMES", "1000000"},
                         {"ZAVC_TEST_SEND", small.string()},
                         {"ZAVC_TEST_CLICK_FILE", click.string()}});
  ASSERT_TRUE(viewer->wait_for(k_prompt, 30s)) << viewer->output();
  viewer->type("127.0.0.1:7844\n");
  ASSERT_TRUE(zavc::test::wait_until([&] { return !window.clicks().empty(); }, 40s)) << viewer->output();
  const auto [x, y] = window.clicks().front();
  EXPECT_NEAR(x, (window.width() - 1) * 3 / 4, 3);
  EXPECT_NEAR(y, (window.height() - 1) / 4, 3);

  stop_session_at_host(*host, *viewer);
}

}  // namespace
}  // namespace zavc::console
