// What the host tells the session window (session information, control and
// administrator answers, the input state, the time limit, the owner's mouse,
// chat lines, the share state's toast) and the requests the window sends it.
#include <QQuickWindow>

#include "model/call_registry.hpp"
#include "model/requests.hpp"
#include "ui/session_window/window_controller.hpp"
#include "ui/session_window/wire_states.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/wire/names.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::session_win";

}  // namespace

void SessionWindowController::connect_host_actions() {
  SessionWindowFacade* w = &facade();
  using W = SessionWindowFacade;
  QObject::connect(w, &W::request_control, w, weakly([](SessionWindowController& c) { c.ask_for_control(); }));
  QObject::connect(w, &W::request_admin_mode, w, weakly([](SessionWindowController& c) {
                     c.facade().set_admin_mode_state(AdminMode::Entering);
                     c.ports_.link.send(wire::vm::AdminRequest{});
                   }));
  QObject::connect(w, &W::exit_admin_mode, w,
                   weakly([](SessionWindowController& c) { c.ports_.link.send(wire::vm::AdminLeave{}); }));
  QObject::connect(w, &W::send_ctrl_alt_del, w,
                   weakly([](SessionWindowController& c) { c.ports_.link.send(wire::vm::CtrlAltDel{}); }));
  QObject::connect(w, &W::extend_session, w,
                   weakly([](SessionWindowController& c) { c.ports_.link.send(wire::vm::ExtendSession{}); }));
  QObject::connect(w, &W::watch_their_screen_toggled, w, weakly([](SessionWindowController& c, bool on) {
                     if (!on) c.ports_.link.send(wire::vm::ReleaseKeys{});
                     c.ports_.link.send(wire::vm::PictureShown{on});
                   }));
  QObject::connect(w, &W::choose_monitor, w, weakly([](SessionWindowController& c, int index) {
                     if (index < 0 || index > 255) return;
                     c.facade().set_selected_monitor(index);
                     c.ports_.link.send(wire::vm::SelectMonitor{static_cast<std::uint8_t>(index)});
                   }));
  QObject::connect(w, &W::choose_quality, w, weakly([](SessionWindowController& c, int index) {
                     if (index < 0 || index > 255) return;
                     c.ports_.link.send(wire::vm::SetQuality{static_cast<std::uint8_t>(index)});
                   }));
  QObject::connect(w, &W::choose_frame_rate, w, weakly([](SessionWindowController& c, int value) {
                     const auto rate = value < 0 || value > 255 ? 0u : static_cast<std::uint32_t>(value);
                     c.ports_.link.send(wire::vm::SetFrameRate{rate});
                   }));
}

viewer::EventSink event_sink(std::function<void(viewer::ViewerEvent)> apply) {
  return [apply = std::move(apply)](viewer::ViewerEvent event) {
    auto shared = std::make_shared<viewer::ViewerEvent>(std::move(event));
    ui::post([apply, shared] { apply(std::move(*shared)); });
  };
}

