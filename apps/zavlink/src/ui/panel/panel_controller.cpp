#include "ui/panel/panel_controller.hpp"

#include <QCursor>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include "area/main_window_moves.hpp"
#include "area/peer_label.hpp"
#include "area/screen_monitors.hpp"
#include "area/services.hpp"
#include "host/operations.hpp"
#include "host/owner_activity.hpp"
#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "model/host_windows.hpp"
#include "model/requests.hpp"
#include "ui/panel/prefs_store.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/platform/frame.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/session_panel.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/ui/standin_logger.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui::panel {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";
// A participant louder than this lights their dot.
constexpr float k_speaking = 0.02f;

QString q(const std::string& s) { return QString::fromStdString(s); }

// The name the frame of a shared area knows the panel's window by.
const std::string k_frame_owner = "session-panel";

class DesktopScreens final : public PanelScreens {
 public:
  Result<std::vector<macos::MonitorChoice>> monitors() const override { return area::screen_monitors(); }
  std::uint64_t changes() const override { return macos::display_changes(); }
};

class FixedScreens final : public PanelScreens {
 public:
  explicit FixedScreens(std::vector<macos::MonitorChoice> monitors) : monitors_(std::move(monitors)) {}
  Result<std::vector<macos::MonitorChoice>> monitors() const override { return monitors_; }
  std::uint64_t changes() const override { return 0; }

 private:
  std::vector<macos::MonitorChoice> monitors_;
};

// Flips the frame colour when the window is resized, gains the focus or is
// exposed again, so those moments redraw the frame.
class FrameFlip final : public QObject {
 public:
  explicit FrameFlip(SessionPanelFacade& facade) : facade_(facade) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type == QEvent::Resize || type == QEvent::FocusIn || type == QEvent::Expose)
      facade_.set_frame_tick(!facade_.frame_tick());
    return QObject::eventFilter(watched, event);
  }

 private:
  SessionPanelFacade& facade_;
};

}  // namespace

std::shared_ptr<PanelScreens> desktop_screens() { return std::make_shared<DesktopScreens>(); }

std::shared_ptr<PanelScreens> fixed_screens(std::vector<macos::MonitorChoice> monitors) {
  return std::make_shared<FixedScreens>(std::move(monitors));
}

std::vector<Rect> call_view_buttons(QQuickWindow& main_window) {
  std::vector<Rect> out;
  if (!main_window.isVisible()) return out;
  auto* view = main_window.findChild<QQuickItem*>(QStringLiteral("call_view_part"));
  if (!view || !view->property("active").toBool()) return out;
  const qreal scale = main_window.devicePixelRatio();
  QList<QQuickItem*> items = view->findChildren<QQuickItem*>(QStringLiteral("control_bar"));
  if (auto* header = view->findChild<QQuickItem*>(QStringLiteral("header_part"))) items.push_back(header);
  // The stage's row of the own share ("Сменить источник", "Остановить демонстрацию").
  items += view->findChildren<QQuickItem*>(QStringLiteral("toolbar"));
  for (auto* item : items) {
    if (!item->isVisible() || item->width() <= 0 || item->height() <= 0) continue;
    const QRectF r(item->mapToGlobal(QPointF(0, 0)), item->size());
    out.push_back({static_cast<std::int32_t>(r.x() * scale), static_cast<std::int32_t>(r.y() * scale),
                   static_cast<std::int32_t>(r.width() * scale), static_cast<std::int32_t>(r.height() * scale)});
  }
  return out;
}

std::vector<PanelParticipant> participant_rows(const std::vector<zavc::calls::CallParticipant>& people) {
  std::vector<PanelParticipant> rows;
  rows.reserve(people.size());
  for (const auto& p : people)
    rows.push_back({q(p.name), q(account::forms::ids_with_spaces(p.id)), p.level > k_speaking});
  return rows;
}

