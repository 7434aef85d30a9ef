// The --selftest scenario: a host and a viewer in this one process against
// the service's server, step by step, ending in one verdict line.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "zavc/calls/call_audio.hpp"
#include "zavc/files/p2p_link.hpp"
#include "zavc/files/send.hpp"
#include "console/viewer.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/session_calls/session_call.hpp"
#include "host/accept.hpp"
#include "host/call_port.hpp"
#include "host/item_receiver.hpp"
#include "host/owner_activity.hpp"
#include "host/pairing_direct.hpp"
#include "selftest/run.hpp"
#include "main/server_config.hpp"
#include "selftest/checks.hpp"
#include "selftest/output.hpp"
#include "selftest/private_dir.hpp"
#include "selftest/secrets.hpp"
#include "selftest/setup.hpp"
#include "zavc/viewer/connect.hpp"
#include "zavc/viewer/host_messages.hpp"
#include "zavc/account/admin.hpp"
#include "zavc/core/log.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/net/presence.hpp"
#include "zavc/net/rdv.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::selftest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view k_log = "zavlink_poc::selftest";
constexpr std::string_view k_display_name = "selftest";
constexpr std::string_view k_host_call_name = "хост самопроверки";
constexpr auto k_id_wait = 90s;
constexpr auto k_close_wait = 2s;
constexpr auto k_files_pause = 300ms;
constexpr auto k_files_result_wait = 15s;
constexpr auto k_jpeg_window = 3s;
constexpr std::string_view k_files_only_text = "сеанс «только файлы»";

void print_code(const std::string& code) { print_line(fmt::format("[клиент] код {}", code)); }

// The node's ID as soon as it has one; none after 90 s or when the node is gone.
core::Task<std::optional<std::uint32_t>> wait_for_id(const net::NetNode& node) {
  auto rx = node.status.own_id->subscribe();
  const auto deadline = std::chrono::steady_clock::now() + k_id_wait;
  for (;;) {
    if (auto id = node.my_id()) co_return id->value();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return std::nullopt;
    auto changed = co_await core::with_timeout(core::system_clock(), deadline - now, rx.changed());
    if (!changed || !*changed) {
      if (auto id = node.my_id()) co_return id->value();
      co_return std::nullopt;
    }
  }
}

std::string registration_problem(const net::NetNode& node) {
  if (auto p = node.status.id_problem->get()) return ": " + *p;
  if (auto p = node.status.link_problem->get()) return ": " + *p;
  return "";
}

core::Task<Result<std::shared_ptr<net::NetNode>>> start_node(Context& cx, const sign::DeviceKey& key, bool host_role,
                                                             std::shared_ptr<net::IncomingRequestHandler> hook) {
  net::NodeConfig config;
  config.server = cx.server;
  config.session_alpns = {std::string(viewer::k_session_alpn)};
  config.device_key = std::make_shared<const sign::DeviceKey>(key);
  config.request_handler = std::move(hook);
  if (host_role) config.direct_ip_port = 0;
  config.no_relay = cx.hooks.no_relay;
  config.lan = true;
  config.lan_advertise = host_role;
  auto started = co_await net::client::start(std::move(config));
  if (!started) co_return fail(std::move(started.error()));
  co_return std::make_shared<net::NetNode>(std::move(*started));
}

std::shared_ptr<host::Dispatch> dispatch_for(const net::NetNode& node) {
  auto dispatch = host::session_dispatch();
  auto pair = pairing::pair_handler(node.pairing);
  dispatch->add(std::string(host::k_pair_alpn),
                host::LabelHandler{[pair](p2p::Connection conn, std::shared_ptr<host::HostSessions>, host::StartSlot) {
                                     return pair(std::move(conn));
                                   },
                                   std::string(host::k_pair_failure_log)});
  return dispatch;
}

std::shared_ptr<host::HostSessions> make_host(const Context& cx, std::function<void(host::FileEvent)> files) {
  const fs::path& dir = cx.dir;
  const core::TestHooks& hooks = cx.hooks;
  host::HostEnv env;
  env.downloads_dir = [] { return macos::downloads_dir(); };
  env.data_dir = [dir] { return dir; };
  env.audit = account::admin::audit_hook(env.data_dir);
  env.workers =
      host::desktop_workers(cx.desk, host::item_receiver(macos::downloads_dir(), std::move(files)), !hooks.no_pacing);
  env.hooks = hooks;
  // What the host would say to a person at a console goes to the log.
  env.print = [](std::string_view text) { ZLOG_INFO(k_log, "хост", log::kv("text", std::string(text))); };
  env.selftest = true;
  host::use_call_hub(env, cx.hubs.host, cx.sound);
  return host::HostSessions::create(std::move(env));
}

