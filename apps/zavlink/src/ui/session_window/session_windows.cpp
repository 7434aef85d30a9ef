#include "ui/session_window/session_windows.hpp"

#include <QQuickWindow>
#include <algorithm>
#include <mutex>

#include "area/main_window_moves.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/calls/roster.hpp"
#include "zavc/files/p2p_link.hpp"
#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "model/host_windows.hpp"
#include "model/session_registry.hpp"
#include "model/settings_model.hpp"
#include "ui/session_window/call_audio.hpp"
#include "ui/session_window/host_share.hpp"
#include "zavc/net/client.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::session_window {

namespace {

constexpr std::string_view k_share_log = "zavlink_poc::gui";

// Files the host sends go to the downloads folder; what became of each
// reaches the window as the session's file events.
viewer::ItemAcceptor save_items(std::shared_ptr<viewer::LinkSlot> cell, viewer::EventSink events,
                                std::shared_ptr<viewer::ItemStops> stops) {
  return [cell, sink = item_events(std::move(events)), stops](p2p::Connection conn) {
    auto report = [cell](wire::ViewerMsg m) { cell->push(std::move(m)); };
    return viewer::accept_item_streams(files::quic_item_link(std::move(conn)), report, sink, macos::downloads_dir(),
                                       stops);
  };
}

}  // namespace

viewer::ItemEventSink item_events(viewer::EventSink events) {
  return [events = std::move(events)](viewer::ItemEvent e) {
    if (auto* f = std::get_if<viewer::ItemFileResult>(&e)) {
      events(viewer::FileReceived{f->name, f->error, f->size, f->ok});
    } else if (auto* b = std::get_if<viewer::ItemEntryResult>(&e)) {
      events(viewer::EntryReceived{b->size, b->batch, b->ok});
    }
  };
}

ui::CallParticipantItem participant_row(const std::string& id, const std::string& name, float level) {
  const std::string shown_id = account::forms::ids_with_spaces(id.empty() ? name : id);
  // A peer without a name of its own is named by its ID: the row says it once.
  const bool name_is_id = account::forms::ids_with_spaces(name) == shown_id;
  return {QString::fromStdString(shown_id), name_is_id ? QString() : QString::fromStdString(name), level > 0.02f};
}

namespace {

// The windows' calls on the run's viewer hub (the test tones' own while they
// stand in for the devices); whether someone is in a call, on either hub.
class HubOfViewers final : public ViewerHub {
 public:
  HubOfViewers(std::shared_ptr<zavc::calls::CallHub> viewer, std::shared_ptr<zavc::calls::CallHub> host)
      : viewer_(std::move(viewer)), host_(std::move(host)) {}
  CallRows rows() const override {
    CallRows out;
    for (const auto& p : zavc::calls::collect_participants(*viewer_))
      out.rows.push_back(participant_row(p.id, p.name, p.level));
    out.own_level = viewer_->mic_level.load();
    out.mic_on = viewer_->mic_enabled.load();
    return out;
  }
  settings::VoiceSettings voice() const override {
    const zavc::calls::VoiceSettings v = viewer_->voice_settings();
    return settings::VoiceSettings{v.mic_gain, v.volume, v.pc_volume, v.noise, v.agc, v.echo};
  }
  void apply_voice(const settings::VoiceSettings& v) override {
    viewer_->set_voice_settings({v.mic_gain, v.volume, v.pc_volume, v.noise, v.agc, v.echo});
  }
  bool in_call(const std::string& target) const override { return zavc::calls::in_call({host_, viewer_}, target); }

 private:
  std::shared_ptr<zavc::calls::CallHub> viewer_;
  std::shared_ptr<zavc::calls::CallHub> host_;
};

// A session running on the run's executor under its window.
class LiveSession final : public SessionConnection {
 public:
  LiveSession(viewer::RunningSession running, p2p::Connection conn, core::Executor ex,
              std::shared_ptr<viewer::LinkSlot> link_cell, std::shared_ptr<CallAudio> audio)
      : running_(std::move(running)),
        conn_(std::move(conn)),
        ex_(std::move(ex)),
        link_cell_(std::move(link_cell)),
        audio_(std::move(audio)) {}

