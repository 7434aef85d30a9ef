#include "ui/main_window/main_window_area.hpp"

#include <chrono>

#include "main/own_name.hpp"
#include "main/server_config.hpp"
#include "model/presence_feed.hpp"
#include "ui/main_window/connect_port.hpp"
#include "ui/main_window/home_binding.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/messenger/time_text.hpp"
#include "zavc/net/client.hpp"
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

MainWindowArea::MainWindowArea(SessionOpener open_session, CallSteps call)
    : open_session_(std::move(open_session)), call_(std::move(call)) {}

MainWindowArea::~MainWindowArea() = default;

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
  home.open_session = open_session_;
  home.links = links_;
  home.retry_server = [node = context.node] {
    if (auto n = node->get()) n->retry_now->notify_one();
  };
  home.call = call_;
  home.settings = context.settings;
  home.background = [ex = context.executor](std::function<void()> job) {
    (void)core::blocking_pool_of(ex).submit(std::move(job));
  };
  home.presence = [node = context.node](std::uint32_t id) -> PeerPresence {
    auto n = node->get();
    if (!n) return {};
    const auto seen = messenger::time_text::last_seen(n->client->presence_of(id), system_now_ms());
    return {seen.text, seen.online};
  };
  binding_ = HomeBinding::attach(context.main_window, std::move(home));
  hooks.sink = binding_->network_sink();
  // The recent computers' cards take the latest presence.
  if (context.presence) {
    receiver_ = std::make_unique<QObject>();
    QObject::connect(context.presence.get(), &model::PresenceFeed::changed, receiver_.get(),
                     [binding = std::weak_ptr(binding_)] {
                       if (auto b = binding.lock()) b->refresh_presence();
                     });
  }
  return {};
}

void MainWindowArea::shutdown() {
  receiver_.reset();
  links_->close_all();
}

}  // namespace zavc::ui::main_window