net::pairing::ConnectRequest request(net::target::ConnectTarget target, net::pairing::ConnectMode mode,
                                     std::uint32_t kind, bool show_code) {
  net::pairing::ConnectRequest req;
  req.display_name = std::string(k_display_name);
  req.on_status = [](const std::string&) {};
  if (show_code) {
    req.on_code = [](const std::string& code) { print_code(code); };
  } else {
    req.on_code = [](const std::string&) {};
  }
  req.target = std::move(target);
  req.mode = mode;
  req.requested_mode = kind;
  return req;
}

core::Task<Result<proto::SessionGrant>> pair_by_ip(Context& cx, std::uint32_t kind, bool show_code) {
  auto req = request(net::target::Address{cx.ip_target}, net::pairing::ConnectMode::DirectIp, kind, show_code);
  co_return co_await net::pairing::request_access(*cx.connect, std::move(req));
}

core::Task<Result<viewer::ViewerSession>> open(Context& cx, const proto::SessionGrant& grant) {
  co_return co_await viewer::connect(cx.viewer_node->endpoint, grant);
}

// Step [1/4]: the console's runner on the blocking pool.
core::Task<Result<void>> console_frames(Context& cx, viewer::ViewerSession session) {
  auto shared = std::make_shared<viewer::ViewerSession>(std::move(session));
  auto ex = cx.ex;
  auto job = [ex, shared] {
    console::ViewerOptions options;
    options.control_allowed = true;
    // Its own count line stays in the log: standard output carries the steps.
    auto out = [](std::string_view text) { ZLOG_INFO(k_log, "клиент", log::kv("text", std::string(text))); };
    return console::run_viewer(ex, std::move(*shared), std::move(options), out);
  };
  co_return co_await core::spawn_blocking(job);
}

core::Task<Result<void>> jpeg_only_viewer(Context& cx) {
  auto grant = co_await pair_by_ip(cx, 1, false);
  if (!grant) co_return fail(std::move(grant.error()));
  viewer::set_jpeg_only(true);
  auto session = co_await open(cx, *grant);
  if (!session) co_return fail(std::move(session.error()));
  auto v = SelftestViewer::start(cx.ex, std::move(*session));
  // The window opens at the first picture: a still screen sends one about
  // every second, and a busy machine may be slow to start the first.
  std::size_t jpeg = 0;
  auto deadline = std::chrono::steady_clock::now() + k_step_timeout;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto got = co_await core::with_timeout(core::system_clock(), deadline - now, v->ch.frames->pop());
    if (!got || !*got) break;
    if ((*got)->h264) co_return fail("клиенту без H.264 пришёл кадр H.264");
    if (jpeg++ == 0) deadline = std::chrono::steady_clock::now() + k_jpeg_window;
  }
  if (jpeg < 2) co_return fail(fmt::format("кадров JPEG: {}", jpeg));
  print_line(fmt::format("      клиент без H.264: кадров JPEG за {} с — {}", k_jpeg_window.count(), jpeg));
  v->close();
  viewer::set_jpeg_only(false);
  co_return Result<void>{};
}