  p2p::PathStats path() const override { return conn_.path_stats(); }
  void end() override {
    (void)core::blocking_pool_of(ex_).submit([audio = audio_] { audio->end(); });
    viewer::disconnect(running_);
    link_cell_->set({});
    clip_threads_->request_stop();
    // The clipboard thread is joined off the UI thread once the session ends.
    (void)core::blocking_pool_of(ex_).submit([threads = clip_threads_] { threads->stop_and_join(); });
  }
  void spawn(core::Task<void> task) override { running_.tasks->spawn(running_.ex, std::move(task)); }
  bool start_clipboard(clip::TextReceiver texts, std::shared_ptr<std::atomic<bool>> enabled) override {
    return clip::start_clipboard_thread(
        *clip_threads_, std::move(texts), std::move(enabled),
        [link = running_.link](std::string text) { link.send(wire::vm::Clipboard{std::move(text)}); });
  }

 private:
  viewer::RunningSession running_;
  p2p::Connection conn_;
  core::Executor ex_;
  std::shared_ptr<viewer::LinkSlot> link_cell_;
  std::shared_ptr<CallAudio> audio_;
  std::shared_ptr<core::ThreadGroup> clip_threads_ = std::make_shared<core::ThreadGroup>();
};

}  // namespace

void keep_compact_setting(SessionWindowFacade& facade, std::shared_ptr<model::SettingsModel> settings) {
  facade.set_compact_view(settings->current().compact);
  QObject::connect(&facade, &SessionWindowFacade::compact_view_toggled, &facade, [settings](bool on) {
    // One not saved yet stays, and is saved once the folder takes writes.
    settings->change([on](settings::Settings& s) { s.compact = on; }, "настройка не сохранена");
  });
}

SessionWindows::SessionWindows() : shared_(std::make_shared<WindowsShared>()) {}

std::shared_ptr<SessionWindows> SessionWindows::create() {
  std::shared_ptr<SessionWindows> list(new SessionWindows());
  list->shared_->list = std::weak_ptr<WindowList>(list);
  return list;
}

SessionWindows::~SessionWindows() { close_all_windows(); }

Result<void> SessionWindows::start(const area::Context& context, area::NetworkHooks&) {
  executor_ = context.executor;
  viewer_hub_ = context.viewer_hub;
  if (context.viewer_hub && !shared_->hub)
    shared_->hub = std::make_shared<HubOfViewers>(context.viewer_hub, context.host_hub);
  shared_->services = context.services;
  shared_->settings = context.settings;
  shared_->calls = context.calls;
  shared_->session_list = context.session_list;
  if (context.book) shared_->book = context.book;
  // "Change what I show" opens the host's picker.
  shared_->picker = context.requests.picker;
  shared_->tray = context.requests.tray;
  shared_->call_view = context.requests.call_view;
  shared_->share_toast = context.requests.share_toast;
  shared_->pictures = context.requests.pictures;
  // A window's "main window" button brings the run's main window to the front.
  shared_->main_window = context.main_window;
  // The call's status line shows in every window's call line.
  if (auto calls = context.calls) {
    std::weak_ptr<SessionWindows> weak = weak_from_this();
    status_follow_ = std::make_unique<QObject>();
    QObject::connect(calls.get(), &model::CallRegistry::status_line, status_follow_.get(), [weak](const QString& t) {
      auto list = weak.lock();
      if (!list) return;
      for (const auto& w : list->windows_) w->core().facade().set_call_status_line(t);
    });
  }
  // The calls of this run take the voice settings stored by the last.
  if (shared_->hub) shared_->hub->apply_voice(context.settings->current().voice);
  // Someone added to a call joins it as one more participant, as from the
  // call view; what that call says shows in every window's call line.
  if (!shared_->hooks.call_contact && context.requests.participants) {
    shared_->hooks.call_contact = [caller = std::weak_ptr(context.requests.participants),
                                   calls = std::weak_ptr(context.calls)](const std::string& id) {
      auto c = caller.lock();
      if (!c) return;
      auto say = [calls](const std::string& text) {
        if (auto r = calls.lock()) r->publish_status(QString::fromStdString(text));
      };
      if (const std::string error = c->call(id, say); !error.empty()) say(error);
    };
  }
  ack_ = !context.options.hooks.no_ack;
  // This computer's screen shown to a window's peer, over the run's host sessions.
  if (!shared_->own_share) shared_->own_share = host_own_share(context);
  if (context.host_updates) follow_host_shares(context);
  // The connect card's sessions come through the run's session list.
  if (context.session_list) opener_->windows = weak_from_this();
  return {};
}

void SessionWindows::offer(area::Requests& requests) { requests.session_windows = opener_; }

Result<std::uint64_t> SessionWindows::Opener::open(model::SessionOpen open) {
  auto self = windows.lock();
  if (!self) return fail(Error("окна сеансов закрыты"));
  return self->open_connected(std::move(open));
}