std::vector<CallInviteRow> contact_rows(const std::vector<std::pair<std::string, std::string>>& book) {
  std::vector<CallInviteRow> rows;
  for (const auto& [target, name] : book) {
    auto id = sign::device_id::parse(target);
    if (!id) continue;  // an address cannot be called into a call
    // Shown with spaces; a click calls the ID in its stored form.
    const QString shown = q(sign::device_id::spaced(*id));
    const bool named = !text::trim(name).empty();
    rows.push_back({shown, q(sign::device_id::fmt(*id)), named ? q(name) : shown});
  }
  return rows;
}

struct PanelController::Window final : UiWindow {
  static Result<std::shared_ptr<Window>> create(const PanelPrefs& prefs) {
    std::shared_ptr<Window> w(new Window());
    w->facade = &w->own<SessionPanelFacade>();
    // Hotkey hint off and the layout as last left, before the window is built.
    w->facade->set_hotkey_hint(false);
    w->facade->set_compact(prefs.compact);
    w->facade->set_mini(prefs.mini);
    w->facade->set_voice_volume(prefs.voice.volume);
    w->facade->set_mic_gain(prefs.voice.mic_gain);
    w->facade->set_noise_suppression(prefs.voice.noise);
    w->facade->set_auto_gain(prefs.voice.agc);
    w->facade->set_echo_cancellation(prefs.voice.echo);
    w->facade->set_participants(&w->participants);
    w->facade->set_contacts(&w->contacts);
    WindowSpec spec;
    spec.type = QStringLiteral("SessionPanel");
    spec.initial.insert(QStringLiteral("panel"), QVariant::fromValue(static_cast<QObject*>(w->facade)));
    ZAVC_TRY(w->build(spec));
    w->window().installEventFilter(&w->own<FrameFlip>(*w->facade));
    return w;
  }
  SessionPanelFacade* facade = nullptr;
  PanelParticipantModel participants;
  CallInviteModel contacts;
  QTimer meter;    // runs while the sound drop-down is open
  QTimer screens;  // looks for changed screens while the window is there

 private:
  Window() = default;
};

std::shared_ptr<PanelController> PanelController::create(PanelDeps deps) {
  return std::shared_ptr<PanelController>(new PanelController(std::move(deps)));
}

PanelController::PanelController(PanelDeps deps) : deps_(std::move(deps)), saved_(deps_.prefs) {
  if (!deps_.screens) deps_.screens = desktop_screens();
  if (!deps_.keep_clear) {
    // A screen shown back in a call: the panel leaves the call view's
    // "Чат", "Завершить" and control bar in sight.
    deps_.keep_clear = [main = deps_.main_window] {
      auto w = main.lock();
      return w ? call_view_buttons(w->window()) : std::vector<Rect>{};
    };
  }
}

// The tray may be going too: it is not told on the way out.
PanelController::~PanelController() {
  closing_ = true;
  close();
}

void PanelController::notify(const std::string& title, const std::string& text) {
  if (deps_.services) deps_.services->notify(title, text);
}

void PanelController::hidden_changed() {
  if (deps_.host_windows && !closing_) deps_.host_windows->set_panel_hidden(hidden_);
}

bool PanelController::remote_input_recent() const {
  return deps_.owner_activity && deps_.owner_activity->remote_input_recent();
}

bool PanelController::host_call() const {
  return deps_.calls && deps_.calls->call_view_shows() == model::CallSide::Host;
}

// Outside a host's call a peer's line goes to the session's chat window,
// which keeps the count (0 while it is open) and hands it to the panel.
bool PanelController::chat_counted_elsewhere() const {
  return deps_.host_windows && deps_.host_windows->chat_window() && !host_call();
}

// The host's call shows in the main window's call view; a session without
// one has its own chat window.
bool PanelController::open_chat() {
  if (!host_call()) {
    const auto& chat = deps_.requests.host_chat;
    if (!deps_.host_windows || !deps_.host_windows->chat_window() || !chat) return false;
    chat->show();
    return true;
  }
  auto w = deps_.main_window.lock();
  if (!w) return false;
  area::show_call_view(*w);
  return true;
}

void PanelController::show_main_window() {
  if (auto w = deps_.main_window.lock()) area::bring_forward(w->window());
}

SessionPanelFacade* PanelController::facade() const { return window_ ? window_->facade : nullptr; }
UiWindow* PanelController::window() const { return window_.get(); }

