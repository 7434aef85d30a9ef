#include "ui/panel/panel_area.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include "area/main_window_moves.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/calls/roster.hpp"
#include "host/operations.hpp"
#include "host/owner_activity.hpp"
#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "area/services.hpp"
#include "model/host_windows.hpp"
#include "model/requests.hpp"
#include "model/settings_model.hpp"
#include "ui/panel/prefs_store.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/rows.hpp"

namespace zavc::ui::panel {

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

Result<void> PanelArea::start(const area::Context& context, area::NetworkHooks&) {
  PanelDeps deps = deps_;
  deps.sessions = context.sessions;
  deps.calls = context.calls;
  if (!deps.remote_input_recent) {
    deps.remote_input_recent = [activity = context.owner_activity] {
      return activity && activity->remote_input_recent();
    };
  }
  // The picker and the tray's way back through their requests; the tray's
  // menu through the host windows' model.
  if (!deps.can_unhide) {
    deps.can_unhide = [tray = std::weak_ptr(context.requests.tray)] {
      auto t = tray.lock();
      return t && t->way_back();
    };
  }
  if (!deps.open_picker) {
    deps.open_picker = [picker = std::weak_ptr(context.requests.picker)](bool change) {
      if (auto p = picker.lock()) p->open(std::nullopt, change);
    };
  }
  if (auto host_windows = context.host_windows) {
    std::weak_ptr<model::HostWindows> hw = host_windows;
    if (!deps.hidden_changed) {
      deps.hidden_changed = [hw, this] {
        auto h = hw.lock();
        if (h && controller_) h->set_panel_hidden(controller_->hidden());
      };
    }
  }
  if (!deps.save_prefs) {
    deps.prefs = prefs_from(context.settings->current());
    deps.save_prefs = prefs_saver(context.settings, deps.prefs);
  }
  if (!deps.show_main_window && context.main_window) {
    std::weak_ptr<MainWindow> main = context.main_window;
    deps.show_main_window = [main] {
      if (auto w = main.lock()) {
        w->window().show();
        w->window().raise();
        w->window().requestActivate();
      }
    };
  }
  if (!deps.keep_clear) {
    // A screen shown back in a call: the panel leaves the call view's
    // "Чат", "Завершить" and control bar in sight.
    deps.keep_clear = [main = std::weak_ptr<MainWindow>(context.main_window)] {
      auto w = main.lock();
      return w ? call_view_buttons(w->window()) : std::vector<Rect>{};
    };
  }
  if (!deps.open_folder) deps.open_folder = [](const std::filesystem::path& dir) { macos::open_path(dir); };
  // The host's calls run on the run's host hub.
  const auto hub = context.host_hub;
  if (!deps.host_mic && hub) {
    std::weak_ptr<host::HostSessions> sessions = context.sessions;
    deps.host_mic = [sessions, hub](bool on) {
      zavc::calls::set_hub_mic_enabled(*hub, on);
      if (auto r = sessions.lock()) {
        host::broadcast_mic_state(*r);
        host::notify_changed(*r);
      }
    };
  }
  if (!deps.book_name) deps.book_name = area::book_names(context.book);
  if (!deps.participants && hub) deps.participants = [hub] { return zavc::calls::collect_participants(*hub); };
  if (!deps.apply_voice && hub) {
    deps.apply_voice = [hub](const zavc::settings::VoiceSettings& chosen) {
      zavc::calls::set_voice_choices(*hub, chosen);
    };
  }
  if (!deps.read_contacts) {
    deps.read_contacts = [people = context.book, hubs = std::vector{context.host_hub, context.viewer_hub}] {
      std::vector<std::pair<std::string, std::string>> book;
      for (const auto& b : people->items()) {
        // Someone in the call already is not offered again.
        if (!zavc::calls::in_call(hubs, b.target)) book.emplace_back(b.target, b.name);
      }
      return contact_rows(book);
    };
  }
  if (!deps.background) {
    deps.background = [services = context.services](std::function<void()> job) {
      services->background(std::move(job));
    };
  }
  if (!deps.post)
    deps.post = [services = context.services](std::function<void()> fn) { return services->post(std::move(fn)); };
  // The meter reads what the call view's reads in a host's call: the host hub's level.
  if (!deps.mic_level && hub) deps.mic_level = [hub] { return hub->mic_level.load(); };
  std::weak_ptr<model::CallRegistry> calls = context.calls;
  std::weak_ptr<model::HostWindows> host_windows = context.host_windows;
  std::weak_ptr<model::HostChatRequests> host_chat = context.requests.host_chat;
  std::weak_ptr<MainWindow> main = context.main_window;
  auto host_call = [calls] {
    auto c = calls.lock();
    return c && c->call_view_shows() == model::CallSide::Host;
  };
  // Outside a host's call a peer's line goes to the session's chat window,
  // which keeps the count (0 while it is open) and hands it to the panel.
  if (!deps.chat_counted_elsewhere) {
    deps.chat_counted_elsewhere = [host_windows, host_call] {
      auto h = host_windows.lock();
      return h && h->chat_window() && !host_call();
    };
  }
  // A checked ID is called from the main window's connect card.
  if (!deps.call_peer) {
    deps.call_peer = [main](sign::DeviceId id) {
      auto w = main.lock();
      if (!w) return;
      ZLOG_INFO("zavlink_poc::gui", "панель сеанса: звоню", log::kv("id", sign::device_id::fmt(id)));
      area::call_from_connect_card(*w, QString::fromStdString(sign::device_id::fmt(id)));
    };
  }
  // The host's call shows in the main window's call view; a session without
  // one has its own chat window.
  if (!deps.open_chat) {
    deps.open_chat = [host_windows, host_chat, main, host_call] {
      if (!host_call()) {
        auto h = host_windows.lock();
        auto chat = host_chat.lock();
        if (!h || !h->chat_window() || !chat) return false;
        chat->show();
        return true;
      }
      auto w = main.lock();
      if (!w) return false;
      area::show_call_view(*w);
      return true;
    };
  }
  controller_ = PanelController::create(std::move(deps));
  if (!context.host_updates) return {};
  std::weak_ptr<PanelController> weak = controller_;
  context.host_updates->on_sessions([weak](const std::vector<host::HostSessionInfo>& sessions) {
    if (auto c = weak.lock()) c->update(sessions);
  });
  context.host_updates->on_file([weak](const host::FileEvent& event) {
    if (auto text = stopped_notice(event)) {
      if (auto c = weak.lock()) c->note_stopped(*text);
    }
    const auto note = received_note(event);
    if (!note) return;
    if (auto c = weak.lock()) c->note_received(*note);
  });
  context.host_updates->on_event([weak](const host::HostEvent& event) {
    if (!std::holds_alternative<host::event::ChatReceived>(event)) return;
    if (auto c = weak.lock()) c->chat_received();
  });
  follow_ = std::make_unique<QObject>();
  if (context.host_windows) answer_->panel = weak;
  // The host's chat window keeps the unread count the panel shows.
  if (auto calls = context.calls) {
    QObject::connect(calls.get(), &model::CallRegistry::host_chat_unread, follow_.get(), [weak](int count) {
      if (auto c = weak.lock()) c->note_unread_chat(count);
    });
  }
  return {};
}

void PanelArea::Answer::show() {
  if (auto c = panel.lock()) c->unhide();
}

void PanelArea::offer(area::Requests& requests) { requests.panel = answer_; }

void PanelArea::shutdown() {
  answer_->panel.reset();
  follow_.reset();
  if (controller_) controller_->close();
}

}  // namespace zavc::ui::panel
