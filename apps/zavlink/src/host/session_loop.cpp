// The session loop: frame writer, viewer messages, host messages, item
// streams, call audio, ticker, call-end watcher and close watcher.
#include "host/session_loop.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/calls/link.hpp"
#include "host/messages.hpp"
#include "zavc/core/log.hpp"
#include "zavc/wire/frame.hpp"

namespace zavc::host {

namespace {

using namespace std::chrono_literals;
constexpr std::string_view k_log = "zavlink_poc::host::session";
constexpr auto k_tick = 100ms;
constexpr auto k_call_tick = 300ms;
constexpr auto k_close_notice = 300ms;

// Stands for an activity that does not apply: it never finishes on its own.
core::Task<Result<void>> never() {
  core::Notify forever;
  co_await forever.wait();
  co_return Result<void>{};
}

core::Task<Result<void>> frame_writer(LoopInputs& in) {
  ZAVC_CO_ASSIGN(auto stream, in.conn.open_uni());
  if (in.first_frame) {
    ZAVC_CO_TRY(co_await wire::write_frame(stream, *in.first_frame));
    in.first_frame.reset();
  } else if (!in.frames) {
    co_await in.conn.closed();
    co_return Result<void>{};
  }
  if (!in.frames) {
    co_await in.conn.closed();
    co_return Result<void>{};
  }
  for (;;) {
    auto frame = co_await in.frames->recv_async();
    if (!frame) {
      co_await in.conn.closed();
      co_return Result<void>{};
    }
    ZAVC_CO_TRY(co_await wire::write_frame(stream, *frame));
  }
}

core::Task<Result<void>> message_writer(LoopInputs& in) {
  std::vector<std::uint8_t> record;
  for (;;) {
    auto msg = co_await in.session->queue->pop();
    if (!msg) co_return Result<void>{};
    record.clear();
    if (auto encoded = wire::encode_host_msg(*msg, record); !encoded) {
      ZLOG_DEBUG(k_log, "сообщение не закодировано", log::kv("error", encoded.error().full()));
      continue;
    }
    ZAVC_CO_TRY(co_await in.control.write_all(record));
  }
}

core::Task<Result<void>> item_acceptor(LoopInputs& in) {
  for (;;) {
    auto stream = co_await in.conn.accept_uni();
    if (!stream) co_return Result<void>{};
    if (in.session->rights.files) {
      in.registry->env().workers->receive_items(std::move(*stream), in.session, in.registry, in.reader.peer_name,
                                                in.reader.peer_label);
    } else {
      stream->stop(5);
    }
  }
}

core::Task<Result<void>> audio_receiver(LoopInputs& in) {
  for (;;) {
    auto datagram = co_await in.conn.read_datagram();
    if (!datagram) {
      co_await in.conn.closed();
      co_return Result<void>{};
    }
    const auto d = calls::parse_audio_datagram(*datagram);
    if (!d) continue;
    // The leg is copied out: the decoder runs with no session lock held.
    if (auto leg = in.session->call_leg()) in.registry->env().calls->feed_audio(*leg, d->code, d->seq, d->packet);
  }
}

void input_state_tick(HostSession& s, SessionWorkers& workers) {
  auto [state, reason] = input_state_of(s, workers.owner_active());
  if (!s.set_input_state(state, reason)) return;
  if (state == InputApplied::Applied) {
    ZLOG_INFO(k_log, "ввод с того компьютера применяется");
  } else {
    ZLOG_INFO(k_log, "ввод с того компьютера НЕ применяется", log::kv("state", static_cast<int>(state)),
              log::kv("reason", reason));
  }
  if (s.viewer_admin_messages.load()) s.push(wire::hm::InputState{state, reason});
}

core::Task<Result<void>> ticker(LoopInputs& in) {
  HostSession& s = *in.session;
  if (!s.rights.view && !s.rights.call_only) co_return co_await never();
  SessionWorkers& workers = *in.registry->env().workers;
  core::Clock& clock = s.clock();
  std::uint32_t tick = 0;
  bool registered = false;
  std::unique_ptr<OwnerUse> owner_use;
  bool owner_sent = false;
  for (;;) {
    ++tick;
    if (!registered && s.control_granted.load()) {
      // A failed start counts no use, so the next session tries again.
      auto use = workers.watch_owner();
      if (use) owner_use = std::move(*use);
      registered = true;
    }
    if (registered) {
      bool active = workers.owner_active() && s.view->control_enabled.load();
      if (active != owner_sent) {
        owner_sent = active;
        s.push(wire::hm::OwnerActive{active});
        notify_changed(*in.registry);
      }
    }
    if (tick % 5 == 0 && s.view->sharing.load()) input_state_tick(s, workers);
    if (tick % 10 == 0) {
      if (auto left = session_time_left(s)) {
        if (left->left == core::Duration::zero()) {
          ZLOG_INFO(k_log, "лимит сеанса вышел — сеанс закрыт");
          s.push(wire::hm::SessionTime{0, 0});
          co_await clock.sleep(k_close_notice);
          in.conn.close(wire::code(wire::CloseCode::Expired), "session expired");
          co_return Result<void>{};
        }
        if (left->left <= 120s && tick % 50 == 0 && s.viewer_admin_messages.load()) {
          s.push(session_time_of(session_time_left(s)));
        }
      }
    }
    co_await clock.sleep(k_tick);
  }
}

core::Task<Result<void>> call_end_watcher(LoopInputs& in) {
  HostSession& s = *in.session;
  if (!s.rights.call_only) co_return co_await never();
  core::Clock& clock = s.clock();
  for (;;) {
    auto call = s.call_snapshot();
    bool live = call && (call->state == CallStatus::Asking || call->state == CallStatus::Running);
    bool showing = s.view->sharing.load() && !s.view->paused.load();
    if (!showing && !live && s.viewer_joined_call.load()) {
      ZLOG_INFO(k_log, "звонок закончился — сеанс «Звонок» закрыт");
      co_await clock.sleep(k_close_notice);
      in.conn.close(wire::code(wire::CloseCode::CallEnded), "call ended");
      co_return Result<void>{};
    }
    co_await clock.sleep(k_call_tick);
  }
}

core::Task<Result<void>> close_watcher(LoopInputs& in) {
  co_await in.conn.closed();
  co_return Result<void>{};
}

core::Task<Result<void>> reader(LoopInputs& in) { co_return co_await read_viewer_messages(in.reader); }

}  // namespace

std::pair<InputApplied, std::string> input_state_of(HostSession& s, bool owner_active) {
  const CaptureControl& v = *s.view;
  if (!v.control_enabled.load())
    return {InputApplied::NoControl, "управление не выдано — на том компьютере разрешили только смотреть"};
  if (v.window_id.load() != 0) return {InputApplied::OneWindow, "показывают одно окно — управлять им нельзя"};
  if (v.secure_display.load() && !v.viewer_secure_display.load()) {
    return {InputApplied::SecureDisplay, "защищённый показ, а это устройство его не умеет"};
  }
  if (v.paused.load()) return {InputApplied::NoPicture, "показ на паузе на том компьютере"};
  if (v.viewer_picture_off.load())
    return {InputApplied::NoPicture, "картинка у вас выключена — включите её, чтобы управлять"};
  if (owner_active) {
    return {InputApplied::OwnerActive,
            "человек за тем компьютером сам взял мышь — управление вернётся, когда он её отпустит"};
  }
  if (auto problem = s.input_problem()) return {InputApplied::Refused, *problem};
  return {InputApplied::Applied, {}};
}

void forward_call_data_a(const std::weak_ptr<HostSession>& weak, const std::vector<wire::CallPeer>& peers) {
  auto s = weak.lock();
  if (!s || !s->viewer_share_state.load()) return;
  s->push(wire::hm::CallPeers{peers});
}

void forward_call_data_b(const std::weak_ptr<HostSession>& weak, const std::vector<std::string>& names) {
  auto s = weak.lock();
  if (!s || !s->viewer_share_state.load()) return;
  s->push(wire::hm::CallNames{names});
}

core::Task<Result<void>> session_loop(LoopInputs& in) {
  using namespace asio::experimental::awaitable_operators;
  auto result = co_await (frame_writer(in) || reader(in) || message_writer(in) || item_acceptor(in) ||
                          audio_receiver(in) || ticker(in) || call_end_watcher(in) || close_watcher(in));
  co_return std::visit([](auto& r) -> Result<void> { return std::move(r); }, result);
}

}  // namespace zavc::host
