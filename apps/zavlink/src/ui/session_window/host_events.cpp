// What the host tells the session window (session information, control and
// administrator answers, the input state, the time limit, the owner's mouse,
// chat lines, the share state's toast) and the requests the window sends it.
#include "ui/session_window/host_events.hpp"

#include <QQuickWindow>

#include "model/call_registry.hpp"
#include "model/requests.hpp"
#include "ui/session_window/call_sound.hpp"
#include "ui/session_window/files.hpp"
#include "ui/session_window/input.hpp"
#include "ui/session_window/picture.hpp"
#include "ui/session_window/viewer_call.hpp"
#include "ui/session_window/wire_states.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/wire/names.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::session_win";

}  // namespace

// Each connection has the facade as its context object, so it ends with the facade. The handlers
// don't wait for the host: they queue a message on the link and return, and whatever the host
// answers comes back later through apply(). Only the control request takes another way, through
// ViewerCall.
void HostEvents::connect() {
  SessionWindowFacade* w = &core_.facade();
  using W = SessionWindowFacade;
  // The link is a queue: sending needs only that the window still lives.
  auto weakly = [this](auto fn) {
    // `this` and `core_` are touched only after the weak pointer has been locked, and `keep` holds
    // the window until `fn` returns. A signal that comes after the window has gone does nothing.
    return [weak = parts_.window, fn, this](auto... args) {
      if (auto keep = weak.lock()) fn(core_, args...);
    };
  };
  QObject::connect(w, &W::request_control, w, [weak = parts_.window, this] {
    if (auto keep = weak.lock()) parts_.call.request_control();
  });
  QObject::connect(w, &W::request_admin_mode, w, weakly([](WindowCore& c) {
                     // Shown at once, before the host has said anything; the next AdminState event
                     // replaces it in apply().
                     c.facade().set_admin_mode_state(AdminMode::Entering);
                     c.ports.link.send(wire::vm::AdminRequest{});
                   }));
  QObject::connect(w, &W::exit_admin_mode, w, weakly([](WindowCore& c) { c.ports.link.send(wire::vm::AdminLeave{}); }));
  QObject::connect(w, &W::send_ctrl_alt_del, w,
                   weakly([](WindowCore& c) { c.ports.link.send(wire::vm::CtrlAltDel{}); }));
  QObject::connect(w, &W::extend_session, w,
                   weakly([](WindowCore& c) { c.ports.link.send(wire::vm::ExtendSession{}); }));
  QObject::connect(w, &W::watch_their_screen_toggled, w, weakly([](WindowCore& c, bool on) {
                     // On switching off, ReleaseKeys goes into the queue ahead of
                     // PictureShown{false}, so the host is told to let the keys go before it hears
                     // that nobody watches.
                     if (!on) c.ports.link.send(wire::vm::ReleaseKeys{});
                     c.ports.link.send(wire::vm::PictureShown{on});
                   }));
  QObject::connect(w, &W::choose_monitor, w, weakly([](WindowCore& c, int index) {
                     // The message carries one byte. Without this check the cast would turn 256
                     // into 0 and -1 into 255, and a monitor nobody chose would be asked for and
                     // marked as selected.
                     if (index < 0 || index > 255) return;
                     c.facade().set_selected_monitor(index);
                     c.ports.link.send(wire::vm::SelectMonitor{static_cast<std::uint8_t>(index)});
                   }));
  QObject::connect(w, &W::choose_quality, w, weakly([](WindowCore& c, int index) {
                     if (index < 0 || index > 255) return;
                     c.ports.link.send(wire::vm::SetQuality{static_cast<std::uint8_t>(index)});
                   }));
  QObject::connect(w, &W::choose_frame_rate, w, weakly([](WindowCore& c, int value) {
                     // Unlike the monitor and the quality, a value out of range is not dropped but
                     // sent as 0: 60 goes out as 60, while -1 and 300 both go out as 0.
                     const auto rate = value < 0 || value > 255 ? 0u : static_cast<std::uint32_t>(value);
                     c.ports.link.send(wire::vm::SetFrameRate{rate});
                   }));
}

