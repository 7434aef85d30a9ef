#include "console/console.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "console/prompts.hpp"
#include "main/direct_port.hpp"
#include "main/own_name.hpp"
#include "console/texts.hpp"
#include "console/viewer.hpp"
#include "host/accept.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/session_calls/session_call.hpp"
#include "host/call_port.hpp"
#include "host/host_state.hpp"
#include "host/item_receiver.hpp"
#include "host/operations.hpp"
#include "host/pairing_direct.hpp"
#include "main/server_config.hpp"
#include "zavc/viewer/connect.hpp"
#include "zavc/account/admin.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/net/client.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/net/connect_flow.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/net/pairing_direct.hpp"
#include "zavc/net/server_loop.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::console {

namespace {

constexpr std::string_view k_log = "zavlink_poc::console";
constexpr auto k_close_wait = std::chrono::seconds(2);

// Where every request reaches the console: the prompt, and the note an
// admitted viewer's session picks up.
struct RequestDesk {
  std::shared_ptr<host::HostSessions> sessions;
  Printer out;
  core::TestHooks hooks;
};

core::Task<bool> decide(std::shared_ptr<const RequestDesk> desk, host::ConsentRequest request,
                        host::AnsweredRequest answered) {
  bool allow = co_await ask_request(std::move(request), default_consent(desk->out, desk->hooks), desk->out);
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
    case main::ConnectMode::Lan:
      return net::pairing::ConnectMode::Lan;
    case main::ConnectMode::DirectIp:
      return net::pairing::ConnectMode::DirectIp;
    case main::ConnectMode::Fallback:
      return net::pairing::ConnectMode::Fallback;
    default:
      return net::pairing::ConnectMode::Auto;
  }
}

LanState lan_state(const net::NetNode& node) {
  if (!node.lan) return LanState::Off;
  return node.lan->advertise ? LanState::Active : LanState::Inactive;
}

// The next change of the node's ID watch, which the server loop signals
// whenever the session comes up or goes away.
using IdReceiver = core::Watch<std::optional<sign::DeviceId>>::Receiver;

// Once quit was asked for the link goes down because the console closes
// it: nothing to tell.
core::Task<bool> next_id_change(std::shared_ptr<IdReceiver> rx, std::shared_ptr<const QuitSignal> quit) {
  const bool changed = co_await rx->changed();
  co_return changed && !quit->raised();
}

std::function<core::Task<bool>()> id_changes(const net::NetNode& node, std::shared_ptr<const QuitSignal> quit) {
  auto rx = std::make_shared<IdReceiver>(node.status.own_id->subscribe());
  return [rx, quit] { return next_id_change(rx, quit); };
}

// Standard input, a line at a time, read so that a quit request ends the
// wait for the next line.
class LineReader {
 public:
  enum class Kind { Line, End, Quit };
  struct Read {
    Kind kind = Kind::End;
    std::string text;  // with its line feed when it had one
  };

  Result<Read> next(const QuitSignal& quit) {
    for (;;) {
      if (quit.raised()) return Read{Kind::Quit, {}};
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        Read r{Kind::Line, buf_.substr(0, nl + 1)};
        buf_.erase(0, nl + 1);
        return r;
      }
      if (eof_) {
        if (buf_.empty()) return Read{Kind::End, {}};
        return Read{Kind::Line, std::exchange(buf_, {})};
      }
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {quit.fd(), POLLIN, 0}};
      if (::poll(fds, quit.fd() >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return fail(errno_error("стандартный ввод не читается", errno));
      }
      if (fds[1].revents != 0) continue;
      if (fds[0].revents & POLLNVAL) {
        eof_ = true;
        continue;
      }
      if (fds[0].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        // A terminal that went away is the end of input.
        if (errno == EIO) {
          eof_ = true;
          continue;
        }
        return fail(errno_error("стандартный ввод не читается", errno));
      }
      if (n == 0) {
        eof_ = true;
      } else {
        buf_.append(chunk, static_cast<std::size_t>(n));
      }
    }
  }

 private:
  std::string buf_;
  bool eof_ = false;
};