void SessionWindowController::apply_event(viewer::ViewerEvent event) {
  if (auto* closed = std::get_if<viewer::Closed>(&event)) {
    close(closed->text);
    return;
  }
  if (closed_) return;
  SessionWindowFacade& w = facade();
  std::visit(
      [&](auto& ev) {
        using T = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<T, wire::hm::SessionInfo>) {
          apply_info(ev);
        } else if constexpr (std::is_same_v<T, wire::hm::Chat>) {
          add_chat_line(ev.text);
        } else if constexpr (std::is_same_v<T, wire::hm::OwnerActive>) {
          ZLOG_INFO(k_log, ev.active ? "владелец того компьютера взял мышь" : "владелец того компьютера отпустил мышь",
                    log::kv("active", ev.active));
          change_call([&](model::CallState& c) { c.control.host_has_mouse = ev.active; });
        } else if constexpr (std::is_same_v<T, wire::hm::ControlAnswer>) {
          ZLOG_INFO(k_log, "просьба об управлении", log::kv("state", static_cast<int>(ev.state)));
          const auto effect = control_answer_effect(to_ui(ev.state));
          if (effect.granted) {
            // The session has the right from now on: the host's next session
            // info must not take it back.
            request_.control_right = true;
            if (ports_.input_gate) ports_.input_gate->store(true);
            change_call([](model::CallState& c) {
              c.control.granted = true;
              c.control.enabled = true;
            });
            if (request_.control_granted) request_.control_granted();
          }
          change_call([&](model::CallState& c) { c.control.request = effect.request_state; });
        } else if constexpr (std::is_same_v<T, wire::hm::FeatureLevel>) {
          ZLOG_INFO(k_log, "хост 0.30: что умеет", log::kv("flags", ev.level));
          w.set_admin_mode_offered(true);
        } else if constexpr (std::is_same_v<T, wire::hm::InputState>) {
          ZLOG_INFO(k_log, "ввод на том компьютере", log::kv("state", static_cast<int>(ev.applied)),
                    log::kv("reason", ev.text));
          w.set_input_state(to_ui(ev.applied));
          w.set_input_state_text(ev.applied != wire::InputApplied::Applied ? qtext(ev.text) : QString());
        } else if constexpr (std::is_same_v<T, wire::hm::AdminState>) {
          ZLOG_INFO(k_log, "режим администратора", log::kv("state", static_cast<int>(ev.state)),
                    log::kv("note", ev.text));
          w.set_admin_mode_state(to_ui(ev.state));
          w.set_admin_mode_text(qtext(ev.text));
        } else if constexpr (std::is_same_v<T, wire::hm::SessionTime>) {
          w.set_time_limit_seconds(time_left_seconds(ev.left));
          w.set_time_limit_aux(time_left_seconds(ev.limit));
        } else if constexpr (std::is_same_v<T, wire::Offer>) {
          incoming_.offer(ev.batch, wire::items_label(ev), ev.count);
          show_transfers();
        } else if constexpr (std::is_same_v<T, viewer::EntryReceived>) {
          incoming_.item(ev.batch, ev.size, ev.ok);
          show_transfers();
        } else if constexpr (std::is_same_v<T, viewer::FileReceived>) {
          if (!ev.ok) ZLOG_WARN(k_log, "файл от хоста не принят", log::kv("error", ev.error));
          incoming_.file(ev.name, ev.size, ev.ok);
          show_transfers();
        } else if constexpr (std::is_same_v<T, wire::hm::ShareState>) {
          apply_share_state(ev);
        } else if constexpr (std::is_same_v<T, wire::hm::CallState>) {
          apply_call_state(ev);
        } else if constexpr (std::is_same_v<T, wire::hm::Clipboard>) {
          if (clipboard_) clipboard_->try_send(std::move(ev.text));
        } else if constexpr (std::is_same_v<T, wire::hm::OfferAnswer>) {
          if (auto accepted = outgoing_.answer(ev)) start_batch(std::move(*accepted));
          show_transfers();
        } else if constexpr (std::is_same_v<T, wire::hm::ItemsResult>) {
          outgoing_.result(ev);
          show_transfers();
        } else {
          // Files, calls, the share state and the roster have their own controllers.
          ZLOG_DEBUG(k_log, "событие сеанса пока не показывается", log::kv("kind", event.index()));
        }
      },
      event);
}