// Sets `clipboard_` only when the request has the clipboard right and the session has taken the
// receiving end. Until then the sender stays empty and apply() drops the host's clipboard texts.
void HostEvents::start_clipboard() {
  const auto& session = core_.ports.session;
  if (!core_.request.clipboard_right || !session) return;
  auto [tx, rx] = clip::make_text_channel();
  // One flag shared by the session's clipboard side and the toggle handler below. It is atomic
  // because the two may use it on different threads, and the shared pointer keeps it alive after
  // this function returns.
  auto enabled = std::make_shared<std::atomic<bool>>(true);
  if (!session->start_clipboard(std::move(rx), enabled)) return;
  clipboard_ = std::move(tx);
  SessionWindowFacade* w = &core_.facade();
  QObject::connect(w, &SessionWindowFacade::clipboard_sync_toggled, w, [w, enabled](bool on) {
    ZLOG_INFO(k_log, on ? "общий буфер обмена включён" : "общий буфер обмена выключен");
    enabled->store(on);
    w->set_clipboard_sync_on(on);
  });
}

viewer::EventSink event_sink(std::function<void(viewer::ViewerEvent)> apply) {
  return [apply = std::move(apply)](viewer::ViewerEvent event) {
    // The event is moved into shared storage, so the posted closure stays copyable without copying
    // the event, and can move it out without being `mutable`. The closure is good for one run:
    // after it the event is moved from.
    auto shared = std::make_shared<viewer::ViewerEvent>(std::move(event));
    ui::post([apply, shared] { apply(std::move(*shared)); });
  };
}

// Files get the first look, and an event they take goes no further. The rest are told apart by
// type at compile time; the visitor takes them by non-const reference so that a clipboard text can
// be moved on instead of copied.
void HostEvents::apply(viewer::ViewerEvent event) {
  if (parts_.files.apply(event)) return;
  SessionWindowFacade& w = core_.facade();
  ViewerCall& call = parts_.call;
  std::visit(
      [&](auto& ev) {
        using T = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<T, wire::hm::SessionInfo>) {
          apply_info(ev);
        } else if constexpr (std::is_same_v<T, wire::hm::Chat>) {
          parts_.chat.add_line(ev.text);
        } else if constexpr (std::is_same_v<T, wire::hm::OwnerActive>) {
          ZLOG_INFO(k_log, ev.active ? "владелец того компьютера взял мышь" : "владелец того компьютера отпустил мышь",
                    log::kv("active", ev.active));
          call.change([&](model::CallState& c) { c.control.host_has_mouse = ev.active; });
        } else if constexpr (std::is_same_v<T, wire::hm::ControlAnswer>) {
          apply_control_answer(ev);
        } else if constexpr (std::is_same_v<T, wire::hm::FeatureLevel>) {
          // The arrival of this event is enough to offer administrator mode; its level is only
          // logged.
          ZLOG_INFO(k_log, "хост 0.30: что умеет", log::kv("flags", ev.level));
          w.set_admin_mode_offered(true);
        } else if constexpr (std::is_same_v<T, wire::hm::InputState>) {
          ZLOG_INFO(k_log, "ввод на том компьютере", log::kv("state", static_cast<int>(ev.applied)),
                    log::kv("reason", ev.text));
          w.set_input_state(to_ui(ev.applied));
          // The reason is kept only while input is not applied. Once it is, the text is emptied,
          // so an old reason does not stay beside a good state.
          w.set_input_state_text(ev.applied != wire::InputApplied::Applied ? qtext(ev.text) : QString());
        } else if constexpr (std::is_same_v<T, wire::hm::AdminState>) {
          ZLOG_INFO(k_log, "режим администратора", log::kv("state", static_cast<int>(ev.state)),
                    log::kv("note", ev.text));
          w.set_admin_mode_state(to_ui(ev.state));
          w.set_admin_mode_text(qtext(ev.text));
        } else if constexpr (std::is_same_v<T, wire::hm::SessionTime>) {
          w.set_time_limit_seconds(time_left_seconds(ev.left));
          w.set_time_limit_aux(time_left_seconds(ev.limit));
        } else if constexpr (std::is_same_v<T, wire::hm::ShareState>) {
          apply_share_state(ev);
        } else if constexpr (std::is_same_v<T, wire::hm::CallState>) {
          call.apply_host_state(ev);
        } else if constexpr (std::is_same_v<T, wire::hm::Clipboard>) {
          // With no clipboard started, or after stop(), the text is dropped.
          if (clipboard_) clipboard_->try_send(std::move(ev.text));
        } else {
          // The roster and the call's media have their own controllers.
          ZLOG_DEBUG(k_log, "событие сеанса пока не показывается", log::kv("kind", event.index()));
        }
      },
      event);
}

