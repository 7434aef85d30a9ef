#include "ui/calls/calls_area.hpp"

#include <QQuickWindow>

#include "zavc/calls/call_audio.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/calls/roster.hpp"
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

// The main window as the call view reaches it.
class MainCallWindow final : public CallWindow {
 public:
  explicit MainCallWindow(const std::shared_ptr<ui::MainWindow>& window) : window_(window), page_(window.get()) {}

  void show_call_page() override {
    if (page_) page_->set_current_page(Page::Home);
  }
  void raise() override {
    auto w = window_.lock();
    if (w && w->has_window()) area::bring_forward(w->window());
  }
  void set_full_screen(bool full) override {
    auto w = window_.lock();
    if (!w) return;
    QQuickWindow& qw = w->window();
    if (full) {
      qw.showFullScreen();
    } else {
      qw.showNormal();
    }
  }
  bool screen_focus() const override {
    auto w = window_.lock();
    return w && w->call_screen_focus();
  }
  void set_screen_focus(bool on) override {
    if (auto w = window_.lock()) w->set_call_screen_focus(on);
  }
  bool in_sight() const override {
    auto w = window_.lock();
    return w && w->has_window() && main_window_in_sight(w->window());
  }
  bool call_view_in_sight() const override {
    auto w = window_.lock();
    return w && w->has_window() && w->current_page() == Page::Home && main_window_in_sight(w->window()) &&
           w->window().isActive();
  }
  double pixel_ratio() const override {
    auto w = window_.lock();
    return w && w->has_window() ? w->window().effectiveDevicePixelRatio() : 1.0;
  }
  void call_ended_notice(const std::string& text) override {
    if (page_) ui::flash_status(page_, "flash_text", QString::fromStdString(text), k_ended_notice_ms);
  }

 private:
  std::weak_ptr<ui::MainWindow> window_;
  QPointer<ui::MainWindow> page_;
};

// The program's call hubs: the host's calls run on the host hub; a viewer's
// on the viewer hub (the test tones' own while they stand in for the devices).
class HubSound final : public CallSound {
 public:
  HubSound(std::shared_ptr<zavc::calls::CallHub> host_hub, std::shared_ptr<zavc::calls::CallHub> viewer_hub)
      : host_(std::move(host_hub)), viewer_(std::move(viewer_hub)) {}

  std::vector<Participant> participants(bool viewer) const override {
    std::vector<Participant> out;
    if (const auto& hub = viewer ? viewer_ : host_) {
      for (const auto& p : zavc::calls::collect_participants(*hub)) out.push_back({p.id, p.name, p.level});
    }
    return out;
  }
  float mic_level(bool viewer) const override {
    const auto& hub = viewer ? viewer_ : host_;
    return hub ? hub->mic_level.load() : 0.0f;
  }
  bool mic_on(bool viewer) const override {
    const auto& hub = viewer ? viewer_ : host_;
    return !hub || hub->mic_enabled.load();
  }
  void set_mic(bool viewer, bool on) override {
    if (const auto& hub = viewer ? viewer_ : host_) zavc::calls::set_hub_mic_enabled(*hub, on);
  }
  void apply_voice(const VoiceChoice& v) override {
    for (const auto& hub : {host_, viewer_}) {
      if (hub) zavc::calls::set_voice_choices(*hub, v);
    }
  }
  bool in_call(const std::string& target) const override { return zavc::calls::in_call({host_, viewer_}, target); }

 private:
  std::shared_ptr<zavc::calls::CallHub> host_;
  std::shared_ptr<zavc::calls::CallHub> viewer_;
};

// The network's presence of a device: the line to show and whether it is online.
PeerSeen presence_of(const std::shared_ptr<area::NodeSlot>& node, std::uint32_t id) {
  auto n = node ? node->get() : nullptr;
  if (!n) return {};
  const auto now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const auto seen = zavc::messenger::time_text::last_seen(
      n->client->presence_of(id), static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms, 0)));
  return {seen.text, seen.online};
}

