#include "ui/calls/calls_area.hpp"

#include <QQuickWindow>
#include <filesystem>

#include "zavc/calls/call_audio.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/calls/roster.hpp"
#include "zavc/files/disk.hpp"
#include "area/main_window_moves.hpp"
#include "host/operations.hpp"
#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "model/requests.hpp"
#include "model/settings_model.hpp"
#include "settings/settings.hpp"
#include "zavc/platform/capture.hpp"
#include "zavc/platform/desktop.hpp"
#include "host/session.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/messenger/time_text.hpp"
#include "zavc/net/client.hpp"
#include "zavc/ui/flash.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::calls_ui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::call_ui";
// How long the word about a call the peer ended stays on the main window.
constexpr int k_ended_notice_ms = 6000;

// The main window is on screen: shown and not minimised.
bool main_window_in_sight(const QQuickWindow& w) { return w.isVisible() && w.visibility() != QWindow::Minimized; }

// Thumbnails of the shown screen fit this box.
constexpr std::uint32_t k_preview_w = 1280, k_preview_h = 800;

// The ports over the main window: its call page, full screen, front, focus
// and sight, and the notice of a call the peer ended.
void main_window_ports(CallPorts& ports, const std::shared_ptr<ui::MainWindow>& window) {
  QPointer<ui::MainWindow> win = window.get();
  ports.show_call_page = [win] {
    if (win) win->set_current_page(Page::Home);
  };
  std::weak_ptr<ui::MainWindow> weak_window = window;
  ports.set_full_screen = [weak_window](bool full) {
    auto w = weak_window.lock();
    if (!w) return;
    QQuickWindow& qw = w->window();
    if (full) {
      qw.showFullScreen();
    } else {
      qw.showNormal();
    }
  };
  ports.raise_main_window = [weak_window] {
    auto w = weak_window.lock();
    if (w && w->has_window()) area::bring_forward(w->window());
  };
  ports.screen_focus = [weak_window] {
    auto w = weak_window.lock();
    return w && w->call_screen_focus();
  };
  ports.set_screen_focus = [weak_window](bool on) {
    if (auto w = weak_window.lock()) w->set_call_screen_focus(on);
  };
  ports.main_window_visible = [weak_window] {
    auto w = weak_window.lock();
    return w && w->has_window() && main_window_in_sight(w->window());
  };
  ports.call_view_visible = [weak_window] {
    auto w = weak_window.lock();
    return w && w->has_window() && w->current_page() == Page::Home && main_window_in_sight(w->window()) &&
           w->window().isActive();
  };
  ports.call_ended_notice = [win](const std::string& text) {
    if (win) ui::flash_status(win, "flash_text", QString::fromStdString(text), k_ended_notice_ms);
  };
}

// The ports over the program's call hubs: the host's calls run on the host
// hub; a viewer's on the viewer hub (the test tones' own while they stand
// in for the devices).
void hub_ports(CallPorts& ports, const std::shared_ptr<zavc::calls::CallHub>& host_hub,
               const std::shared_ptr<zavc::calls::CallHub>& viewer_hub) {
  auto hub_of = [host_hub, viewer_hub](bool viewer) { return viewer ? viewer_hub : host_hub; };
  ports.participants = [hub_of](bool viewer) {
    std::vector<Participant> out;
    if (auto hub = hub_of(viewer)) {
      for (const auto& p : zavc::calls::collect_participants(*hub)) out.push_back({p.id, p.name, p.level});
    }
    return out;
  };
  ports.mic_level = [hub_of](bool viewer) {
    auto hub = hub_of(viewer);
    return hub ? hub->mic_level.load() : 0.0f;
  };
  ports.apply_voice = [host_hub, viewer_hub](const VoiceChoice& v) {
    for (const auto& hub : {host_hub, viewer_hub}) {
      if (hub) zavc::calls::set_voice_choices(*hub, v);
    }
  };
}

