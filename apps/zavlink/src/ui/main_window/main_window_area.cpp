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

// The home page's network: the started node, once there is one.
class NodeNetwork final : public HomeNetwork {
 public:
  NodeNetwork(std::shared_ptr<area::NodeSlot> node, std::shared_ptr<area::Services> services)
      : node_(std::move(node)), services_(std::move(services)) {}
  void retry_server() override {
    if (auto n = node_->get()) n->retry_now->notify_one();
  }
  PeerPresence presence(std::uint32_t id) const override {
    auto n = node_->get();
    if (!n) return {};
    const std::int64_t now_ms = services_->clock().unix_ms();
    const auto seen = messenger::time_text::last_seen(n->client->presence_of(id),
                                                      now_ms > 0 ? static_cast<std::uint64_t>(now_ms) : 0);
    return {seen.text, seen.online};
  }

 private:
  std::shared_ptr<area::NodeSlot> node_;
  std::shared_ptr<area::Services> services_;
};

}  // namespace

MainWindowArea::~MainWindowArea() = default;

void MainWindowArea::CardAnswer::start(const std::string& target, bool call) {
  if (auto b = binding.lock()) b->start_from(target, call);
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
  window.set_connect_method_index(connect_method(options.mode));

  HomeDeps home;
  home.data_dir = context.data_dir;
  home.book = context.book;
  home.history = context.history;
  home.port = std::make_shared<NodeConnectPort>(context.executor, context.node);
  home.links = links_;
  home.services = context.services;
  home.windows = context.requests.session_windows;
  home.sessions = context.session_list;
  // The call view's area follows the connect card's calls.
  home.call_view = context.requests.call_view;
  home.settings = context.settings;
  home.network = std::make_shared<NodeNetwork>(context.node, context.services);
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