// A server that proves another key will not answer however long the
// console waits: say so at once, each time the link falls into it.
core::Task<void> watch_server_key(std::shared_ptr<core::Watch<std::optional<std::string>>> problem, Printer out) {
  auto rx = problem->subscribe();
  bool shown = false;
  for (;;) {
    const bool mismatch = rx.get_and_update() == net::client::k_server_key_mismatch;
    if (mismatch && !shown) out(fmt::format("\n  Сервер не принят: {}.\n", net::client::k_server_key_mismatch));
    shown = mismatch;
    if (!co_await rx.changed()) co_return;
  }
}

// Keeps the node alive for as long as the request runs, even once the
// console stopped waiting for it.
core::Task<Result<proto::SessionGrant>> request_kept(std::shared_ptr<net::pairing::ConnectNode> node,
                                                     net::pairing::ConnectRequest req) {
  co_return co_await net::pairing::request_access(*node, std::move(req));
}

template <class T>
core::Task<void> deliver(core::Task<T> task, std::shared_ptr<std::promise<T>> out) {
  auto result = co_await std::move(task);
  out->set_value(std::move(result));
}

class Console {
 public:
  Console(const main::LaunchOptions& options, core::Runtime& runtime, Printer out, std::shared_ptr<QuitSignal> quit)
      : options_(options), runtime_(runtime), out_(std::move(out)), mode_(options.mode), quit_(std::move(quit)) {}

  Result<void> start();
  // Until the end of input or a quit request.
  Result<void> command_loop();
  void wait_for_quit() { core::block_on(runtime_.executor(), quit_->wait()); }
  // Closes every incoming session with its close code, so the viewers hear
  // at once who ended it, then the node's endpoint, so the node's tasks end
  // by themselves before the runtime goes (destroyed mid-wait, they would
  // signal into channels already torn down).
  void close();

 private:
  // True when the ID was shown.
  bool show_status();
  void run_command(const ParsedLine& cmd);
  void list_addresses();
  void list_nearby();
  void connect(std::string_view line);
  // The task's result, or nothing once quit was asked for; the task itself
  // runs on and ends when the endpoint closes.
  template <class T>
  std::optional<T> until_quit(core::Task<T> task);
  // The same for the access request, which a quit cancels: it then takes
  // itself back at the host (close() waits a little for that).
  template <class T>
  std::optional<T> asked_until_quit(core::Task<T> task);

  const main::LaunchOptions& options_;
  core::Runtime& runtime_;
  Printer out_;
  main::ConnectMode mode_;
  std::string name_;
  std::shared_ptr<net::NetNode> node_;
  std::shared_ptr<host::HostSessions> sessions_;
  std::shared_ptr<QuitSignal> quit_;
  LineReader input_;
  // The console's own watchers of the node; close() ends them.
  core::TaskGroup tasks_;
  // The access request running, cancelled by a quit.
  core::TaskGroup requests_;
};

template <class T>
std::optional<T> Console::until_quit(core::Task<T> task) {
  auto result = core::spawn_future(runtime_.executor(), std::move(task));
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (quit_->raised()) return std::nullopt;
  }
  return result.get();
}

template <class T>
std::optional<T> Console::asked_until_quit(core::Task<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto result = promise->get_future();
  if (!requests_.spawn(runtime_.executor(), deliver(std::move(task), promise))) return std::nullopt;
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (quit_->raised()) {
      requests_.cancel();
      return std::nullopt;
    }
  }
  return result.get();
}