// The ports over the run's book, settings and files: names, whom to invite,
// sizes, the stored voice settings and the screen's thumbnails.
void record_ports(CallPorts& ports, const area::Context& context) {
  ports.presence = [node = context.node](std::uint32_t id) -> PeerSeen {
    auto n = node ? node->get() : nullptr;
    if (!n) return {};
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const auto seen = zavc::messenger::time_text::last_seen(
        n->client->presence_of(id), static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms, 0)));
    return {seen.text, seen.online};
  };
  // The run's book in memory: the names the rest of the program shows.
  std::weak_ptr<model::AddressBook> book = context.book;
  ports.read_book = [book] {
    std::vector<BookEntry> entries;
    if (auto b = book.lock()) {
      for (const auto& item : b->items()) entries.push_back({item.target, item.name});
    }
    return book_pairs(entries);
  };
  ports.invite_rows = [book, hubs = std::vector{context.host_hub, context.viewer_hub}] {
    std::vector<CallInviteRow> rows;
    const auto shared = book.lock();
    for (const auto& b : shared ? shared->items() : std::vector<zavc::messenger::lists::BookItem>{}) {
      // Someone in the call already is not offered again.
      if (!device_id_number(b.target) || zavc::calls::in_call(hubs, b.target)) continue;
      const QString id = QString::fromStdString(b.target);
      rows.push_back({id, id, b.name.empty() ? id : QString::fromStdString(b.name)});
    }
    return rows;
  };
  ports.size_text = [](const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::string();
    const auto bytes = std::filesystem::file_size(path, ec);
    return ec ? std::string() : files::size_text(bytes);
  };
  std::weak_ptr<model::SettingsModel> stored = context.settings;
  ports.store_voice = [stored](const VoiceChoice& v) {
    auto s = stored.lock();
    if (!s) return;
    s->change(
        [v](settings::Settings& s) {
          s.voice.mic_gain = v.mic_gain;
          s.voice.volume = v.volume;
          s.voice.noise = v.noise;
          s.voice.agc = v.agc;
          s.voice.echo = v.echo;
        },
        "настройки голоса не сохранены");
  };
  ports.grab_preview = [](std::uint64_t window, int monitor) -> std::optional<Thumbnail> {
    auto frame = window != 0
                     ? mac_capture::window_thumbnail(window, k_preview_w, k_preview_h)
                     : mac_capture::display_thumbnail(static_cast<std::size_t>(monitor), k_preview_w, k_preview_h);
    if (!frame) return std::nullopt;
    return Thumbnail{static_cast<int>(frame->width), static_cast<int>(frame->height), std::move(frame->data)};
  };
}

}  // namespace

CallsArea::CallsArea() = default;

CallsArea::~CallsArea() { shutdown(); }

bool CallsArea::Answer::in_sight() const {
  auto c = view.lock();
  return c && c->call_view_visible();
}

void CallsArea::Answer::drop_files(const std::vector<std::string>& paths) {
  if (auto c = view.lock()) c->send_call_files(paths);
}

void CallsArea::Answer::call_placed(const std::string& typed) {
  if (auto c = view.lock()) c->start_outgoing(typed);
}

void CallsArea::Answer::call_dropped() {
  if (auto c = view.lock()) c->forget_outgoing_call();
}

void CallsArea::Answer::bring_back() {
  if (!follows) return;
  if (auto c = view.lock()) c->reopen_call_view();
  // The call view brought back needs no toast about it.
  if (auto toast = share_toast.lock()) toast->close_any();
}

void CallsArea::offer(area::Requests& requests) { requests.call_view = answer_; }

Result<void> CallsArea::start(const area::Context& context, area::NetworkHooks&) {
  if (!context.main_window) return fail(Error("главного окна нет"));
  UiState* state = &context.main_window->ui_state();

  CallPorts ports;
  ports.calls = context.calls;
  ports.session_list = context.session_list;
  ports.connect_card = context.requests.connect_card;
  ports.services = context.services;
  main_window_ports(ports, context.main_window);
  hub_ports(ports, context.host_hub, context.viewer_hub);
  record_ports(ports, context);
  // The picker in its switch mode, for the sessions that show this screen;
  // it logs when nothing is shown.
  std::weak_ptr<model::PickerRequests> picker = context.requests.picker;
  ports.change_source = [picker] {
    if (auto p = picker.lock()) p->open(std::nullopt, true);
  };
  controller_ = CallController::create(state, std::move(ports));
  answer_->view = controller_;
  // One more computer comes into the call through the run's calls.
  if (context.calls) {
    std::weak_ptr<CallController> weak = controller_;
    controller_->set_call_starter(
        [participants = std::weak_ptr(context.requests.participants), weak](const std::string& target) {
          auto caller = participants.lock();
          if (!caller) return std::string("Добавить участника сейчас нельзя");
          return caller->call(target, [weak](std::string text) {
            if (auto c = weak.lock()) c->show_status(text);
          });
        });
  }
  // The voice controls start from the stored settings.
  const settings::VoiceSettings v = context.settings->current().voice;
  state->set_mic_gain(v.mic_gain);
  state->set_volume(v.volume);
  state->set_noise_suppression(v.noise);
  state->set_mic_auto_gain(v.agc);
  state->set_echo_cancel(v.echo);

  if (context.calls) follow_registry(context);
  follow_host(context);
  start_pass_timer(*state);
  controller_->refresh();
  return {};
}