void SessionWindows::follow_host_shares(const area::Context& context) {
  std::weak_ptr<SessionWindows> weak = weak_from_this();
  // The windows' own-screen flags follow the host sessions.
  context.host_updates->on_sessions([weak](const std::vector<host::HostSessionInfo>&) {
    if (auto list = weak.lock()) list->refresh_share_status();
  });
  // A peer that watches this computer shows its own screen back: connect to
  // it and open a window on it.
  context.host_updates->on_event(
      [weak, node = std::weak_ptr(context.node), ex = context.executor](const host::HostEvent& event) {
        const auto* offer = std::get_if<host::event::PeerShowsScreen>(&event);
        if (!offer) return;
        ZLOG_INFO(k_share_log, "собеседник показывает свой экран — открываю", log::kv("peer", offer->peer_label));
        auto list = weak.lock();
        auto slot = node.lock();
        auto n = list && list->executor_ && slot ? slot->get() : nullptr;
        if (!n) return;  // the network is not up, or going down
        const auto request = peer_screen_request(peer_screen_names(offer->peer_label), offer->peer_key);
        auto opened = [weak, request](viewer::ViewerSession session) {
          auto moved = std::make_shared<viewer::ViewerSession>(std::move(session));
          // On the UI thread; a window that does not open drops the session,
          // which closes the connection.
          ui::post([weak, request, moved] {
            auto windows = weak.lock();
            if (!windows) return;
            auto key = windows->open_session_window(std::move(*moved), request);
            if (!key)
              ZLOG_WARN(k_share_log, "окно экрана собеседника не открылось", log::kv("error", key.error().full()));
          });
        };
        // The node's group: closing the node ends and awaits the attempt.
        n->tasks->spawn(
            ex, peer_screen_task(n->endpoint, peer_screen_grant(offer->peer_key, offer->record), std::move(opened)));
      });
}

void SessionWindows::shutdown() {
  opener_->windows.reset();
  status_follow_.reset();
  close_all_windows();
  // Late host events open nothing.
  executor_.reset();
}

Result<std::uint64_t> SessionWindows::open_connected(model::SessionOpen open) {
  if (!open.session) return fail(Error("сеанса нет"));
  return open_session_window(std::move(*open.session), open.request, std::move(open.closed));
}

SessionWindowRequest SessionWindows::named(SessionWindowRequest request) const {
  const auto& book = shared_->book;
  if (!book) return request;
  auto id = sign::device_id::parse(request.peer_id_text);
  if (!id) id = sign::device_id::parse(request.peer_name);
  if (!id) return request;
  // The book is held in memory: no disk read here.
  std::string name = book->name_of(id->value());
  if (!name.empty()) {
    if (request.peer_id_text.empty()) request.peer_id_text = request.peer_name;
    request.peer_name = std::move(name);
  }
  return request;
}

Result<std::uint64_t> SessionWindows::open_session_window(viewer::ViewerSession session,
                                                          const SessionWindowRequest& asked, OnClosed on_closed) {
  const SessionWindowRequest request = named(asked);
  if (!executor_) return fail(Error("окна сеансов ещё не запущены"));
  // The window first: when it cannot be built nothing is started, and the
  // dropped session closes its connection.
  auto built = SessionWindowHandle::create();
  if (!built) return std::unexpected(std::move(built).error());
  const std::uint64_t key = next_key_++;
  auto slot = std::make_shared<viewer::PictureSlot<QImage>>();
  // The sinks find the window through this cell, filled once it is open:
  // the session may deliver before that, and then nothing is shown.
  auto cell = std::make_shared<std::weak_ptr<SessionWindowController>>();
  SessionPorts ports;
  viewer::SessionSetup setup;
  // Locked on the UI thread only, where the cell is filled.
  setup.frames = picture_sink(slot, [cell] {
    if (auto c = cell->lock()) c->picture().present_frame();
  });
  auto link_cell = std::make_shared<viewer::LinkSlot>();
  // A call's voice and the host's computer sound go through the process's
  // call hub; a session that is no call can start one with its call button.
  auto audio = std::make_shared<CallAudio>(
      viewer_hub_, [link_cell](wire::ViewerMsg m) { link_cell->send(std::move(m)); }, request.peer_id_text,
      request.peer_name);
  // A call joins once the host's session info says it takes call messages:
  // a join sent before that is dropped on the way, and no call would start.
  auto join_due = std::make_shared<bool>(request.call);
  setup.events = event_sink([cell, join_due, link_cell](viewer::ViewerEvent event) {
    auto c = cell->lock();
    if (!c) return;
    if (*join_due && std::holds_alternative<wire::hm::SessionInfo>(event) &&
        link_cell->accepts(wire::vm::AudioState{})) {
      *join_due = false;
      // Opening the sound devices blocks: on the pool.
      c->call()->join();
    }
    c->apply_event(std::move(event));
  });
  auto item_stops = std::make_shared<viewer::ItemStops>();
  setup.items = save_items(link_cell, setup.events, item_stops);
  setup.input_enabled = request.control_right;
  setup.ack = ack_;
  setup.media = audio->media();
  auto conn = session.conn;
  auto running = viewer::start_session(*executor_, std::move(session), std::move(setup));
  link_cell->set(running.link);
  running.tasks->spawn(running.ex, audio->pump(conn));
  ports.link = running.link;
  ports.counters = running.counters;
  ports.input_gate = running.input_enabled;
  ports.items = files::quic_item_link(conn);
  ports.item_stops = item_stops;
  ports.audio = audio;
  ports.session = std::make_shared<LiveSession>(running, conn, *executor_, link_cell, audio);
  auto opened = SessionWindowController::open(key, request, std::move(ports), std::move(slot), std::move(on_closed),
                                              shared_, std::move(*built));
  if (opened) *cell = *opened;
  if (!opened) *join_due = false;
  return add(std::move(opened), key);
}

