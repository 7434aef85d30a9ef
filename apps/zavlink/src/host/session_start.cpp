// Session start: the hello and its token, rights, the session record and
// its threads, the reply; and the clean-up after the session loop.
#include "host/session_start.hpp"

#include <algorithm>
#include <cstring>

#include "host/capture.hpp"
#include "host/messages.hpp"
#include "host/session_loop.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/p2p/route.hpp"
#include "zavc/wire/frame.hpp"

namespace zavc::host {

namespace {

constexpr std::string_view k_log = "zavlink_poc::host::session";
// A viewer opens its control stream right after the handshake; a silent
// connection should not hold its unchecked slot for long.
constexpr auto k_stream_wait = std::chrono::seconds(3);
constexpr auto k_hello_wait = std::chrono::seconds(10);
// The first picture sizes the viewer's window; a capture that never
// delivers one must not hold the session up for ever.
constexpr auto k_first_frame_wait = std::chrono::seconds(10);
constexpr auto k_first_frame_poll = std::chrono::milliseconds(100);
constexpr auto k_refusal_pause = std::chrono::milliseconds(200);

struct Admitted {
  SessionRights rights;
  std::uint64_t mask = 0;
  AdmissionNote note;
  std::string label;
};

// Everything the end of the session needs.
struct Teardown {
  mutable p2p::Connection conn;
  std::shared_ptr<HostSession> session;
  std::shared_ptr<HostSessions> registry;
  const Admitted* admitted = nullptr;
  core::SteadyTime started{};
};

// Why a call in the session leaves it, by how the session's connection
// ended: still open means this side ended the session.
zavc::calls::LegEnd call_end_of(const p2p::Connection& conn) {
  const auto reason = conn.close_reason();
  if (!reason || reason->kind == p2p::CloseKind::LocallyClosed) return zavc::calls::LegEnd::EndedHere;
  return p2p::link_lost(*reason) ? zavc::calls::LegEnd::Lost : zavc::calls::LegEnd::PeerLeft;
}

// No thread or task of the session outlives it. The normal end has joined
// them already, off the runtime's threads; this is for the early returns
// and for a frame destroyed at shutdown.
void end_workers(HostSession& s) {
  s.tasks.cancel();
  s.threads.stop_and_join();
}

// The end of a session that never reached the registry: nobody was told
// it started, so nobody is told it ended.
void drop_session(const Teardown& t) {
  HostSession& s = *t.session;
  const auto why = call_end_of(t.conn);
  s.end_call(*t.registry->env().calls, why);
  if (auto call = s.take_call(); call && call->link) t.registry->env().calls->call_ended(*call, why);
  s.set_input(std::nullopt);
  s.queue->close();
  end_workers(s);
}

void finish_session(const Teardown& t) {
  HostSession& s = *t.session;
  HostSessions& registry = *t.registry;
  if (s.admin_state.exchange(AdminMode::Off) == AdminMode::On) {
    if (registry.env().audit)
      registry.env().audit(t.admitted->label, s.viewer_key, "сеанс закрыт — режим администратора завершён");
    std::uint32_t n = admin_sessions().load();
    while (n > 0 && !admin_sessions().compare_exchange_weak(n, n - 1)) {
    }
  }
  const auto why = call_end_of(t.conn);
  s.end_call(*registry.env().calls, why);
  if (auto call = s.take_call(); call && call->link) registry.env().calls->call_ended(*call, why);
  s.set_input(std::nullopt);
  s.queue->close();
  end_workers(s);
  // Batches whose entries stopped coming are told once, with what is missing.
  for (auto& left : s.incoming->close()) {
    left.peer = shown_name(t.admitted->note.name, t.admitted->note.id_text);
    post_event(registry, std::move(left));
  }
  registry.remove(s);
  notify_changed(registry);

  auto now = registry.clock().now();
  std::uint64_t seconds = 0;
  if (now > t.started) seconds = std::chrono::duration_cast<std::chrono::seconds>(now - t.started).count();
  std::int64_t unix_s = registry.clock().unix_ms() / 1000;
  const AdmissionNote& note = t.admitted->note;
  event::SessionEnded ended;
  ended.id = note.id_text;
  ended.who = who_text(note.id_text, note.name);
  ended.via = route_text(note.via, note.trusted);
  ended.rights = ended_rights_text(t.admitted->rights, s.control_granted.load());
  ended.ended_unix = unix_s > 0 ? static_cast<std::uint64_t>(unix_s) : 0;
  ended.seconds = seconds;
  ended.flag = 1;
  ended.session_id = s.id;
  const auto reason = t.conn.close_reason();
  ended.lost = reason && p2p::link_lost(*reason);
  post_event(registry, std::move(ended));
  t.conn.close(wire::code(CloseCode::Bye), "bye");
  registry.print(session_ended_line(seconds));
}

// Ends the session however run_session leaves it: its last line, an early
// return, an error or the task's frame destroyed at shutdown.
class SessionEnd {
 public:
  explicit SessionEnd(Teardown t) : t_(std::move(t)) {}
  ~SessionEnd() {
    if (registered_) {
      finish_session(t_);
    } else {
      drop_session(t_);
    }
  }
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

