#include "console/console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "console/prompts.hpp"
#include "console/texts.hpp"
#include "console/viewer.hpp"
#include "host/accept.hpp"
#include "host/item_receiver.hpp"
#include "host/operations.hpp"
#include "host/pairing_direct.hpp"
#include "main/server_config.hpp"
#include "viewer/connect.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/net/client.hpp"
#include "zavc/net/connect_flow.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/net/pairing_direct.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::console {

namespace {

constexpr std::string_view k_log = "zavlink_poc::console";
constexpr std::uint16_t k_direct_ip_port = 7844;
constexpr auto k_close_wait = std::chrono::seconds(2);

// Where every request reaches the console: the prompt, and the note an
// admitted viewer's session picks up.
struct RequestDesk {
  std::shared_ptr<host::HostSessions> sessions;
  Printer out;
};

core::Task<bool> decide(std::shared_ptr<const RequestDesk> desk, host::ConsentRequest request,
                        host::AnsweredRequest answered) {
  bool allow = co_await ask_request(std::move(request), default_consent(desk->out), desk->out);
  if (allow) host::note_request_answer(*desk->sessions, answered, false);
  co_return allow;
}

core::Task<net::RequestAnswer> answer_node(std::shared_ptr<const RequestDesk> desk, net::IncomingRequest r) {
  host::ConsentRequest q;
  q.name = r.viewer_name;
  if (r.viewer_id != 0) q.device_id = r.viewer_id;
  q.key_text = net::to_hex(r.viewer_key);
  q.code = r.check_code;
  q.direct = r.direct;
  host::AnsweredRequest a{r.viewer_key, q.device_id, r.viewer_name, r.direct};
  bool allow = co_await decide(std::move(desk), std::move(q), std::move(a));
  co_return net::RequestAnswer{allow, allow, allow, allow};
}

// The node's request hook; its pairing asks it for every request.
class NodeHook final : public net::IncomingRequestHandler {
 public:
  explicit NodeHook(std::shared_ptr<const RequestDesk> desk) : desk_(std::move(desk)) {}
  core::Task<net::RequestAnswer> ask(net::IncomingRequest r) override { return answer_node(desk_, std::move(r)); }

 private:
  std::shared_ptr<const RequestDesk> desk_;
};

net::pairing::ConnectMode connect_mode(main::ConnectMode m) {
  switch (m) {
    case main::ConnectMode::Lan: return net::pairing::ConnectMode::Lan;
    case main::ConnectMode::DirectIp: return net::pairing::ConnectMode::DirectIp;
    case main::ConnectMode::Fallback: return net::pairing::ConnectMode::Fallback;
    default: return net::pairing::ConnectMode::Auto;
  }
}

LanState lan_state(const net::NetNode& node) {
  if (!node.lan) return LanState::Off;
  return node.lan->advertise ? LanState::Active : LanState::Inactive;
}

// The next change of the node's ID watch, which the server loop signals
// whenever the session comes up or goes away.
using IdReceiver = core::Watch<std::optional<sign::DeviceId>>::Receiver;

core::Task<bool> next_id_change(std::shared_ptr<IdReceiver> rx) { co_return co_await rx->changed(); }

std::function<core::Task<bool>()> id_changes(const net::NetNode& node) {
  auto rx = std::make_shared<IdReceiver>(node.status.own_id->subscribe());
  return [rx] { return next_id_change(rx); };
}

// One line of standard input with its line feed; empty at the end.
Result<std::string> read_line() {
  char* buf = nullptr;
  std::size_t cap = 0;
  errno = 0;
  ssize_t n = ::getline(&buf, &cap, stdin);
  std::unique_ptr<char, decltype(&std::free)> owned(buf, &std::free);
  if (n < 0) {
    if (std::ferror(stdin)) return fail(errno_error("стандартный ввод не читается", errno));
    return std::string();
  }
  std::string line(buf, static_cast<std::size_t>(n));
  if (!text::is_valid_utf8(line)) return fail(Error("stream did not contain valid UTF-8"));
  return line;
}

class Console {
 public:
  Console(const main::LaunchOptions& options, core::Runtime& runtime, Printer out)
      : options_(options), runtime_(runtime), out_(std::move(out)), mode_(options.mode) {}

  Result<void> start();
  Result<void> command_loop();
  void wait_for_interrupt() { core::block_on(runtime_.executor(), wait_ctrl_c()); }
  // Closes the node's endpoint, so the node's tasks end by themselves
  // before the runtime goes (destroyed mid-wait, they would signal into
  // channels already torn down).
  void close();

 private:
  // True when the ID was shown.
  bool show_status();
  void run_command(const ParsedLine& cmd);
  void list_addresses();
  void list_nearby();
  void connect(std::string_view line);