Result<void> Console::start() {
  out_(fmt::format("Zavlink · прототип {}.{} — консоль\n", net::NodeConfig::default_app_version().major(),
                   net::NodeConfig::default_app_version().minor()));
  if (options_.hooks.auto_allow) {
    ZLOG_WARN(k_log, "ZAVC_AUTO_ALLOW=1: входящие подключения разрешаются без вопроса");
    out_(
        "\n  !!! ВНИМАНИЕ: задан ZAVC_AUTO_ALLOW=1 — КАЖДОЕ входящее подключение разрешается без вопроса,\n"
        "  !!! с управлением, буфером обмена и файлами. Это режим для тестов: не оставляйте его включённым.\n\n");
  }
  out_("Подключаюсь к серверу…\n");

  const std::filesystem::path dir = macos::data_dir();
  ZAVC_TRY(core::create_data_dir(dir));
  ZAVC_ASSIGN_OR_RETURN(auto key, net::identity::load_or_create(dir / "device.key"));
  ZAVC_ASSIGN_OR_RETURN(auto server, main::server_config());

  host::HostEnv env;
  env.downloads_dir = [] { return macos::downloads_dir(); };
  env.data_dir = [] { return macos::data_dir(); };
  env.audit = account::admin::audit_hook(env.data_dir);
  env.workers = host::desktop_workers(host::process_state(), host::item_receiver(macos::downloads_dir()),
                                      !options_.hooks.no_pacing);
  env.hooks = options_.hooks;
  // Calls are answered with the computer's sound devices (or the test tones).
  auto sound = calls::AudioProvider::for_run(options_.hooks);
  host::use_call_hub(env, session_calls::make_call_hubs(*sound).host, sound);
  sessions_ = host::HostSessions::create(std::move(env));
  auto desk = std::make_shared<const RequestDesk>(RequestDesk{sessions_, out_, options_.hooks});

  net::NodeConfig config;
  config.server = std::move(server);
  config.session_alpns = {std::string(viewer::k_session_alpn)};
  config.known_hosts_path = dir / "known_hosts.txt";
  config.device_key = std::make_shared<const sign::DeviceKey>(std::move(key));
  config.request_handler = std::make_shared<NodeHook>(desk);
  net::client::take_test_hooks(config, options_.hooks);
  if (options_.ip) config.direct_ip_port = main::direct_ip_port();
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
  node_->tasks->spawn(runtime_.executor(),
                      host::accept_loop(node_->endpoint, node_->pairing->shared_gate(), sessions_, dispatch));

  // Subscribed before the status is shown, so no change falls between the two.
  auto changes = id_changes(*node_, quit_);
  const bool id_shown = show_status();

  ServerView view;
  view.connected = [client = node_->client] { return client->is_server_connected(); };
  view.my_id = [client = node_->client] { return client->my_id(); };
  tasks_.spawn(runtime_.executor(), watch_server(view, changes, out_, id_shown));
  tasks_.spawn(runtime_.executor(), watch_server_key(node_->status.link_problem, out_));

  name_ = main::own_name(std::getenv("COMPUTERNAME"), std::getenv("HOSTNAME"));
  return {};
}

void Console::close() {
  if (sessions_) {
    const std::size_t closed = host::close_all_sessions(*sessions_);
    if (closed > 0) out_(fmt::format("\n  Разорвано сессий: {}.\n", closed));
  }
  // A request cut short by the quit takes itself back through the server
  // before the endpoint goes, within a bound.
  requests_.cancel();
  if (!requests_.wait_blocking(k_close_wait)) ZLOG_WARN(k_log, "запрос на подключение не закончился");
  if (node_) {
    core::block_on(runtime_.executor(), node_->pairing->flush_sends(k_close_wait));
    core::block_on(runtime_.executor(),
                   core::with_timeout(core::system_clock(), k_close_wait, net::client::close(*node_)));
  }
  tasks_.cancel();
  if (!tasks_.wait_blocking(k_close_wait)) ZLOG_WARN(k_log, "задачи консоли не закончились");
}