// An answer of either kind updates the request's state at the end; only a granting one also opens
// the input gate, marks control as granted and enabled, and calls the request's optional callback.
void HostEvents::apply_control_answer(const wire::hm::ControlAnswer& ev) {
  ZLOG_INFO(k_log, "просьба об управлении", log::kv("state", static_cast<int>(ev.state)));
  const auto effect = control_answer_effect(to_ui(ev.state));
  ViewerCall& call = parts_.call;
  if (effect.granted) {
    // The session has the right from now on: the host's next session
    // info must not take it back.
    core_.request.control_right = true;
    parts_.input.set_gate(true);
    call.change([](model::CallState& c) {
      c.control.granted = true;
      c.control.enabled = true;
    });
    if (core_.request.control_granted) core_.request.control_granted();
  }
  call.change([&](model::CallState& c) { c.control.request = effect.request_state; });
}

// The peer's share state: what it shows, under which title and note, in
// protected mode or not, and the share toast. X11 has no way to keep a
// window out of other programs' captures, so the protected mode is only
// shown, never applied to the window.
void HostEvents::apply_share_state(const wire::hm::ShareState& ev) {
  SessionWindowFacade& w = core_.facade();
  const SessionWindowRequest& request = core_.request;
  // Compared before the setter below overwrites the old value, so repeated states with the same
  // flag log nothing.
  if (ev.flag != w.peer_protected_display())
    ZLOG_INFO(k_log, "защищённый показ у собеседника", log::kv("protect", ev.flag));
  w.set_peer_protected_display(ev.flag);
  const wire::ShareStatus state = ev.status;
  // Both are copied before the members take the new state, because the toast is decided from the
  // change and not from the state alone. For the first event `seen` is false and `previous` is
  // still NoShare.
  const bool seen = share_seen_;
  const wire::ShareStatus previous = last_share_state_;
  share_seen_ = true;
  last_share_state_ = state;
  const bool wanted = share_toast_wanted(request.call, in_view(), seen, previous, state);
  // Showing with a note (a minimised window, a capture that cannot start)
  // sends no pictures: the note is shown in place of the last one.
  const bool held = ev.status == wire::ShareStatus::Showing && !ev.caption.empty();
  // Must be read before change() replaces shared_title; afterwards there is no telling that a
  // window was shown until now.
  const bool was_window = !parts_.call.call().shared_title.empty();
  parts_.call.change([&](model::CallState& c) {
    c.peer_screen = held ? model::PeerScreen::Hidden : model::peer_screen(ev.status);
    // The size of the last picture goes with the share. With frame_width at 0, the placeholder
    // text below is not set until pictures have come again.
    if (ev.status == wire::ShareStatus::NoShare) {
      c.frame_width = 0;
      c.frame_height = 0;
    }
    c.shared_title = ev.title;
  });
  // Back from one window to a monitor: the tile tells the monitor's size again.
  if (was_window && ev.title.empty() && !monitor_size_.empty()) w.set_resolution_text(qtext(monitor_size_));
  w.set_remote_screen_detail(qtext(ev.caption));
  if (ev.status == wire::ShareStatus::Showing && parts_.call.call().frame_width > 0)
    w.set_screen_placeholder_text(QStringLiteral("Ждём изображение…"));
  const auto& toast = core_.shared->share_toast;
  // Three outcomes: a wanted toast is shown, NoShare closes the one under this window's key, and
  // another state leaves an open toast as it is.
  if (wanted) {
    const std::string name = share_toast_name(request.peer_name, request.peer_id_text, request.title);
    ZLOG_INFO(k_log, "собеседник начал демонстрацию — окно звонка не на виду, уведомление", log::kv("name", name));
    if (toast) toast->show(core_.key, name);
  } else if (state == wire::ShareStatus::NoShare && toast) {
    toast->close(core_.key);
  }
}