void CallsArea::follow_registry(const area::Context& context) {
  // What a viewer call's session shows reaches the call view through the registry.
  model::CallRegistry* calls = context.calls.get();
  registry_ = context.calls;
  answer_->follows = true;
  answer_->share_toast = context.requests.share_toast;
  follow_ = std::make_unique<QObject>();
  std::weak_ptr<CallController> view = controller_;
  QObject::connect(calls, &model::CallRegistry::picture, follow_.get(), [view](quint64 id, const QImage& image) {
    if (auto c = view.lock()) c->show_session_frame(id, image);
  });
  QObject::connect(calls, &model::CallRegistry::chat_line, follow_.get(),
                   [view](quint64 id, bool mine, const QString& text) {
                     if (auto c = view.lock()) c->mirror_session_chat_line(id, mine, text.toStdString());
                   });
  QObject::connect(calls, &model::CallRegistry::transfer, follow_.get(),
                   [view](quint64 id, model::TransferKind kind, quint32 number, const QString& name,
                          const QString& detail, float progress, model::TransferState state) {
                     auto c = view.lock();
                     if (!c) return;
                     const auto item = transfer_item_id(kind, number);
                     c->push_file_item(id, item.id, item.mine, name.toStdString(), detail.toStdString(), progress,
                                       file_state(state));
                   });
  QObject::connect(calls, &model::CallRegistry::host_item, follow_.get(), [view](const model::HostItem& i) {
    if (auto c = view.lock()) c->push_host_item(i.key, i.mine, i.name, i.size, i.progress, i.status, i.kind);
  });
  host_calls_ =
      std::make_unique<HostCalls>(context.sessions, context.calls, context.host_hub, context.requests.host_chat);
  if (auto r = context.sessions) host_calls_->follow(host::session_infos(*r));
}

void CallsArea::follow_host(const area::Context& context) {
  std::weak_ptr<CallController> weak = controller_;
  HostCalls* host_calls = host_calls_.get();
  context.host_updates->on_sessions([weak, host_calls](const std::vector<host::HostSessionInfo>& infos) {
    auto c = weak.lock();
    if (!c) return;
    if (host_calls) host_calls->follow(infos);
    c->refresh();
  });
  context.host_updates->on_file([weak](const host::FileEvent& event) {
    const auto* batch = std::get_if<host::BatchReceived>(&event);
    if (!batch) return;
    if (auto c = weak.lock()) c->set_last_received_folder(batch->dest.string());
  });
  context.host_updates->on_event([weak](const host::HostEvent& event) {
    auto c = weak.lock();
    if (!c) return;
    if (const auto* chat = std::get_if<host::event::ChatReceived>(&event)) {
      c->host_chat_received(chat->peer_name, chat->text);
    } else if (std::holds_alternative<host::event::CallStateChanged>(event)) {
      c->refresh();
    }
  });
}

void CallsArea::start_pass_timer(UiState& ui_state) {
  UiState* state = &ui_state;
  std::weak_ptr<CallController> weak = controller_;
  timer_ = std::make_unique<QTimer>();
  timer_->setInterval(k_pass_interval);
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [weak] {
    if (auto c = weak.lock()) c->refresh();
  });
  QTimer* timer = timer_.get();
  QObject::connect(state, &UiState::call_phase_changed, timer, [state, timer] {
    if (state->call_phase() == CallPhase::None) {
      timer->stop();
    } else if (!timer->isActive()) {
      timer->start();
    }
  });
}

void CallsArea::shutdown() {
  // A slider moved just before the end is still stored.
  if (controller_) controller_->flush_voice();
  timer_.reset();
  follow_.reset();
  answer_->view.reset();
  answer_->follows = false;
  registry_.reset();
  controller_.reset();
  host_calls_.reset();
}

}  // namespace zavc::ui::calls_ui