bool Console::show_status() {
  out_("\n");
  const auto id = node_->my_id();
  if (id) {
    out_(fmt::format("  Ваш ID:  {}\n", sign::device_id::fmt(*id)));
  } else {
    out_(
        "  Сервер недоступен — ID появится, когда связь восстановится.\n"
        "  Пока работают: локальная сеть, подключение по IP и запасной режим (команда «код»).\n");
  }
  if (options_.hooks.auto_allow) {
    out_(
        "\n  Чтобы к вам подключились — продиктуйте ID и держите это окно открытым.\n"
        "  Подключения разрешаются без вопроса (ZAVC_AUTO_ALLOW=1); код проверки должен совпасть у обоих.\n");
  } else {
    out_(
        "\n  Консоль подключается к другим компьютерам, а входящие запросы отклоняет: спросить вас ей нечем.\n"
        "  Чтобы к вам подключились, запустите Zavlink с окном (без --console) — там вы подтверждаете каждое "
        "подключение.\n");
  }
  std::optional<std::uint16_t> port;
  if (node_->direct_ip_addr) port = node_->direct_ip_addr->port();
  out_(status_line(lan_state(*node_), port));
  return id.has_value();
}

Result<void> Console::command_loop() {
  for (;;) {
    if (quit_->raised()) return {};
    out_(fmt::format("\n[{}] ID, адрес или код (Enter — ждать, «помощь» — команды): ", mode_label(mode_)));
    ZAVC_ASSIGN_OR_RETURN(auto read, input_.next(*quit_));
    if (read.kind != LineReader::Kind::Line) return {};
    const std::string& line = read.text;
    if (!text::is_valid_utf8(line)) {
      // A long paste cut mid-character by the terminal, say: the line is lost, the console is not.
      out_(
          "  Строка не понята: в ней есть байты не в UTF-8 (возможно, терминал обрезал её посреди буквы). "
          "Введите её ещё раз.\n");
      continue;
    }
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
      if (!mode && cmd.mode_word) {
        out_(fmt::format("  Режим «{}» не понят. Режимы: авто, лан, ip, запасной.\n",
                         text::sanitize_for_terminal(*cmd.mode_word)));
      } else if (!mode) {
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
  out_(connecting_line(*target));

  net::pairing::ConnectRequest req;
  req.display_name = name_;
  req.on_status = [out = out_](const std::string& s) { print_progress(out, s); };
  req.on_code = [out = out_](const std::string& c) { print_sas_hint(out, c); };
  req.target = *target;
  req.mode = connect_mode(mode_);
  auto node = std::make_shared<net::pairing::ConnectNode>(net::pairing::connect_node(*node_));
  auto asked = asked_until_quit(request_kept(std::move(node), std::move(req)));
  if (!asked) return;
  auto& grant = *asked;
  if (!grant) {
    out_(fmt::format("  Не получилось: {}\n", text::sanitize_for_terminal(grant.error().full())));
    return;
  }
  out_(fmt::format("  Разрешено ({}). Соединяюсь…\n", route_label(grant->discovery)));

  const bool control = (grant->granted_permissions & 2) != 0;
  auto opened = until_quit(viewer::connect(node_->endpoint, *grant));
  if (!opened) return;
  auto& session = *opened;
  if (!session) {
    out_(fmt::format("  Не удалось соединиться с компьютером: {}\n",
                     text::sanitize_for_terminal(session.error().full())));
    return;
  }
  out_("  Соединение установлено. Закройте окно просмотра, чтобы отключиться.\n");
  ViewerOptions vo;
  vo.control_allowed = control;
  vo.send_file = options_.hooks.send_file;
  vo.click_file = options_.hooks.click_file;
  vo.ack = !options_.hooks.no_ack;
  vo.frame_target = frame_target(options_.hooks.frames ? options_.hooks.frames->c_str() : nullptr);
  vo.stopped = [quit = quit_] { return quit->raised(); };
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
  auto quit = std::make_shared<QuitSignal>();
  core::TaskGroup signals;
  signals.spawn(runtime.executor(), watch_quit_signals(quit));
  Result<void> outcome;
  {
    Console console(options, runtime, stdout_printer(), quit);
    outcome = console.start();
    if (outcome) outcome = console.command_loop();
    if (outcome && !quit->raised()) console.wait_for_quit();
    console.close();
  }
  signals.cancel();
  (void)signals.wait_blocking(k_close_wait);
  runtime.shutdown();
  return outcome;
}

}  // namespace zavc::console