  const main::LaunchOptions& options_;
  core::Runtime& runtime_;
  Printer out_;
  main::ConnectMode mode_;
  std::string name_;
  std::shared_ptr<net::NetNode> node_;
  std::shared_ptr<host::HostSessions> sessions_;
};

Result<void> Console::start() {
  out_(fmt::format("Zavlink · прототип {}.{} — консоль\n", net::NodeConfig::default_app_version().major(),
                   net::NodeConfig::default_app_version().minor()));
  if (const char* v = std::getenv("ZAVC_AUTO_ALLOW"); v && std::string_view(v) == "1") {
    ZLOG_WARN(k_log, "ZAVC_AUTO_ALLOW=1: входящие подключения разрешаются без вопроса");
    out_("\n  !!! ВНИМАНИЕ: задан ZAVC_AUTO_ALLOW=1 — КАЖДОЕ входящее подключение разрешается без вопроса,\n"
         "  !!! с управлением, буфером обмена и файлами. Это режим для тестов: не оставляйте его включённым.\n\n");
  }
  out_("Подключаюсь к серверу…\n");

  const std::filesystem::path dir = macos::data_dir();
  if (auto made = core::create_private_dir(dir); !made) {
    ZLOG_DEBUG(k_log, "папка данных не создана", log::kv("error", made.error().full()));
  }
  ZAVC_ASSIGN_OR_RETURN(auto key, net::identity::load_or_create(dir / "device.key"));
  ZAVC_ASSIGN_OR_RETURN(auto server, main::server_config());

  host::HostEnv env;
  env.downloads_dir = [] { return macos::downloads_dir(); };
  env.data_dir = [] { return macos::data_dir(); };
  env.workers = host::desktop_workers(host::item_receiver(macos::downloads_dir()));
  sessions_ = host::HostSessions::create(std::move(env));
  auto desk = std::make_shared<const RequestDesk>(RequestDesk{sessions_, out_});

  net::NodeConfig config;
  config.server = std::move(server);
  config.session_alpns = {std::string(viewer::k_session_alpn)};
  config.known_hosts_path = dir / "known_hosts.txt";
  config.device_key = std::make_shared<const sign::DeviceKey>(std::move(key));
  config.request_handler = std::make_shared<NodeHook>(desk);
  if (options_.ip) config.direct_ip_port = k_direct_ip_port;
  config.lan = options_.lan;
  config.lan_advertise = options_.lan;
  auto started = core::block_on(runtime_.executor(), net::client::start(std::move(config)));
  if (!started) return fail(std::move(started.error()));
  node_ = std::make_shared<net::NetNode>(std::move(*started));

  auto dispatch = host::session_dispatch();
  auto pair = pairing::pair_handler(node_->pairing);
  dispatch->add(std::string(host::k_pair_alpn),
                host::LabelHandler{[pair](p2p::Connection conn, std::shared_ptr<host::HostSessions>, host::StartSlot) {
                                     return pair(std::move(conn));
                                   },
                                   std::string(host::k_pair_failure_log)});
  core::spawn(runtime_.executor(),
              host::accept_loop(node_->endpoint, node_->pairing->shared_gate(), sessions_, dispatch));

  // Subscribed before the status is shown, so no change falls between the two.
  auto changes = id_changes(*node_);
  const bool id_shown = show_status();

  ServerView view;
  view.connected = [client = node_->client] { return client->is_server_connected(); };
  view.my_id = [client = node_->client] { return client->my_id(); };
  core::spawn(runtime_.executor(), watch_server(view, changes, out_, id_shown));

  name_ = own_name(std::getenv("COMPUTERNAME"), std::getenv("HOSTNAME"));
  return {};
}

void Console::close() {
  if (!node_) return;
  core::block_on(runtime_.executor(),
                 core::with_timeout(core::system_clock(), k_close_wait, node_->endpoint.close_and_wait()));
}

bool Console::show_status() {
  out_("\n");
  const auto id = node_->my_id();
  if (id) {
    out_(fmt::format("  Ваш ID:  {}\n", sign::device_id::fmt(*id)));
  } else {
    out_("  Сервер недоступен — ID появится, когда связь восстановится.\n"
         "  Пока работают: локальная сеть, подключение по IP и запасной режим (команда «код»).\n");
  }
  out_("\n  Чтобы к вам подключились — продиктуйте ID и держите это окно открытым.\n"
       "  Каждое подключение вы подтверждаете сами; код проверки должен совпасть у обоих.\n");
  std::optional<std::uint16_t> port;
  if (node_->direct_ip_addr) port = node_->direct_ip_addr->port();
  out_(status_line(lan_state(*node_), port));
  return id.has_value();
}

Result<void> Console::command_loop() {
  for (;;) {
    out_(fmt::format("\n[{}] ID, адрес или код (Enter — ждать, «помощь» — команды): ", mode_label(mode_)));
    ZAVC_ASSIGN_OR_RETURN(std::string line, read_line());
    if (line.empty()) return {};
    std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) continue;
    ParsedLine cmd = classify(trimmed);
    if (cmd.command == Command::Connect) {
      connect(trimmed);
    } else {
      run_command(cmd);
    }
  }
}