Result<std::uint64_t> SessionWindows::open_with_ports(const SessionWindowRequest& request, SessionPorts ports,
                                                      std::shared_ptr<viewer::PictureSlot<QImage>> slot,
                                                      OnClosed on_closed) {
  const std::uint64_t key = next_key_++;
  return add(SessionWindowController::open(key, named(request), std::move(ports), std::move(slot), std::move(on_closed),
                                           shared_),
             key);
}

Result<std::uint64_t> SessionWindows::add(Result<std::shared_ptr<SessionWindowController>> opened, std::uint64_t key) {
  if (!opened) return std::unexpected(std::move(opened).error());
  std::shared_ptr<SessionWindowController> window = std::move(*opened);
  windows_.push_back(window);
  if (shared_->calls) shared_->calls->add(window->call());
  if (shared_->session_list) shared_->session_list->add(window);
  window_changed();
  return key;
}

std::shared_ptr<SessionWindowController> SessionWindows::find(std::uint64_t key) const {
  for (const auto& w : windows_) {
    if (w->core().key == key) return w;
  }
  return nullptr;
}

std::vector<std::uint64_t> SessionWindows::keys() const {
  std::vector<std::uint64_t> out;
  for (const auto& w : windows_) out.push_back(w->core().key);
  return out;
}

SessionWindowFacade* SessionWindows::facade(std::uint64_t key) const {
  auto w = find(key);
  return w ? &w->core().facade() : nullptr;
}

SessionWindowHandle* SessionWindows::window(std::uint64_t key) const {
  auto w = find(key);
  return w ? w->core().handle.get() : nullptr;
}

void SessionWindows::apply_event(std::uint64_t key, viewer::ViewerEvent event) {
  if (auto w = find(key)) w->apply_event(std::move(event));
}

void SessionWindows::close_session_window(std::uint64_t key, std::optional<std::string> reason) {
  if (auto w = find(key)) w->close(std::move(reason));
}

void SessionWindows::reopen_session_window(std::uint64_t key) {
  if (auto w = find(key)) {
    w->reopen();
    return;
  }
  if (shared_->share_toast) shared_->share_toast->close(key);
  window_changed();
}

void SessionWindows::close_all_windows() {
  // Taken off the list first: closing them all is no change of the list to
  // report, and each stays alive until its close is done.
  auto all = std::move(windows_);
  windows_.clear();
  for (auto& w : all) w->close();
  for (auto& w : all) unlist(w->core().key);
}

void SessionWindows::refresh_share_status() {
  // A copy: a hook may change the list.
  auto all = windows_;
  for (auto& w : all) w->own_share().refresh();
}

void SessionWindows::window_closed(std::uint64_t key) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [key](const auto& w) { return w->core().key == key; });
  if (it == windows_.end()) return;
  // Released on the list's turn, not inside the window's own handler.
  auto gone = std::move(*it);
  windows_.erase(it);
  unlist(key);
  window_changed();
}

void SessionWindows::unlist(std::uint64_t key) {
  if (shared_->calls) shared_->calls->remove(model::CallSide::Viewer, key);
  if (shared_->session_list) shared_->session_list->remove(key);
}

void SessionWindows::window_changed() {
  if (shared_->session_list) shared_->session_list->touch();
}

}  // namespace zavc::ui::session_window
