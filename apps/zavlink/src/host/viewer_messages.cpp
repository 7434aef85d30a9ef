// The viewer's control messages applied on the host.
#include "host/viewer_messages.hpp"

#include <cstdlib>
#include <fmt/format.h>

#include "host/messages.hpp"
#include "host/questions.hpp"
#include "host/send_items.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"

namespace zavc::host {

namespace {

using namespace std::chrono_literals;
constexpr std::string_view k_log = "zavlink_poc::host::session";
constexpr std::uint32_t k_untrusted_limit = 28800;
constexpr std::uint32_t k_min_limit = 60;

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

void release_keys(InputSender& input) { (void)input.try_send(wire::vm::ReleaseKeys{}); }

void queue_time_left(HostSession& s) {
  if (s.viewer_admin_messages.load()) s.push(session_time_of(session_time_left(s)));
}

void on_caps(ViewerReader& r, std::uint8_t b) {
  HostSession& s = *r.session;
  CaptureControl& v = *s.view;
  v.viewer_h264.store(b & 1);
  s.viewer_takes_files.store(b & 2);
  s.viewer_takes_batches.store(b & 4);
  v.viewer_caps_received.store(true);
  start_test_send(r.registry, r.session);
  if ((b & 64) && !s.viewer_admin_messages.exchange(true)) {
    s.forget_input_state();
    s.push(session_time_of(session_time_left(s)));
  }
  bool secure_bit = b & 32;
  bool old_secure = v.viewer_secure_display.exchange(secure_bit);
  if ((b & 16) && !s.viewer_share_state.exchange(true)) {
    send_share_state(s);
  } else if (secure_bit != old_secure && v.secure_display.load()) {
    send_share_state(s);
  }
  if (!old_secure && secure_bit && v.secure_display.load()) {
    ZLOG_INFO(k_log, "клиент умеет защищённый показ — кадры пошли");
    v.key_frame_wanted.store(true);
  }
  notify_changed(*r.registry);
}

void on_picture(ViewerReader& r, bool on) {
  HostSession& s = *r.session;
  if (s.view->viewer_picture_off.exchange(!on) == !on) return;
  ZLOG_INFO(k_log, on ? "клиент включил картинку у себя" : "клиент выключил картинку у себя", log::kv("on", on));
  if (on) {
    s.view->key_frame_wanted.store(true);
  } else {
    release_keys(r.input);
  }
  send_share_state(s);
  notify_changed(*r.registry);
}

void on_sound_and_call(ViewerReader& r, const wire::vm::AudioState& flags) {
  HostSession& s = *r.session;
  HostSessions& registry = *r.registry;
  CallPort& calls = *registry.env().calls;
  const auto before = s.call_snapshot();
  const bool joined_before = s.viewer_joined_call.load();
  if (s.has_call()) {
    bool wanted = flags.sound && (s.rights.view || s.view->sharing.load());
    s.set_computer_sound(calls, wanted);
    auto call = s.call_snapshot();
    const CallStatus state = call ? call->state : CallStatus::NoCall;
    bool in_call = state == CallStatus::Asking || state == CallStatus::Running;
    if (in_call && !flags.call) {
      s.end_call(calls, zavc::calls::LegEnd::PeerLeft);
    } else if (in_call || !flags.call) {
      s.push_call_state(calls);
    } else if (!s.take_call_change()) {
      // The viewer hears that no call started, as it would of a refusal.
      ZLOG_DEBUG(k_log, "звонок отброшен: слишком частая смена");
      s.push_call_state(calls);
    } else if (s.rights.call_only && !s.viewer_joined_call.load()) {
      s.start_call(calls, false);
      post_event(registry, event::CallStateChanged{});
    } else {
      auto [tx, rx] = core::Oneshot<bool>::make();
      auto question = std::make_shared<CallQuestion>();
      if (s.ask_call(calls, question)) {
        if (auto hook = registry.call_hook()) {
          (*hook)(Asker{s.id, s.viewer_key}, r.peer_label, std::move(tx));
        } else {
          const bool yes = registry.env().hooks.auto_call;
          registry.print(fmt::format("  ☎  {} звонит — {}\n", text::sanitize_for_terminal(r.peer_label),
                                     yes ? "отвечаю (ZAVC_AUTO_CALL=1)" : "отклонено"));
          tx.send(yes);
        }
        r.session->tasks.spawn(*r.ex, answer_call_offer(r.session, r.registry, std::move(rx), question));
      }
    }
  }
  if (flags.call) s.viewer_joined_call.store(true);
  // A report that changed nothing redraws nothing: a viewer repeating its
  // state fast would fill the UI thread's queue.
  if (s.call_snapshot() != before || s.viewer_joined_call.load() != joined_before) notify_changed(registry);
}

void on_request_control(ViewerReader& r) {
  HostSession& s = *r.session;
  CaptureControl& v = *s.view;
  auto hook = r.registry->control_hook();
  // The name and the ID, or the ID alone for a viewer named by it.
  std::string label = r.peer_id.empty() || only_the_id(r.peer_name, r.peer_id)
                          ? r.peer_name
                          : fmt::format("{} · {}", r.peer_name, r.peer_id);
  if (s.control_granted.load() && v.control_enabled.load()) {
    s.push(wire::hm::ControlAnswer{ControlReply::Granted});
    return;
  }
  bool cannot = !v.sharing.load() || v.paused.load() || v.viewer_picture_off.load() ||
                (v.secure_display.load() && !v.viewer_secure_display.load()) || v.window_id.load() != 0;
  if (cannot || !hook) {
    s.push(wire::hm::ControlAnswer{ControlReply::Unavailable});
    return;
  }
  auto cooldown = std::chrono::milliseconds(control_request_cooldown_ms().load());
  if (auto refused = s.last_control_refusal(); refused && s.clock().now() - *refused < cooldown) {
    s.push(wire::hm::ControlAnswer{ControlReply::Refused});
    return;
  }
  if (s.control_request_pending.exchange(true)) return;
  ZLOG_INFO(k_log, "просят управление");
  s.push(wire::hm::ControlAnswer{ControlReply::Asked});
  auto [tx, rx] = core::Oneshot<bool>::make();
  (*hook)(Asker{s.id, s.viewer_key}, label, std::move(tx));
  r.session->tasks.spawn(*r.ex, answer_control_request(r.session, r.registry, std::move(rx)));
}

// Whether the session's rights cover the message kind at all; what they do
// not cover is dropped here, before any thread or state sees it.
bool covered(const HostSession& s, const wire::ViewerMsg& msg) {
  const bool shows = s.rights.view || s.rights.call_only;
  if (wire::is_input(msg)) return shows && s.control_granted.load();
  return std::visit(Overload{
                        [&](const wire::vm::Clipboard&) { return s.rights.clipboard; },
                        [&](const wire::Offer&) { return s.rights.files; },
                        [&](const wire::vm::SelectMonitor&) { return shows; },
                        [&](const wire::vm::SetQuality&) { return shows; },
                        [&](const wire::vm::SetFrameRate&) { return shows; },
                        [&](const wire::vm::ViewSize&) { return shows; },
                        [&](const wire::vm::FrameAck&) { return shows; },
                        [&](const wire::vm::KeyFrameRequest&) { return shows; },
                        [&](const wire::vm::PictureShown&) { return shows; },
                        [&](const wire::vm::AudioState&) { return shows; },
                        [&](const wire::vm::CallPeers&) { return shows; },
                        [&](const wire::vm::CallNames&) { return shows; },
                        [&](const wire::vm::RequestControl&) { return shows; },
                        [&](const wire::vm::AdminRequest&) { return shows; },
                        [&](const wire::vm::AdminLeave&) { return shows; },
                        [&](const wire::vm::CtrlAltDel&) { return shows; },
                        [](const auto&) { return true; },
                    },
                    msg);
}

}  // namespace

std::optional<std::uint32_t> session_limit_seconds(std::uint32_t asked, bool trusted) {
  if (asked == 0) {
    if (trusted) return std::nullopt;
    return k_untrusted_limit;
  }
  std::uint32_t secs = std::max(asked, k_min_limit);
  if (!trusted) secs = std::min(secs, k_untrusted_limit);
  return secs;
}

void set_admin_state(HostSession& s, AdminMode state, const std::string& note, InputSender& input,
                     const HostSessions&) {
  const AdminMode was = s.admin_state.exchange(state);
  if (was != state) {
    ZLOG_INFO(k_log, "режим администратора в сеансе", log::kv("was", static_cast<int>(was)),
              log::kv("state", static_cast<int>(state)), log::kv("note", note));
    release_keys(input);
    s.forget_input_state();
    auto& count = admin_sessions();
    if (state == AdminMode::On) count.fetch_add(1);
    if (was == AdminMode::On) {
      std::uint32_t n = count.load();
      while (!count.compare_exchange_weak(n, n < 2 ? 0 : n - 1)) {
      }
    }
  }
  if (s.viewer_admin_messages.load()) s.push(wire::hm::AdminState{state, note});
}

bool apply_viewer_msg(ViewerReader& r, wire::ViewerMsg msg) {
  HostSession& s = *r.session;
  CaptureControl& v = *s.view;
  HostSessions& registry = *r.registry;
  if (!covered(s, msg)) {
    ZLOG_DEBUG(k_log, "сообщение вне прав сеанса отброшено", log::kv("tag", wire::viewer_msg_tag(msg)));
    return true;
  }
  if (wire::is_input(msg)) return r.input.send(std::move(msg));
  std::visit(
      Overload{
          [&](wire::vm::Clipboard& m) {
            if (r.clipboard) (void)r.clipboard->try_send(std::move(m.text));
          },
          [&](const wire::vm::SelectMonitor& m) {
            if (v.window_id.load() != 0 || m.index >= v.monitors().size() || m.index == v.monitor.load()) return;
            release_keys(r.input);
            v.monitor.store(m.index);
            send_session_info(s);
            notify_changed(registry);
          },
          [&](const wire::vm::SetQuality& m) {
            v.quality.store(std::min<std::uint8_t>(m.preset, 2));
            send_share_state(s);
            notify_changed(registry);
          },
          [&](const wire::vm::SetFrameRate& m) {
            v.frame_rate.store(static_cast<std::uint8_t>(m.rate > 255 ? 0 : m.rate));
            send_share_state(s);
            notify_changed(registry);
          },
          [&](const wire::vm::ViewSize& m) { v.view_area.store(std::uint32_t{m.width} << 16 | m.height); },
          [&](const wire::vm::FrameAck& m) { v.ack_frames(m.frames); },
          [&](const wire::vm::KeyFrameRequest&) { v.key_frame_wanted.store(true); },
          [&](const wire::vm::Chat& m) {
            std::string text(text::trim(m.text));
            if (text.empty()) return;
            registry.print(fmt::format("  ✉  {}: {}\n", text::sanitize_for_terminal(r.peer_label),
                                       text::sanitize_for_terminal(text)));
            post_event(registry, event::ChatReceived{r.peer_name, std::move(text)});
          },
          [&](wire::vm::ItemsResult& m) {
            post_event(registry, event::PeerItemReceipt{std::move(m.text), m.batch, static_cast<std::uint8_t>(m.ok)});
          },
          [&](const wire::vm::ViewerCaps& m) { on_caps(r, m.bits); },
          [&](const wire::vm::PictureShown& m) { on_picture(r, m.shown); },
          [&](wire::Offer& m) {
            r.session->tasks.spawn(*r.ex, answer_file_offer(r.session, r.registry, r.peer_label, std::move(m)));
          },
          [&](const wire::vm::AudioState& m) { on_sound_and_call(r, m); },
          [&](const wire::vm::CallPeers& m) {
            if (auto leg = s.call_leg()) registry.env().calls->set_participants(*leg, m.peers);
          },
          [&](const wire::vm::CallNames& m) {
            if (auto leg = s.call_leg()) registry.env().calls->set_names(*leg, m.names);
          },
          [&](wire::vm::ShareInvite& m) {
            ZLOG_INFO(k_log, "клиент хочет показать свой экран");
            post_event(registry, event::PeerShowsScreen{r.peer_label, s.viewer_key, std::move(m)});
          },
          [&](const wire::vm::RequestControl&) { on_request_control(r); },
          [&](const wire::vm::AdminRequest&) {
            const AdminMode state = s.admin_state.load();
            if (state == AdminMode::Entering || state == AdminMode::On) {
              set_admin_state(s, state, {}, r.input, registry);
            } else if (!s.control_granted.load()) {
              set_admin_state(s, AdminMode::NeedsControl, "сначала нужно обычное управление", r.input, registry);
            } else {
              std::string why = "режим администратора есть только на компьютерах с Windows";
              ZLOG_INFO(k_log, "режим администратора недоступен", log::kv("why", why));
              set_admin_state(s, AdminMode::Unavailable, why, r.input, registry);
            }
            notify_changed(registry);
          },
          [&](const wire::vm::AdminLeave&) {
            if (s.admin_state.load() == AdminMode::On && registry.env().audit) {
              registry.env().audit(r.peer_label, s.viewer_key, "вышел из режима администратора");
            }
            set_admin_state(s, AdminMode::Off, {}, r.input, registry);
            notify_changed(registry);
          },
          [&](const wire::vm::CtrlAltDel&) {
            const AdminMode state = s.admin_state.load();
            if (state == AdminMode::On) {
              std::string error = "Ctrl+Alt+Del — только на Windows";
              ZLOG_WARN(k_log, "Ctrl+Alt+Del не нажат", log::kv("error", error));
              set_admin_state(s, AdminMode::On, fmt::format("Ctrl+Alt+Del не нажат: {}", error), r.input, registry);
            } else {
              set_admin_state(s, state, "Ctrl+Alt+Del — только в режиме администратора", r.input, registry);
            }
            notify_changed(registry);
          },
          [&](const wire::vm::SessionLimit& m) {
            auto secs = session_limit_seconds(m.seconds, s.trusted);
            s.set_limit(secs ? std::optional<core::Duration>(std::chrono::seconds(*secs)) : std::nullopt);
            ZLOG_INFO(k_log, "лимит сеанса (0 — без лимита)", log::kv("secs", secs.value_or(0)),
                      log::kv("trusted", s.trusted));
            queue_time_left(s);
          },
          [&](const wire::vm::ExtendSession&) {
            if (auto limit = s.extend_limit()) {
              ZLOG_INFO(k_log, "сеанс продлён",
                        log::kv("secs", std::chrono::duration_cast<std::chrono::seconds>(*limit).count()));
            }
            queue_time_left(s);
          },
          [](const auto&) {},
      },
      msg);
  return true;
}

core::Task<Result<void>> read_viewer_messages(ViewerReader& r) {
  if (!r.ex) r.ex = co_await asio::this_coro::executor;
  for (;;) {
    ZAVC_CO_ASSIGN(auto msg, wire::read_viewer_msg(r.recv));
    if (!msg) co_return Result<void>{};
    if (!apply_viewer_msg(r, std::move(*msg))) co_return Result<void>{};
  }
}

}  // namespace zavc::host