void Console::run_command(const ParsedLine& cmd) {
  switch (cmd.command) {
    case Command::Help:
      out_(help_text() + "\n");
      break;
    case Command::Stop:
      out_(fmt::format("  Разорвано сессий: {}.\n", host::close_all_sessions(*sessions_)));
      break;
    case Command::Mode: {
      auto mode = cmd.mode_word ? main::parse_mode(*cmd.mode_word) : std::nullopt;
      if (!mode) {
        out_("  Режимы: авто, лан, ip, запасной.\n");
      } else {
        mode_ = *mode;
        out_(fmt::format("  Способ подключения: {}.\n", mode_label(mode_)));
      }
      break;
    }
    case Command::Code:
      out_(fmt::format("  Код запасного режима этого компьютера:\n\n    {}\n\n",
                       net::target::format_fallback_code(node_->endpoint.key())));
      out_("  Продиктуйте его, если сервер недоступен: по коду вас найдут через DHT и relay.\n");
      break;
    case Command::Addresses:
      list_addresses();
      break;
    case Command::Nearby:
      list_nearby();
      break;
    case Command::Connect:
      break;
  }
}

void Console::list_addresses() {
  if (!node_->direct_ip_addr) {
    out_("  Приём по IP выключен. Запустите с параметром --ip.\n");
    return;
  }
  const std::uint16_t port = node_->direct_ip_addr->port();
  out_(fmt::format("  Подключиться по IP можно по адресам: {}\n", ipv4_list(node_->endpoint.local_addresses(), port)));
  out_(fmt::format("  Через интернет нужен белый IP или проброс порта {} (UDP и TCP).\n", port));
}

void Console::list_nearby() {
  if (!node_->lan) {
    out_("  Поиск в локальной сети выключен.\n");
    return;
  }
  auto peers = net::lan::live_peers(*node_->lan);
  if (peers.empty()) {
    out_("  В локальной сети никого не видно.\n");
    return;
  }
  std::string lines;
  for (auto& p : peers) lines += lan_peer_line(p.user_data, std::move(p.addrs));
  out_(lines);
}

void Console::connect(std::string_view line) {
  auto target = net::target::parse(line);
  if (!target) {
    out_(fmt::format("  {}\n", text::sanitize_for_terminal(target.error().text())));
    return;
  }
  out_(fmt::format("  Подключение к {}…\n", target_label(*target)));

  net::pairing::ConnectRequest req;
  req.display_name = name_;
  req.on_status = [out = out_](const std::string& s) { print_progress(out, s); };
  req.on_code = [out = out_](const std::string& c) { print_sas_hint(out, c); };
  req.target = *target;
  req.mode = connect_mode(mode_);
  auto node = std::make_shared<net::pairing::ConnectNode>(net::pairing::connect_node(*node_));
  auto grant = core::block_on(runtime_.executor(), net::pairing::request_access(*node, std::move(req)));
  if (!grant) {
    out_(fmt::format("  Не получилось: {}\n", text::sanitize_for_terminal(grant.error().full())));
    return;
  }
  out_(fmt::format("  Разрешено ({}). Соединяюсь…\n", route_label(grant->discovery)));

  const bool control = (grant->granted_permissions & 2) != 0;
  auto session = core::block_on(runtime_.executor(), viewer::connect(node_->endpoint, *grant));
  if (!session) {
    out_(fmt::format("  Не удалось соединиться с компьютером: {}\n", text::sanitize_for_terminal(session.error().full())));
    return;
  }
  out_("  Соединение установлено. Закройте окно просмотра, чтобы отключиться.\n");
  ViewerOptions vo;
  vo.control_allowed = control;
  auto viewed = run_viewer(runtime_.executor(), std::move(*session), vo, out_);
  if (!viewed) {
    out_(fmt::format("  Сессия прервалась: {}\n", text::sanitize_for_terminal(viewed.error().full())));
  } else {
    out_("  Отключено.\n");
  }
}

int worker_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n < 2 ? 2 : static_cast<int>(n);
}

}  // namespace

Result<void> run(const main::LaunchOptions& options) {
  core::Runtime runtime(worker_count());
  Result<void> outcome;
  {
    Console console(options, runtime, stdout_printer());
    outcome = console.start();
    if (outcome) outcome = console.command_loop();
    if (outcome) console.wait_for_interrupt();
    console.close();
  }
  runtime.shutdown();
  return outcome;
}

}  // namespace zavc::console
