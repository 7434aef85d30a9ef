#include "ui/calls/calls_area.hpp"

#include "audio/call_audio.hpp"
#include "calls/hub.hpp"
#include "calls/roster.hpp"
#include "host/operations.hpp"
#include "host/session.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::calls {

namespace {

constexpr std::string_view k_log = "zavlink_poc::call_ui";

HostView host_view(const host::HostSessionInfo& info) {
  HostView v;
  v.id = info.session_id;
  v.label = info.label;
  v.call_session = info.call_only;
  v.call_state = static_cast<int>(info.call_state);
  v.mic_on = !info.mic_muted;
  return v;
}

// The host's calls run on the real hub; a viewer's on the test hub when the
// test tones stand in for the devices.
std::shared_ptr<zavc::calls::CallHub> hub_of(bool viewer) { return app_audio::shared_state(viewer); }

}  // namespace

CallsArea::CallsArea(WindowPorts windows) : windows_(std::move(windows)) {}

CallsArea::~CallsArea() { shutdown(); }

Result<void> CallsArea::start(const area::Context& context, area::NetworkHooks&) {
  if (!context.main_window) return fail(Error("главного окна нет"));
  ui::MainWindow* window = context.main_window.get();
  UiState* state = &context.main_window->ui_state();
  std::weak_ptr<host::HostSessions> sessions = context.sessions;

  CallPorts ports;
  ports.windows = windows_.windows;
  ports.window_action = windows_.window_action;
  ports.window_status = windows_.window_status;
  ports.host_sessions = [sessions] {
    std::vector<HostView> out;
    if (auto r = sessions.lock()) {
      for (const auto& info : host::session_infos(*r)) out.push_back(host_view(info));
    }
    return out;
  };
  ports.end_host_call = [sessions](std::uint64_t id) {
    if (auto r = sessions.lock()) host::end_call(*r, id);
  };
  ports.close_host_session = [sessions](std::uint64_t id) {
    if (auto r = sessions.lock()) host::close_session(*r, id);
  };
  ports.host_chat = [sessions](const std::string& text) -> std::size_t {
    auto r = sessions.lock();
    return r ? host::send_chat_to_all(*r, text) : 0;
  };
  ports.host_mic = [sessions](bool on) {
    // Notifies the hub's listeners only when the switch changed.
    zavc::calls::set_hub_mic_enabled(*hub_of(false), on);
    if (auto r = sessions.lock()) {
      host::broadcast_mic_state(*r);
      host::notify_changed(*r);
    }
  };
  ports.participants = [](bool viewer) {
    std::vector<Participant> out;
    for (const auto& p : zavc::calls::collect_participants(*hub_of(viewer))) out.push_back({p.id, p.name, p.level});
    return out;
  };
  ports.mic_level = [](bool viewer) { return hub_of(viewer)->mic_level.load(); };
  QPointer<ui::MainWindow> win = window;
  ports.cancel_connection = [win] {
    if (win) Q_EMIT win->cancel_connect();
  };
  ports.check_code = [win] { return win ? win->verification_code().toStdString() : std::string(); };
  ports.show_call_page = [win] {
    if (win) win->set_current_page(Page::Home);
  };
  const std::filesystem::path dir = context.data_dir;
  ports.read_book = [dir] {
    std::vector<BookEntry> entries;
    for (const auto& b : zavc::messenger::lists::load_book(dir)) entries.push_back({b.target, b.name});
    return book_pairs(entries);
  };
  const core::Executor ex = context.executor;
  ports.background = [ex](std::function<void()> job) {
    if (!core::blocking_pool_of(ex).submit(std::move(job))) ZLOG_WARN(k_log, "работа не запущена: пул остановлен");
  };
  ports.post = [](std::function<void()> fn) { return ui::post(std::move(fn)); };
  ports.after = [state](std::chrono::milliseconds ms, std::function<void()> fn) {
    QTimer::singleShot(ms, state, std::move(fn));
  };
  controller_ = CallController::create(state, std::move(ports));

  std::weak_ptr<CallController> weak = controller_;
  context.host_updates->on_sessions([weak](const std::vector<host::HostSessionInfo>&) {
    if (auto c = weak.lock()) c->refresh();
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

  // The seconds, the levels and the speakers move while a call is shown.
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
  controller_->refresh();
  return {};
}

void CallsArea::shutdown() {
  timer_.reset();
  controller_.reset();
}

}  // namespace zavc::ui::calls