  void registered() { registered_ = true; }
  void started(core::SteadyTime at) { t_.started = at; }

 private:
  Teardown t_;
  bool registered_ = false;
};

core::Task<Result<void>> refuse(p2p::Connection& conn, p2p::SendStream& control, HostSessions& registry,
                                const Key32& key) {
  ZLOG_INFO(k_log, "подключение отклонено: разрешения нет или оно истекло", log::kv("key", key_hex(key)));
  auto reply = session_reply(false);
  ZAVC_CO_TRY(co_await control.write_all(reply));
  (void)control.finish();
  co_await registry.clock().sleep(k_refusal_pause);
  conn.close(wire::code(CloseCode::Unauthorized), "unauthorized");
  co_return fail("токен не принят");
}

AdmissionNote default_note(const Key32& key) {
  AdmissionNote note;
  note.id_text = key_id_text(key);
  return note;
}

}  // namespace

std::array<std::uint8_t, 9> session_reply(bool accepted, std::uint16_t width, std::uint16_t height) {
  return {'Z',
          'L',
          'P',
          '1',
          static_cast<std::uint8_t>(accepted ? 0 : 1),
          static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(width),
          static_cast<std::uint8_t>(height >> 8),
          static_cast<std::uint8_t>(height)};
}

core::Task<Result<void>> run_session(p2p::Connection conn, std::shared_ptr<HostSessions> registry,
                                     std::shared_ptr<void> slot) {
  core::Clock& clock = registry->clock();
  const Key32 key = conn.remote_key();

  auto bi = co_await core::with_timeout(clock, k_stream_wait, conn.accept_bi());
  if (!bi) co_return fail("поток управления не открыт вовремя");
  if (!*bi) co_return fail(bi->error());
  p2p::SendStream control = std::move((*bi)->send);
  p2p::RecvStream control_in = std::move((*bi)->recv);

  std::array<std::uint8_t, 36> hello{};
  auto got = co_await core::with_timeout(clock, k_hello_wait, core::read_exact(control_in, hello));
  if (!got) co_return fail("приветствие не пришло вовремя");
  if (!*got) co_return fail(got->error());

  slot.reset();
  if (std::memcmp(hello.data(), k_hello_magic.data(), 4) != 0) {
    co_return co_await refuse(conn, control, *registry, key);
  }
  std::optional<std::uint64_t> mask;
  if (auto gate = registry->gate()) {
    net::gate::Token token;
    std::copy(hello.begin() + 4, hello.end(), token.begin());
    mask = net::gate::take(*gate, key, token);
  }
  if (!mask) co_return co_await refuse(conn, control, *registry, key);

  Admitted admitted;
  admitted.mask = *mask;
  admitted.rights = SessionRights::from_mask(*mask);
  const SessionRights& rights = admitted.rights;
  const bool shows = rights.view || rights.call_only;

  std::vector<Monitor> monitors;
  if (shows) {
    auto listed = registry->env().monitors();
    if (listed) {
      monitors = std::move(*listed);
    } else {
      ZLOG_WARN(k_log, "список мониторов недоступен", log::kv("error", listed.error().full()));
    }
  }
  const std::uint8_t shown_monitor = primary_index(monitors);

  admitted.note = registry->take_note(key_hex(key)).value_or(default_note(key));
  const AdmissionNote& note = admitted.note;

  std::optional<SessionCall> call;
  if (shows && conn.max_datagram_size()) {
    call.emplace();
    call->conn = conn;
    if (registry->env().test_audio) call->audio = registry->env().test_audio();
    if (!call->audio && registry->env().devices) call->audio = registry->env().devices();
  }

  HostSession::Setup setup;
  setup.monitors = std::move(monitors);
  setup.rights = rights;
  setup.trusted = note.trusted;
  setup.viewer_key = key;
  setup.id = conn.id();
  setup.clock = &clock;
  auto session = std::make_shared<HostSession>(std::move(setup));
  SessionEnd end(Teardown{conn, session, registry, &admitted, clock.now()});
  {
    CaptureControl& v = *session->view;
    v.control_enabled.store(rights.input);
    v.monitor.store(shown_monitor);
    v.quality.store(1);
    v.sharing.store(rights.view);
    v.secure_display.store(registry->secure_display.load());
  }
  session->control_granted.store(rights.input);
  if (call) session->set_call(std::move(*call));

  bool source_chosen = false;
  if (rights.view && note.source) {
    set_session_share_source(*session->view, *note.source);
    session->view->quality.store(std::min<std::uint8_t>(note.quality, 2));
    source_chosen = std::holds_alternative<ShareSource::Window>(note.source->what);
    std::string src = std::holds_alternative<ShareSource::Window>(note.source->what)
                          ? "окно " + std::to_string(std::get<ShareSource::Window>(note.source->what).id)
                          : "экран " + std::to_string(std::get<ShareSource::Screen>(note.source->what).monitor);
    ZLOG_INFO(k_log, "показ своего экрана: что выбрали", log::kv("src", src));
  }

  // Frame channel and the first picture.
  std::optional<FrameReceiver> frames;
  std::optional<wire::EncodedFrame> first_frame;
  {
    auto [tx, rx] = make_frame_channel();
    if (rights.view || rights.call_only) {
      session->view->put_frame_sender(std::move(tx));
      frames.emplace(std::move(rx));
    }
  }
  SessionWorkers& workers = *registry->env().workers;
  if (rights.view) {
    auto started = workers.spawn_capture(session);
    if (!started) co_return fail(started.error());
    if (!session->view->secure_display.load() && !source_chosen) {
      // In short steps: a capture that cannot start is known long before
      // the wait is over, and the viewer should not wait for it.
      const auto until = clock.now() + k_first_frame_wait;
      for (;;) {
        auto frame = co_await core::with_timeout(clock, k_first_frame_poll, frames->recv_async());
        if (frame) {
          if (!*frame) co_return fail("не удалось захватить экран");
          first_frame = std::move(**frame);
          break;
        }
        if (session->view->capture_failing.load()) {
          ZLOG_INFO(k_log, "экран не захватывается — ответ без размера");
          break;
        }
        if (clock.now() >= until) {
          ZLOG_WARN(k_log, "первый кадр не готов — ответ без размера");
          break;
        }
      }
    }
  }

  auto reply = first_frame ? session_reply(true, first_frame->width, first_frame->height) : session_reply(true);
  ZAVC_CO_TRY(co_await control.write_all(reply));

  send_session_info(*session);
  session->push(wire::hm::FeatureLevel{k_features});

  ZLOG_INFO(k_log, "сеанс начат: выданные права", log::kv("key", key_hex(key)), log::kv("permissions", *mask),
            log::kv("view", rights.view), log::kv("input", rights.input), log::kv("clipboard", rights.clipboard),
            log::kv("files", rights.files), log::kv("call_only", rights.call_only), log::kv("trusted", note.trusted),
            log::kv("via", route_text(note.via, note.trusted)));

  admitted.label = session_label(note.id_text, note.name, route_text(note.via, note.trusted));
  const std::string& label = admitted.label;
  if (note.trusted && rights.files) session->incoming->without_asking.store(true);

  {
    std::weak_ptr<HostSession> weak = session;
    session->set_call_peer(
        *registry->env().calls, note.id_text, note.name,
        [weak](const std::vector<wire::CallPeer>& peers) { forward_call_data_a(weak, peers); },
        [weak](const std::vector<std::string>& names) { forward_call_data_b(weak, names); });
  }

  std::string no_picture;
  if (rights.view && session->view->capture_failing.load()) {
    no_picture = session->view->share_caption();
    if (no_picture.starts_with(k_no_capture_note)) no_picture.erase(0, k_no_capture_note.size());
  }
  registry->print(session_started_lines(label, rights, no_picture));

  registry->add(HostSessionEntry{conn, label, session, PeerNaming{note.id_text, note.name, note.via, note.trusted}});
  end.registered();
  notify_changed(*registry);

  std::optional<clip::TextSender> clipboard;
  if (rights.clipboard && !registry->env().selftest) {
    auto [tx, rx] = clip::make_text_channel();
    auto enabled = std::make_shared<std::atomic<bool>>(true);
    std::weak_ptr<HostSession> weak = session;
    auto started = workers.start_clipboard(session, std::move(rx), enabled, [weak](std::string text) {
      if (auto s = weak.lock()) s->push(wire::hm::Clipboard{std::move(text)});
    });
    if (started) {
      clipboard.emplace(std::move(tx));
    } else {
      ZLOG_WARN(k_log, "поток буфера обмена не запустился", log::kv("error", started.error().full()));
    }
  }

  end.started(clock.now());

  auto [input_tx, input_rx] = make_input_channel();
  session->set_input(input_tx);
  if (auto started = workers.spawn_input(std::move(input_rx), session); !started) co_return fail(started.error());

  LoopInputs in;
  in.conn = conn;
  in.control = std::move(control);
  in.reader.recv = std::move(control_in);
  in.reader.clipboard = std::move(clipboard);
  in.reader.input = std::move(input_tx);
  in.reader.session = session;
  in.reader.registry = registry;
  in.reader.peer_name = shown_name(note.name, note.id_text);
  in.reader.peer_id = note.id_text;
  in.reader.peer_label = label;
  in.first_frame = std::move(first_frame);
  in.frames = std::move(frames);
  in.session = session;
  in.registry = registry;

  end.started(clock.now());
  Result<void> result = co_await session_loop(in);
  // The loop's ends of the channels go first, so the threads see them close.
  in.reader.clipboard.reset();
  in.reader.input = InputSender();
  in.frames.reset();
  // The session's tasks end, then its threads, joined on the blocking pool:
  // a capture pass may take a while.
  session->tasks.cancel();
  co_await session->tasks.wait();
  auto join = [session] { session->threads.stop_and_join(); };
  co_await core::spawn_blocking(join);
  co_return result;
}

}  // namespace zavc::host
