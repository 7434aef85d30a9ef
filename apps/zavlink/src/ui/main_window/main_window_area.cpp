#include "ui/main_window/main_window_area.hpp"

#include <QPointer>
#include <chrono>

#include "main/own_name.hpp"
#include "main/server_config.hpp"
#include "area/main_window_moves.hpp"
#include "area/services.hpp"
#include "model/data_folder.hpp"
#include "model/call_registry.hpp"
#include "model/presence_feed.hpp"
#include "ui/main_window/connect_port.hpp"
#include "ui/main_window/home_binding.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/messenger/time_text.hpp"
#include "zavc/net/client.hpp"
#include "zavc/viewer/connect.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::main_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

std::uint64_t system_now_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

model::SessionRequest window_request(const ConnectedSession& s) {
  model::SessionRequest r;
  r.title = s.title;
  r.peer_name = s.peer_label;
  r.subtitle = s.subtitle;
  r.verification_code = s.verification_code;
  r.control_right = (s.granted & k_right_control) != 0;
  r.clipboard_right = (s.granted & k_right_clipboard) != 0;
  r.files_right = (s.granted & k_right_files) != 0;
  r.files_only = s.kind.mode == SessionMode::Files;
  r.call = s.kind.call;
  // A call runs in the main window's call view; its session window stays hidden.
  r.mirrored = s.kind.call;
  r.control_granted = s.control_granted;
  if (s.session) r.peer_key = s.session->conn.remote_key();
  r.peer_id_text = s.peer_label;
  return r;
}

SessionOpener session_opener(std::weak_ptr<model::SessionWindowRequests> windows) {
  return [windows](const ConnectedSession& s, SessionEndHook hook) -> Result<void> {
    if (!s.session) return fail(Error("сеанса нет"));
    auto sessions = windows.lock();
    if (!sessions) return fail(Error("окна сеансов закрыты"));
    model::SessionOpen open;
    // Read before the session moves into the window.
    open.request = window_request(s);
    open.session = s.session;
    open.closed = [hook = std::move(hook)](std::optional<std::string> reason,
                                           std::chrono::steady_clock::duration open_for) {
      if (!hook) return;
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(open_for).count();
      hook(std::move(reason), static_cast<std::uint64_t>(secs));
    };
    return sessions->open(std::move(open));
  };
}

MainWindowArea::~MainWindowArea() = default;

void MainWindowArea::CardAnswer::start(const std::string& target, bool call) {
  if (auto w = window.lock()) area::start_from_connect_card(*w, QString::fromStdString(target), call);
}

void MainWindowArea::CardAnswer::cancel() {
  if (auto b = binding.lock()) b->controller().cancel_connect();
}

std::string MainWindowArea::CardAnswer::check_code() const {
  auto w = window.lock();
  return w ? w->verification_code().toStdString() : std::string();
}

void MainWindowArea::offer(area::Requests& requests) { requests.connect_card = card_; }

Result<void> MainWindowArea::start(const area::Context& context, area::NetworkHooks& hooks) {
  if (!context.main_window) return fail(Error("главного окна нет"));
  ui::MainWindow& window = *context.main_window;
  const main::LaunchOptions& options = context.options;
  window.settings()->set_app_version(QStringLiteral("прототип 0.30"));
  window.settings()->set_server_host(QString::fromStdString(main::server_shown_host()));
  window.set_card_badge_text(QString::fromStdString(main::own_computer_name()));
  window.settings()->set_lan_discovery_enabled(options.lan);
  window.settings()->set_ip_access_enabled(options.ip);
  window.set_lan_visible(false);
  window.set_lan_visible_text(options.lan ? QStringLiteral("включаю…") : QStringLiteral("выключено"));
  window.set_ip_accept_text(options.ip ? QStringLiteral("включаю…") : QStringLiteral("выключено"));
  window.set_connect_method_index(static_cast<ui::ConnectMethod>(options.mode));

  HomeDeps home;
  home.data_dir = context.data_dir;
  home.book = context.book;
  home.history = context.history;
  home.port = std::make_shared<NodeConnectPort>(context.executor, context.node);
  home.open_session = session_opener(context.requests.session_windows);
  home.links = links_;
  home.retry_server = [node = context.node] {
    if (auto n = node->get()) n->retry_now->notify_one();
  };
  // The call view's area follows the connect card's calls.
  if (context.requests.call_view) {
    std::weak_ptr<model::CallViewRequests> view = context.requests.call_view;
    home.call.started = [view](const std::string& typed) {
      if (auto v = view.lock()) v->call_placed(typed);
    };
    home.call.dropped = [view] {
      if (auto v = view.lock()) v->call_dropped();
    };
  }
  home.settings = context.settings;
  home.background = [services = context.services](std::function<void()> job) {
    (void)services->background(std::move(job));
  };
  home.presence = [node = context.node](std::uint32_t id) -> PeerPresence {
    auto n = node->get();
    if (!n) return {};
    const auto seen = messenger::time_text::last_seen(n->client->presence_of(id), system_now_ms());
    return {seen.text, seen.online};
  };
  binding_ = HomeBinding::attach(context.main_window, std::move(home));
  card_->binding = binding_;
  card_->window = context.main_window;
  hooks.sink = binding_->network_sink();
  // The recent computers' cards take the latest presence.
  if (context.presence) {
    receiver_ = std::make_unique<QObject>();
    QObject::connect(context.presence.get(), &model::PresenceFeed::changed, receiver_.get(),
                     [binding = std::weak_ptr(binding_)] {
                       if (auto b = binding.lock()) b->refresh_presence();
                     });
  }
  // The data folder's notice, for as long as a store cannot write.
  if (!receiver_) receiver_ = std::make_unique<QObject>();
  auto show_notice = [folder = context.data_folder.get(), w = QPointer(&window)] {
    const auto problem = folder->problem();
    if (w) w->set_data_folder_notice(problem ? QString::fromStdString(model::write_problem_text(*problem)) : QString());
  };
  QObject::connect(context.data_folder.get(), &model::DataFolder::changed, receiver_.get(), show_notice);
  show_notice();
  return {};
}

void MainWindowArea::shutdown() {
  card_->binding.reset();
  card_->window.reset();
  receiver_.reset();
  links_->close_all();
}

}  // namespace zavc::ui::main_window