core::Task<Result<void>> files_only(Context& cx) {
  auto grant = co_await pair_by_ip(cx, 3, false);
  if (!grant) co_return fail(std::move(grant.error()));
  if (!files_only_rights(grant->granted_permissions)) {
    co_return fail(fmt::format("права сеанса «файлы»: {}", hex_number(grant->granted_permissions)));
  }
  auto session = co_await open(cx, *grant);
  if (!session) co_return fail(std::move(session.error()));
  auto v = SelftestViewer::start(cx.ex, std::move(*session));
  const fs::path path = cx.dir / fmt::format("zavc-selftest-files-{}.txt", ::getpid());
  const std::string_view text = k_files_only_text;
  ZAVC_CO_TRY(write_private_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  co_await core::system_clock().sleep(k_files_pause);
  constexpr std::uint32_t k_number = 1;
  auto ignore = [](files::FileSendEvent) {};
  v->running.tasks->spawn(cx.ex, files::send_file(files::quic_item_link(v->running.conn), path, k_number, ignore));
  auto result = co_await next_or(v->ch.files, k_files_result_wait, "нет итога файла");
  std::error_code ec;
  fs::remove(path, ec);
  if (!result) co_return fail(std::move(result.error()));
  if (!result->ok) co_return fail(fmt::format("файл не принят: {}", result->text));
  fs::remove(macos::downloads_dir() / result->text, ec);
  drain(v->ch.chat);
  if (v->ch.frame_count->load() > 0) co_return fail("в сеансе «файлы» пришли кадры экрана");
  if (auto n = v->ch.monitor_lists->load(); n > 0) {
    co_return fail(fmt::format("в сеансе «файлы» хост сообщил мониторы: {}", n));
  }
  print_line("      сеанс «только файлы»: права — только файлы, ни кадров, ни сведений о мониторах, файл дошёл");
  v->close();
  co_return Result<void>{};
}

core::Task<Result<void>> call_and_share(Context& cx) {
  calls::set_hub_identity(*cx.hubs.host, sign::device_id::fmt(cx.host_id), std::string(k_host_call_name));
  const Instant start = std::chrono::steady_clock::now();
  auto grant = co_await pair_by_ip(cx, 4, false);
  if (!grant) co_return fail(std::move(grant.error()));
  if (!call_rights(grant->granted_permissions)) {
    co_return fail(fmt::format("звонку выданы не те права: {}", hex_number(grant->granted_permissions)));
  }
  auto questions = make_counter();
  cx.host->set_call_hook(count_call_questions(questions));
  auto session = co_await open(cx, *grant);
  if (!session) co_return fail(std::move(session.error()));
  OwnerOptions options;
  options.ack = !cx.hooks.no_ack;
  options.call_audio = true;
  options.call_hub = cx.hubs.viewer;
  auto v = SelftestViewer::start(cx.ex, std::move(*session), std::move(options));
  auto outcome = co_await check_call_share(cx, *v, questions, start);
  v->close();
  co_return outcome;
}

core::Task<Result<void>> connect_back(Context& cx) {
  const Instant start = std::chrono::steady_clock::now();
  auto caller_host = make_host(cx, {});
  // The node's: closing it cancels and awaits the loop.
  cx.viewer_node->tasks->spawn(
      cx.ex, host::accept_loop(cx.viewer_node->endpoint, cx.viewer_node->pairing->shared_gate(), caller_host,
                               host::session_dispatch()));
  auto grant = co_await pair_by_ip(cx, 4, false);
  if (!grant) co_return fail(std::move(grant.error()));
  auto session = co_await open(cx, *grant);
  if (!session) co_return fail(std::move(session.error()));
  OwnerOptions options;
  options.ack = !cx.hooks.no_ack;
  options.call_audio = true;
  options.call_hub = cx.hubs.viewer;
  auto v = SelftestViewer::start(cx.ex, std::move(*session), std::move(options));
  auto outcome = co_await check_connect(cx, *v, *caller_host, start);
  v->close();
  cx.caller_host = caller_host;
  co_return outcome;
}

core::Task<Result<void>> local_network(Context& cx) {
  const Instant start = std::chrono::steady_clock::now();
  auto id = sign::device_id::check(cx.host_id);
  if (!id) co_return fail(std::move(id.error()));
  auto req = request(*id, net::pairing::ConnectMode::Auto, 1, true);
  auto grant = co_await net::pairing::request_access(*cx.connect, std::move(req));
  if (!grant) {
    print_line(fmt::format("[3/4] локальная сеть: пропущено ({})", grant.error().full()));
    co_return Result<void>{};
  }
  auto session = co_await open(cx, *grant);
  if (!session) co_return fail(std::move(session.error()));
  if (grant->discovery == proto::DISCOVERY_MODE_LAN) {
    print_line(fmt::format("[3/4] локальная сеть («Авто» выбрал её сам): {} мс", ms_since(start)));
  } else {
    print_line(fmt::format("[3/4] локальная сеть: не найдено, «Авто» пошёл {}", route_name(grant->discovery)));
  }
  co_return Result<void>{};
}

core::Task<Result<void>> fallback_code(Context& cx) {
  const Instant start = std::chrono::steady_clock::now();
  const std::string code = net::target::format_fallback_code(cx.host_node->endpoint.key());
  auto key = net::target::parse_fallback_code(code);
  if (!key) co_return fail("код не разобрался");
  auto req = request(*key, net::pairing::ConnectMode::Fallback, 1, true);
  auto grant = co_await net::pairing::request_access(*cx.connect, std::move(req));
  if (!grant) {
    print_line(fmt::format("[4/4] код запасного режима: не удалось ({})", grant.error().full()));
    co_return Result<void>{};
  }
  auto session = co_await open(cx, *grant);
  if (!session) co_return fail(std::move(session.error()));
  print_line(fmt::format("[4/4] код запасного режима: {} мс", ms_since(start)));
  co_return Result<void>{};
}

bool host_offers(const Context& cx, std::string_view feature) {
  auto reg = cx.host_node->client->server_session();
  return reg && reg->session && reg->session->has_feature(feature);
}

core::Task<Result<void>> social(Context& cx) {
  if (host_offers(cx, "mail/1") && cx.viewer_node->client->server_has_mail()) {
    ZAVC_CO_TRY(co_await check_messages(cx));
  } else {
    print_line("      сообщения 0.19: сервер их пока не умеет — пропущено");
  }
  if (host_offers(cx, "presence/1") && net::presence::server_supports(*cx.viewer_node->client)) {
    ZAVC_CO_TRY(co_await check_presence(cx));
  } else {
    print_line("      «в сети» 0.24: сервер пока не умеет — пропущено");
  }
  co_return Result<void>{};
}

core::Task<void> close_node(std::shared_ptr<net::NetNode> node) {
  if (!node) co_return;
  co_await core::with_timeout(core::system_clock(), k_close_wait, node->endpoint.close_and_wait());
}

core::Task<Result<void>> scenario(Context& cx, Setup setup) {
  // The process's records: input threads of every host in it inject nothing from now on.
  cx.desk = host::process_state();
  cx.desk.activity->selftest_running.store(true);
  cx.audio = audio::TestAudio::create();
  cx.sound = calls::AudioProvider::tones(cx.audio);
  cx.hubs = session_calls::make_call_hubs(*cx.sound);
  cx.started = std::chrono::steady_clock::now();

  auto server = main::server_config();
  if (!server) co_return fail(std::move(server.error()));
  cx.server = std::move(*server);
  auto dir = private_dir();
  if (!dir) co_return fail(std::move(dir.error()));
  cx.dir = dir->path;
  if (dir->instead) print_line(fmt::format("      {} — взята новая папка {}", dir->instead->full(), cx.dir.string()));
  const fs::path key_dir = cx.dir / "keys";
  if (::mkdir(key_dir.c_str(), 0700) != 0 && errno != EEXIST) {
    co_return fail(errno_error("папка ключей самопроверки не создана", errno));
  }
  auto host_key = net::identity::load_or_create(key_dir / "host.key");
  if (!host_key) co_return fail(std::move(host_key.error()));
  auto viewer_key = net::identity::load_or_create(key_dir / "viewer.key");
  if (!viewer_key) co_return fail(std::move(viewer_key.error()));

  cx.host_key = std::make_shared<const sign::DeviceKey>(*host_key);
  cx.viewer_key = std::make_shared<const sign::DeviceKey>(*viewer_key);
  // The registry first: the host's request hook leaves its notes there.
  auto saved = cx.batches_saved;
  cx.host = make_host(cx, [saved](host::FileEvent e) {
    if (auto* b = std::get_if<host::BatchReceived>(&e)) saved->push(std::move(*b));
  });
  auto events = cx.host_events;
  cx.host->set_event_callback([events](host::HostEvent e) { events->push(std::move(e)); });
  cx.host->set_files_hook(setup.host_files ? std::move(setup.host_files) : accept_files());

  std::shared_ptr<net::IncomingRequestHandler> host_hook =
      std::make_shared<HostRequestHook>(cx.asked, cx.host, std::move(setup.host_asks));
  auto host_node = co_await start_node(cx, *host_key, true, std::move(host_hook));
  if (!host_node) co_return fail(std::move(host_node.error()));
  cx.host_node = *host_node;
  auto host_id = co_await wait_for_id(*cx.host_node);
  if (!host_id) co_return fail(fmt::format("сервер не выдал ID хосту{}", registration_problem(*cx.host_node)));
  cx.host_id = *host_id;
  print_line(fmt::format("[хост] ID {} ({} мс)", sign::device_id::fmt(cx.host_id), ms_since(cx.started)));

  std::shared_ptr<net::IncomingRequestHandler> viewer_hook = std::make_shared<ViewerRequestHook>();
  auto viewer_node = co_await start_node(cx, *viewer_key, false, std::move(viewer_hook));
  if (!viewer_node) co_return fail(std::move(viewer_node.error()));
  cx.viewer_node = *viewer_node;
  auto viewer_id = co_await wait_for_id(*cx.viewer_node);
  if (!viewer_id) co_return fail(fmt::format("сервер не выдал ID клиенту{}", registration_problem(*cx.viewer_node)));
  cx.viewer_id = *viewer_id;
  print_line(fmt::format("[клиент] ID {} ({} мс)", sign::device_id::fmt(cx.viewer_id), ms_since(cx.started)));
  cx.connect = std::make_shared<net::pairing::ConnectNode>(net::pairing::connect_node(*cx.viewer_node));

  cx.host_node->tasks->spawn(cx.ex, host::accept_loop(cx.host_node->endpoint, cx.host_node->pairing->shared_gate(),
                                                      cx.host, dispatch_for(*cx.host_node)));

  // [1/4] through the server.
  {
    const Instant start = std::chrono::steady_clock::now();
    auto id = sign::device_id::check(cx.host_id);
    if (!id) co_return fail(std::move(id.error()));
    net::pairing::TextCallback on_code = [](const std::string& code) { print_code(code); };
    std::string name(k_display_name);
    auto grant =
        co_await net::pairing::pair_via_server(*cx.connect->client, *id, std::move(name), 1, std::move(on_code));
    if (!grant) co_return fail(std::move(grant.error()));
    if (grant->discovery != proto::DISCOVERY_MODE_SERVER) {
      co_return fail(fmt::format("ожидался путь через сервер, а не {}", route_name(grant->discovery)));
    }
    print_line(fmt::format("[1/4] через сервер: сопряжение {} мс", ms_since(start)));
    const Instant opened = std::chrono::steady_clock::now();
    auto session = co_await open(cx, *grant);
    if (!session) co_return fail(std::move(session.error()));
    print_line(fmt::format("      сессия открыта за {} мс", ms_since(opened)));
    ZAVC_CO_TRY(co_await console_frames(cx, std::move(*session)));
  }

  // [2/4] by IP.
  {
    if (!cx.host_node->direct_ip_addr) co_return fail("приём по IP не включился");
    cx.ip_target = fmt::format("127.0.0.1:{}", cx.host_node->direct_ip_addr->port());
    const Instant start = std::chrono::steady_clock::now();
    auto grant = co_await pair_by_ip(cx, 1, true);
    if (!grant) co_return fail(std::move(grant.error()));
    if (!grant->host_id || *grant->host_id != cx.host_id) co_return fail("по IP хост не предъявил свою привязку ID");
    print_line(fmt::format("[2/4] по IP: {} мс", ms_since(start)));
    ZAVC_CO_TRY(co_await check_session(cx, *grant));
  }

  ZAVC_CO_TRY(co_await jpeg_only_viewer(cx));
  ZAVC_CO_TRY(co_await files_only(cx));
  ZAVC_CO_TRY(co_await call_and_share(cx));
  ZAVC_CO_TRY(co_await connect_back(cx));
  ZAVC_CO_TRY(co_await local_network(cx));
  ZAVC_CO_TRY(co_await fallback_code(cx));
  ZAVC_CO_TRY(co_await social(cx));
  if (env_is_one(std::getenv("ZAVC_SELFTEST_ACCOUNT"))) ZAVC_CO_TRY(co_await check_account(cx));
  ZAVC_CO_TRY(check_secrets(cx.dir));

  if (cx.asked->load() < 2) co_return fail("хост не спрашивал человека");
  print_line(fmt::format("САМОПРОВЕРКА ПРОЙДЕНА за {} мс", ms_since(cx.started)));
  co_await close_node(cx.host_node);
  co_await close_node(cx.viewer_node);
  // The messenger engines' last sync may have written their stores again.
  std::error_code ec;
  fs::remove_all(cx.dir / fmt::format("zavc-selftest-msg-{}", ::getpid()), ec);
  co_return Result<void>{};
}

}  // namespace

core::Task<Result<void>> run() { co_return co_await run(Setup{}); }

core::Task<Result<void>> run(Setup setup) {
  Context cx;
  cx.ex = co_await asio::this_coro::executor;
  cx.hooks = setup.hooks;
  auto result = co_await scenario(cx, std::move(setup));
  // The scenario's own background tasks end with it.
  cx.tasks->cancel();
  co_await cx.tasks->wait();
  co_return result;
}

}  // namespace zavc::selftest