// Decides whether a share's start would be noticed without a toast. A mirrored call is judged by
// the main window's call view alone, and counts as out of view when there is none. Otherwise this
// window must be not hidden, not minimised and active: one that is visible while another window
// has the focus still gives false.
bool HostEvents::in_view() const {
  if (core_.request.mirrored) return core_.shared->call_view && core_.shared->call_view->in_sight();
  if (core_.hidden_in_background) return false;
  const QQuickWindow& qw = core_.handle->window();
  if (qw.windowStates() & Qt::WindowMinimized) return false;
  return qw.isActive();
}

void HostEvents::apply_info(const wire::hm::SessionInfo& info) {
  SessionWindowFacade& w = core_.facade();
  const SessionWindowRequest& request = core_.request;
  ViewerCall& call = parts_.call;
  // From here on the host's side of each permission is in `v` and the window's own side in
  // `request`; control and files need both.
  const InfoView v = info_view(info);
  const bool right = request.control_right;
  // The host's input comes back on by itself (a monitor shown after one
  // window, its switch on again): control follows it, unasked.
  call.change([&](model::CallState& c) { c.control.granted = right && v.input_on_host; });
  w.set_control_status_text(qtext(control_status_text(right, v.input_on_host)));
  w.set_clipboard_allowed(v.clipboard_on_host);
  w.set_clipboard_status_text(qtext(v.clipboard_on_host ? k_allowed : k_not_allowed));
  QStringList labels, notes;
  for (const auto& s : v.monitors) labels << qtext(s);
  for (const auto& s : v.monitor_notes) notes << qtext(s);
  w.set_monitors(labels);
  w.set_monitor_notes(notes);
  // Set after the labels and notes, so the index is applied to the list it belongs to.
  w.set_selected_monitor(v.selected_monitor);
  if (v.resolution) {
    // Remembered even while one window is shown, since apply_share_state() puts this text back
    // when the share returns to a monitor. An info without a resolution leaves the last one in
    // place.
    monitor_size_ = *v.resolution;
    // While one window is shown the tile tells its size, from its pictures.
    if (call.call().shared_title.empty()) w.set_resolution_text(qtext(monitor_size_));
  }
  // The window's right and the host's consent together: a right of true with files_accepted false
  // gives Unavailable. The status text gets both values separately, so it can tell which side is
  // missing.
  const bool can_send = request.files_right && v.files_accepted;
  parts_.files.host_takes(can_send, v.folders);
  call.change([&](model::CallState& c) { c.files = can_send ? model::Files::Available : model::Files::Unavailable; });
  w.set_folders_supported(v.folders);
  w.set_files_status_text(qtext(files_status_text(request.files_right, v.files_accepted)));
  w.set_calls_supported(v.sound);
  parts_.sound.refresh_status();
  w.set_screen_exchange_supported(v.screen_exchange);
  call.change([&](model::CallState& c) {
    // Only bit 0x04 counts: flags of 0x05 make control requestable, 0x03 do not.
    c.control.requestable = (info.more_flags & 0x04) != 0;
    c.chat = v.chat;
  });
  parts_.picture.send_view_size_again();
}

}  // namespace zavc::ui::session_window