// Hiding lasts only as long as the window: the next session's panel shows,
// and the tray stops offering to bring back one that is gone.
void PanelController::close() {
  mac_frame::set_clear_area(k_frame_owner, std::nullopt);
  const bool was_hidden = hidden_;
  hidden_ = false;
  if (window_) {
    window_->window().hide();
    window_.reset();
  }
  drag_start_.reset();
  if (!was_hidden) return;
  ZLOG_INFO(k_log, "спрятанная панель сеанса закрыта — следующий сеанс снова её покажет");
  hidden_changed();
}

void PanelController::update(const std::vector<host::HostSessionInfo>& sessions) {
  if (sessions.empty() || !panel_wanted(sessions)) {
    close();
    return;
  }
  if (!window_) {
    if (auto opened = open(); !opened) {
      ZLOG_WARN(k_log, "панель сеанса не создалась", log::kv("error", opened.error().full()));
      return;
    }
  }
  write(sessions);
}

Result<void> PanelController::open() {
  ZAVC_ASSIGN_OR_RETURN(window_, Window::create(deps_.prefs));
  connect_signals();
  ui::log_unconnected_actions(*window_->facade);
  follow_window();
  fit_and_place();
  if (!hidden_) {
    window_->window().show();
    if (!window_->window().isVisible()) ZLOG_WARN(k_log, "панель сеанса не показалась");
  }
  return {};
}

void PanelController::write(const std::vector<host::HostSessionInfo>& sessions) {
  SessionPanelFacade& f = *window_->facade;
  const PanelValues v = panel_values(sessions, area::book_names(deps_.book));
  f.set_peer_line(q(v.peer_line));
  f.set_call_state(v.call_state);
  if (v.mic_muted) f.set_mic_muted(*v.mic_muted);
  if (v.call_state == ui::CallStatus::Running) refresh_participants();
  f.set_viewer_count(v.viewer_count);
  f.set_control_granted(v.control_granted);
  f.set_files_only(v.files_only);
  f.set_control_enabled(v.control_enabled);
  f.set_call_only(v.call_only);
  f.set_not_controlled(v.not_controlled);
  if (auto r = registry()) f.set_protection_on(r->secure_display.load());
  f.set_protection_incomplete(v.protection_incomplete);
  if (v.chosen) {
    f.set_share_state(static_cast<ui::ShareStatus::Value>(v.chosen->share_state));
    f.set_quality(v.chosen->quality);
    f.set_frame_rate(v.chosen->frame_rate);
    f.set_session_notice(q(v.chosen->session_notice));
    f.set_source_label(q(v.chosen->source_label));
  }
  if (hidden_ && !v.not_controlled) {
    hidden_ = false;
    window_->window().show();
    follow_meter();
    ZLOG_INFO(k_log, "компьютером управляют — спрятанная панель сеанса снова на экране");
    hidden_changed();
  }
}

void PanelController::note_received(const ReceivedNote& note) {
  if (note.sets_folder) received_folder_ = note.folder;
  auto* f = facade();
  if (!f) return;
  f->set_file_status(q(note.status));
  if (!note.name.empty()) f->set_received_file(q(note.name));
}

void PanelController::note_unread_chat(int count) {
  if (auto* f = facade()) f->set_unread_chat(count);
}

void PanelController::chat_received() {
  auto* f = facade();
  if (!f || chat_counted_elsewhere()) return;
  f->set_unread_chat(f->unread_chat() + 1);
}

// The meter reads the level only while the sound drop-down is open on a
// shown panel; closed, it rests at 0.
void PanelController::follow_meter() {
  if (!window_ || !deps_.audio) return;
  SessionPanelFacade& f = *window_->facade;
  const bool wanted = f.open_menu() == PanelMenu::Sound && !hidden_;
  if (wanted && !window_->meter.isActive()) {
    f.set_mic_level(deps_.audio->mic_level());
    window_->meter.start();
  } else if (!wanted) {
    window_->meter.stop();
    f.set_mic_level(0.0);
  }
}

void PanelController::unhide() {
  if (!hidden_) return;
  hidden_ = false;
  if (window_) window_->window().show();
  follow_meter();
  hidden_changed();
}