// The peer's share state: what it shows, under which title and note, in
// protected mode or not, and the share toast. X11 has no way to keep a
// window out of other programs' captures, so the protected mode is only
// shown, never applied to the window.
void SessionWindowController::apply_share_state(const wire::hm::ShareState& ev) {
  SessionWindowFacade& w = facade();
  if (ev.flag != w.peer_protected_display())
    ZLOG_INFO(k_log, "защищённый показ у собеседника", log::kv("protect", ev.flag));
  w.set_peer_protected_display(ev.flag);
  const wire::ShareStatus state = ev.status;
  const bool seen = share_seen_;
  const wire::ShareStatus previous = last_share_state_;
  share_seen_ = true;
  last_share_state_ = state;
  const bool wanted = share_toast_wanted(request_.call, in_view(), seen, previous, state);
  // Showing with a note (a minimised window, a capture that cannot start)
  // sends no pictures: the note is shown in place of the last one.
  const bool held = ev.status == wire::ShareStatus::Showing && !ev.caption.empty();
  change_call([&](model::CallState& c) {
    c.peer_screen = held ? model::PeerScreen::Hidden : model::peer_screen(ev.status);
    if (ev.status == wire::ShareStatus::NoShare) {
      c.frame_width = 0;
      c.frame_height = 0;
    }
    c.shared_title = ev.title;
  });
  w.set_remote_screen_detail(qtext(ev.caption));
  if (ev.status == wire::ShareStatus::Showing && call_.frame_width > 0)
    w.set_screen_placeholder_text(QStringLiteral("Ждём изображение…"));
  const auto& toast = shared_->share_toast;
  if (wanted) {
    const std::string name = share_toast_name(request_.peer_name, request_.peer_id_text, request_.title);
    ZLOG_INFO(k_log, "собеседник начал демонстрацию — окно звонка не на виду, уведомление", log::kv("name", name));
    if (toast) toast->show(key_, name);
  } else if (state == wire::ShareStatus::NoShare && toast) {
    toast->close(key_);
  }
}

void SessionWindowController::came_into_view() {
  if (shared_->share_toast) shared_->share_toast->close(key_);
}

bool SessionWindowController::in_view() {
  if (request_.mirrored) return shared_->call_view && shared_->call_view->in_sight();
  if (hidden_in_background_) return false;
  const QQuickWindow& qw = handle_->window();
  if (qw.windowStates() & Qt::WindowMinimized) return false;
  return qw.isActive();
}

void SessionWindowController::apply_info(const wire::hm::SessionInfo& info) {
  SessionWindowFacade& w = facade();
  const InfoView v = info_view(info);
  const bool right = request_.control_right;
  // The host's input comes back on by itself (a monitor shown after one
  // window, its switch on again): control follows it, unasked.
  change_call([&](model::CallState& c) { c.control.granted = right && v.input_on_host; });
  w.set_control_status_text(qtext(control_status_text(right, v.input_on_host)));
  w.set_clipboard_allowed(v.clipboard_on_host);
  w.set_clipboard_status_text(qtext(v.clipboard_on_host ? k_allowed : k_not_allowed));
  QStringList labels, notes;
  for (const auto& s : v.monitors) labels << qtext(s);
  for (const auto& s : v.monitor_notes) notes << qtext(s);
  w.set_monitors(labels);
  w.set_monitor_notes(notes);
  w.set_selected_monitor(v.selected_monitor);
  if (v.resolution) w.set_resolution_text(qtext(*v.resolution));
  can_send_files_ = request_.files_right && v.files_accepted;
  peer_takes_folders_ = v.folders;
  change_call(
      [this](model::CallState& c) { c.files = can_send_files_ ? model::Files::Available : model::Files::Unavailable; });
  w.set_folders_supported(v.folders);
  w.set_files_status_text(qtext(files_status_text(request_.files_right, v.files_accepted)));
  w.set_calls_supported(v.sound);
  refresh_sound_status();
  w.set_screen_exchange_supported(v.screen_exchange);
  change_call([&](model::CallState& c) {
    c.control.requestable = (info.more_flags & 0x04) != 0;
    c.chat = v.chat;
  });
  if (view_size_[0] != 0 && view_size_[1] != 0) ports_.link.send(wire::vm::ViewSize{view_size_[0], view_size_[1]});
}

}  // namespace zavc::ui::session_window