// A thumbnail of the shown window or display, fitting the preview's box.
std::optional<Thumbnail> grab_preview(std::uint64_t window, int monitor) {
  auto frame = window != 0
                   ? mac_capture::window_thumbnail(window, k_preview_w, k_preview_h)
                   : mac_capture::display_thumbnail(static_cast<std::size_t>(monitor), k_preview_w, k_preview_h);
  if (!frame) return std::nullopt;
  return Thumbnail{static_cast<int>(frame->width), static_cast<int>(frame->height), std::move(frame->data)};
}

}  // namespace

CallsArea::CallsArea() = default;

CallsArea::~CallsArea() { shutdown(); }

bool CallsArea::Answer::in_sight() const {
  auto c = view.lock();
  return c && c->call_view_visible();
}

void CallsArea::Answer::drop_files(const std::vector<std::string>& paths) {
  if (auto c = view.lock()) c->chat().send_call_files(paths);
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
  ports.requests = context.requests;
  ports.book = context.book;
  ports.settings = context.settings;
  ports.services = context.services;
  ports.window = std::make_shared<MainCallWindow>(context.main_window);
  ports.sound = std::make_shared<HubSound>(context.host_hub, context.viewer_hub);
  ports.presence = [node = context.node](std::uint32_t id) { return presence_of(node, id); };
  ports.grab_preview = grab_preview;
  controller_ = CallController::create(state, std::move(ports));
  answer_->view = controller_;
  // The voice controls start from the stored settings.
  const settings::VoiceSettings v = context.settings->current().voice;
  state->set_mic_gain(v.mic_gain);
  state->set_volume(v.volume);
  state->set_noise_suppression(v.noise);
  state->set_mic_auto_gain(v.agc);
  state->set_echo_cancel(v.echo);

  if (context.calls) follow_registry(context);
  follow_host(context);
  // The main window's keys reach the peer shown on the stage.
  stage_keys_ = StageKeys::install(*context.main_window, controller_);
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
    if (auto c = view.lock()) c->share().show_session_frame(id, image);
  });
  QObject::connect(calls, &model::CallRegistry::chat_line, follow_.get(),
                   [view](quint64 id, bool mine, const QString& text) {
                     if (auto c = view.lock()) c->chat().mirror_session_chat_line(id, mine, text.toStdString());
                   });
  QObject::connect(calls, &model::CallRegistry::transfer, follow_.get(),
                   [view](quint64 id, model::TransferKind kind, quint32 number, const QString& name,
                          const QString& detail, float progress, model::TransferState state) {
                     auto c = view.lock();
                     if (!c) return;
                     const auto item = transfer_item_id(kind, number);
                     c->chat().push_file_item(id, item.id, item.mine, name.toStdString(), detail.toStdString(),
                                              progress, file_state(state));
                   });
  QObject::connect(calls, &model::CallRegistry::host_item, follow_.get(), [view](const model::HostItem& i) {
    if (auto c = view.lock()) c->chat().push_host_item(i.key, i.mine, i.name, i.size, i.progress, i.status, i.kind);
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
    if (auto c = weak.lock()) c->chat().set_last_received_folder(batch->dest.string());
  });
  context.host_updates->on_event([weak, host_calls](const host::HostEvent& event) {
    auto c = weak.lock();
    if (!c) return;
    if (const auto* chat = std::get_if<host::event::ChatReceived>(&event)) {
      c->chat().host_chat_received(chat->peer_name, chat->text);
    } else if (std::holds_alternative<host::event::CallStateChanged>(event)) {
      c->refresh();
    } else if (const auto* ended = std::get_if<host::event::SessionEnded>(&event); ended && host_calls) {
      host_calls->ended(*ended);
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
  delete stage_keys_.data();
  timer_.reset();
  follow_.reset();
  answer_->view.reset();
  answer_->follows = false;
  registry_.reset();
  controller_.reset();
  host_calls_.reset();
}

}  // namespace zavc::ui::calls_ui