void PanelController::refresh_participants() {
  if (!window_ || !deps_.audio) return;
  window_->participants.set_rows(participant_rows(deps_.audio->participants()));
  window_->facade->set_participant_count(window_->participants.rowCount());
}

// The book is read off the UI thread; a second open while it is read waits
// for it. Someone in a call already is not offered again.
void PanelController::load_contacts() {
  if (!deps_.book || !deps_.services || contacts_loading_) return;
  contacts_loading_ = true;
  std::weak_ptr<PanelController> weak = weak_from_this();
  deps_.services->background([weak, services = std::weak_ptr(deps_.services), book = deps_.book, audio = deps_.audio] {
    std::vector<std::pair<std::string, std::string>> people;
    for (const auto& b : book->items()) {
      if (!audio || !audio->in_call(b.target)) people.emplace_back(b.target, b.name);
    }
    auto back = services.lock();
    if (!back) return;
    back->post([weak, rows = contact_rows(people)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      self->contacts_loading_ = false;
      if (self->window_) self->window_->contacts.set_rows(std::move(rows));
    });
  });
}

void PanelController::save() {
  if (!deps_.settings) return;
  PrefsStore(deps_.settings, saved_).save(deps_.prefs);
  saved_ = deps_.prefs;
}

void PanelController::fit_and_place() {
  if (!window_) return;
  QQuickWindow& w = window_->window();
  SessionPanelFacade& f = *window_->facade;
  const int width = f.panel_width(), height = f.panel_height();
  w.resize(width, height);
  screens_seen_ = deps_.screens->changes();
  auto monitors = deps_.screens->monitors();
  if (!monitors) {
    ZLOG_WARN(k_log, "панель сеанса: мониторы не прочитаны", log::kv("error", monitors.error().full()));
    return;
  }
  const double scale = w.devicePixelRatio();
  const std::vector<Rect> keep_clear = deps_.keep_clear ? deps_.keep_clear() : std::vector<Rect>{};
  if (auto at = place_panel(*monitors, deps_.prefs.position, width, height, scale, keep_clear)) {
    w.setPosition(static_cast<int>(at->x / scale), static_cast<int>(at->y / scale));
  }
}

// The frame of a shared area leaves the window out wherever it goes, and
// a change of the screens puts it back on one.
void PanelController::follow_window() {
  QQuickWindow& w = window_->window();
  area::keep_frame_clear_of(w, k_frame_owner);
  window_->screens.setInterval(k_screens_interval_ms);
  QObject::connect(&window_->screens, &QTimer::timeout, &w, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || !self->window_ || self->deps_.screens->changes() == self->screens_seen_) return;
    const QPoint before = self->window_->window().position();
    self->fit_and_place();
    if (self->window_->window().position() != before) ZLOG_INFO(k_log, "панель сеанса перенесена: мониторы сменились");
  });
  window_->screens.start();
}

