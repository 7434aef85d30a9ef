#include "ui/main_window/main_window_area.hpp"

#include <chrono>

#include "main/own_name.hpp"
#include "main/server_config.hpp"
#include "ui/main_window/connect_port.hpp"
#include "ui/main_window/home_binding.hpp"
#include "zavc/core/log.hpp"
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

MainWindowArea::MainWindowArea(SessionOpener open_session, std::function<void()> history_changed, CallSteps call)
    : open_session_(std::move(open_session)), history_changed_(std::move(history_changed)), call_(std::move(call)) {}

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
  home.port = std::make_shared<NodeConnectPort>(context.executor, context.node);
  home.open_session = open_session_;
  home.links = links_;
  home.retry_server = [node = context.node] {
    if (auto n = node->get()) n->retry_now->notify_one();
  };
  home.history_changed = history_changed_;
  home.call = call_;
  home.presence = [node = context.node](std::uint32_t id) -> PeerPresence {
    auto n = node->get();
    if (!n) return {};
    const auto seen = messenger::time_text::last_seen(n->client->presence_of(id), system_now_ms());
    return {seen.text, seen.online};
  };
  binding_ = HomeBinding::attach(context.main_window, std::move(home));
  hooks.sink = binding_->network_sink();
  return {};
}

void MainWindowArea::shutdown() { links_->close_all(); }

void MainWindowArea::refresh_presence() {
  if (binding_) binding_->refresh_presence();
}

}  // namespace zavc::ui::main_window