void PanelController::connect_signals() {
  SessionPanelFacade& f = *window_->facade;
  std::weak_ptr<PanelController> weak = weak_from_this();
  // Each handler finds the controller, its window and the registry, or does nothing.
  auto on = [&f, weak](auto signal, auto handler) {
    QObject::connect(&f, signal, &f, [weak, handler](auto... args) {
      if (auto self = weak.lock(); self && self->window_) handler(*self, *self->window_->facade, args...);
    });
  };
  f.set_drag_guard([weak] {
    auto self = weak.lock();
    if (!self || !self->window_) return false;
    if (self->remote_input_recent()) {
      ZLOG_INFO(k_log, "панель сеанса: перетаскивание с того компьютера не пропущено");
      return false;
    }
    const QPoint at = self->window_->window().position();
    const QPoint pointer = QCursor::pos();
    self->drag_start_ = std::pair{Point{at.x(), at.y()}, Point{pointer.x(), pointer.y()}};
    return true;
  });

  window_->meter.setInterval(k_meter_interval_ms);
  QObject::connect(&window_->meter, &QTimer::timeout, &f, [weak] {
    auto self = weak.lock();
    if (self && self->window_ && self->deps_.audio)
      self->window_->facade->set_mic_level(self->deps_.audio->mic_level());
  });
  on(&SessionPanelFacade::open_menu_changed, [](PanelController& c, SessionPanelFacade&) { c.follow_meter(); });

  on(&SessionPanelFacade::set_compact_requested, [](PanelController& c, SessionPanelFacade&, bool compact) {
    c.deps_.prefs.compact = compact;
    c.save();
    c.fit_and_place();
  });
  on(&SessionPanelFacade::set_mini_requested, [](PanelController& c, SessionPanelFacade& f, bool mini) {
    c.deps_.prefs.mini = mini;
    if (!mini && !f.compact()) f.set_compact(true);
    c.save();
    c.fit_and_place();
  });
  on(&SessionPanelFacade::menu_changed, [](PanelController& c, SessionPanelFacade&, PanelMenu open_menu) {
    if (open_menu == PanelMenu::AddToCall) {
      c.load_contacts();
      c.refresh_participants();
    }
    c.fit_and_place();
  });
  on(&SessionPanelFacade::disconnect_all, [](PanelController& c, SessionPanelFacade&) {
    if (auto r = c.registry()) host::close_all_sessions(*r);
  });
  // The window follows the pointer from where both were when the drag began
  // (the offset inside the moving window would lag behind it).
  on(&SessionPanelFacade::drag_moved, [](PanelController& c, SessionPanelFacade&, double, double) {
    if (!c.drag_start_) return;
    const QPoint pointer = QCursor::pos();
    const auto& [at, from] = *c.drag_start_;
    c.window_->window().setPosition(at.x + pointer.x() - from.x, at.y + pointer.y() - from.y);
  });
  on(&SessionPanelFacade::drag_finished, [](PanelController& c, SessionPanelFacade& f) {
    c.drag_start_.reset();
    ZLOG_INFO(k_log, "панель сеанса перетащили");
    const QQuickWindow& w = c.window_->window();
    const double scale = w.devicePixelRatio();
    const Point top_left{static_cast<std::int32_t>(w.x() * scale), static_cast<std::int32_t>(w.y() * scale)};
    c.deps_.prefs.position = saved_point(top_left, static_cast<int>(f.panel_width() * scale));
    c.fit_and_place();
    c.save();
  });
  on(&SessionPanelFacade::reset_position, [](PanelController& c, SessionPanelFacade&) {
    ZLOG_INFO(k_log, "панель сеанса — на место по умолчанию");
    c.deps_.prefs.position.reset();
    c.save();
    c.fit_and_place();
  });
  on(&SessionPanelFacade::end_call, [](PanelController& c, SessionPanelFacade&) {
    if (c.deps_.calls) c.deps_.calls->hang_up_all(model::CallSide::Host);
  });
  on(&SessionPanelFacade::hide_panel, [](PanelController& c, SessionPanelFacade& f) {
    if (!f.not_controlled()) {
      ZLOG_INFO(k_log, "панель сеанса: спрятать нельзя — компьютером управляют");
      return;
    }
    const auto& tray = c.deps_.requests.tray;
    if (!tray || !tray->way_back()) {
      ZLOG_INFO(k_log, "панель сеанса: спрятать нельзя — вернуть её было бы неоткуда (значка в трее нет)");
      return;
    }
    c.hidden_ = true;
    c.window_->window().hide();
    c.follow_meter();
    c.hidden_changed();
    c.notify("Панель сеанса спрятана",
             "Ваш экран всё ещё видят. Вернуть панель или отключить — в меню значка Zavlink.");
    ZLOG_INFO(k_log, "панель сеанса спрятана (вернуть — меню значка)");
  });
  on(&SessionPanelFacade::set_control_enabled_requested, [](PanelController& c, SessionPanelFacade&, bool enabled) {
    if (auto r = c.registry()) host::set_control_enabled(*r, enabled);
  });
  on(&SessionPanelFacade::take_control_back, [](PanelController& c, SessionPanelFacade&) {
    if (auto r = c.registry()) host::take_control_back(*r, host::Which::all());
    ZLOG_INFO(k_log, "управление забрано на панели");
  });
  on(&SessionPanelFacade::quality_chosen, [](PanelController& c, SessionPanelFacade&, int value) {
    if (value < 0 || value >= 256) return;
    if (auto r = c.registry()) host::set_stream_quality(*r, static_cast<std::uint8_t>(std::min(value, 2)), {});
  });
  on(&SessionPanelFacade::frame_rate_chosen, [](PanelController& c, SessionPanelFacade&, int value) {
    if (value < 0 || value >= 256) return;
    if (auto r = c.registry()) host::set_stream_quality(*r, {}, static_cast<std::uint8_t>(value));
  });
  on(&SessionPanelFacade::set_protection, [](PanelController& c, SessionPanelFacade& f, bool protect) {
    if (!protect && c.remote_input_recent()) {
      ZLOG_INFO(k_log, "панель сеанса: снять защиту с того компьютера нельзя");
      return;
    }
    if (auto r = c.registry()) host::set_secure_display(*r, protect);
    f.set_protection_on(protect);
  });
  on(&SessionPanelFacade::set_showing, [](PanelController& c, SessionPanelFacade&, bool show) {
    auto r = c.registry();
    if (!r) return;
    if (!show) {
      host::stop_share(*r, host::Which::all());
      return;
    }
    bool paused = false;
    for (const auto& s : host::session_infos(*r)) paused = paused || s.share_status == host::ShareStatus::Paused;
    if (paused) {
      host::start_share(*r, host::Which::all());
    } else if (const auto& picker = c.deps_.requests.picker) {
      picker->open(std::nullopt, false);
    } else {
      ZLOG_WARN(k_log, "панель сеанса: окна выбора экрана нет");
    }
  });
  // A typed ID is checked here, so a typo shows in the form at once.
  on(&SessionPanelFacade::call_peer, [](PanelController& c, SessionPanelFacade& f, const QString& typed) {
    auto id = call_id(typed.toStdString());
    if (!id) {
      f.set_call_notice(q(id.error().full()));
      return;
    }
    f.set_call_notice({});
    // A checked ID is called from the main window's connect card.
    if (const auto& card = c.deps_.requests.connect_card) {
      ZLOG_INFO(k_log, "панель сеанса: звоню", log::kv("id", sign::device_id::fmt(*id)));
      card->start(sign::device_id::fmt(*id), true);
    } else {
      ZLOG_WARN(k_log, "панель сеанса: звонок не начать — карточки подключения нет");
    }
  });
  if (deps_.audio)
    on(&SessionPanelFacade::set_mic_muted_requested,
       [](PanelController& c, SessionPanelFacade&, bool muted) { c.deps_.audio->set_mic(!muted); });
  on(&SessionPanelFacade::open_chat, [](PanelController& c, SessionPanelFacade& f) {
    if (c.open_chat()) f.set_unread_chat(0);
  });
  on(&SessionPanelFacade::voice_settings_changed, [](PanelController& c, SessionPanelFacade& f) {
    zavc::settings::VoiceSettings& v = c.deps_.prefs.voice;
    v.volume = static_cast<float>(f.voice_volume());
    v.mic_gain = static_cast<float>(f.mic_gain());
    v.noise = f.noise_suppression();
    v.agc = f.auto_gain();
    v.echo = f.echo_cancellation();
    if (c.deps_.audio) c.deps_.audio->apply_voice(v);
    c.save();
  });
  if (!deps_.main_window.expired())
    on(&SessionPanelFacade::open_main_window, [](PanelController& c, SessionPanelFacade&) { c.show_main_window(); });
  if (deps_.services) {
    on(&SessionPanelFacade::open_downloads, [](PanelController& c, SessionPanelFacade&) {
      c.deps_.services->open_folder(c.received_folder_ ? c.received_folder_->string()
                                                       : c.deps_.services->downloads_dir());
    });
  }
  if (deps_.requests.picker)
    on(&SessionPanelFacade::change_source, [](PanelController& c, SessionPanelFacade&) {
      if (const auto& picker = c.deps_.requests.picker) picker->open(std::nullopt, true);
    });
}

}  // namespace zavc::ui::panel
