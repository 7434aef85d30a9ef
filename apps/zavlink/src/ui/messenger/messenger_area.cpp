#include "ui/messenger/messenger_area.hpp"

#include "area/main_window_moves.hpp"
#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "model/presence_feed.hpp"
#include "settings/settings.hpp"
#include "ui/messenger/window_drops.hpp"

#include "zavc/core/log.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/net/client.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/net/presence.hpp"
#include "zavc/net/presence_ui.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;

namespace {

constexpr std::string_view k_area_log = "zavlink_poc::messages_ui";
constexpr auto k_stop_wait = std::chrono::seconds(3);
constexpr auto k_profile_sync_period = std::chrono::minutes(10);

// Until the call and contact issues share theirs: the home page's connect
// card, filled with the peer's ID and started.
void start_connect(const std::shared_ptr<MainWindow>& w, const QString& id, bool call) {
  if (!w) return;
  if (call) {
    w->set_purpose_watch(false);
    w->set_purpose_files(false);
    w->set_purpose_call(true);
  }
  w->set_current_page(Page::Home);
  w->set_connect_text(area::shown_target(id));
  Q_EMIT w->start_connect();
}

}  // namespace

Result<void> MessengerArea::start(const area::Context& context, area::NetworkHooks& hooks) {
  if (!context.main_window) return fail(Error("главного окна нет"));
  context_ = context;
  if (!context_.tasks) context_.tasks = std::make_shared<core::TaskGroup>();
  auto window = UiWindow::as_weak(*context.main_window);
  MessengerDeps deps;
  deps.data_dir = context.data_dir;
  deps.call_device = [window](const QString& id) { start_connect(window.upgrade(), id, true); };
  deps.connect_device = [window](const QString& id) { start_connect(window.upgrade(), id, false); };
  deps.executor = context.executor;
  deps.tasks = context.tasks;
  deps.profile_sync_period = k_profile_sync_period;
  controller_ = MessagesController::attach(context.main_window, std::move(deps));
  tools_ = ChatTools::attach(context.main_window, controller_);
  WindowDrops::FilesTo call_files;
  if (auto calls = context.calls) {
    call_files = [weak = std::weak_ptr(calls)](const QStringList& paths) {
      if (auto c = weak.lock()) c->drop_files_on_call(paths);
    };
  }
  WindowDrops::install(*context.main_window, std::move(call_files));
  std::weak_ptr<MessengerArea> weak = weak_from_this();
  // The engine's hooks are made here: the network's thread only copies them.
  // The hook holds nothing of the window: the network's task keeps it.
  hooks.node_started.push_back([weak, change = controller_->change_hook(), notice = controller_->notice_hook(),
                                executor = context.executor,
                                dir = context.data_dir](const std::shared_ptr<net::NetNode>& node) {
    if (auto self = weak.lock()) self->node_started(node, executor, dir, change, notice);
  });
  // The chats' names and the found people follow the book, from its first read on.
  if (auto book = context.book) {
    receiver_ = std::make_unique<QObject>();
    QObject::connect(book.get(), &model::AddressBook::changed, receiver_.get(), [this, book] {
      if (controller_) controller_->set_book(book->items());
    });
    if (book->snapshot()->loaded) controller_->set_book(book->items());
  }
  // The peers last called are watched too; a new one is asked about at once.
  if (auto calls = context.calls) {
    if (!receiver_) receiver_ = std::make_unique<QObject>();
    QObject::connect(calls.get(), &model::CallRegistry::peers_changed, receiver_.get(),
                     [this] { apply_presence_update(); });
  }
  return {};
}

void MessengerArea::node_started(const std::shared_ptr<net::NetNode>& node, const core::Executor& executor,
                                 const std::filesystem::path& dir, std::function<void()> change,
                                 std::function<void(const zavc::messenger::MessageNotice&)> notice) {
  auto key = net::identity::load_or_create(dir / "device.key");
  if (!key) {
    ZLOG_ERROR(k_area_log, "сообщения не запущены: ключ устройства не прочитан", log::kv("error", key.error().full()));
    return;
  }
  zavc::messenger::EngineConfig cfg;
  cfg.runtime = executor;
  cfg.dir = dir;
  cfg.net = zavc::messenger::net_port(*node);
  cfg.device_key = std::make_shared<const sign::DeviceKey>(std::move(*key));
  // The cards name people and carry their avatars; this page only reads them.
  auto cards = zavc::messenger::profiles::load(dir, change);
  cfg.on_change = std::move(change);
  cfg.on_notice = std::move(notice);
  cfg.is_contact = [book = context_.book, dir](std::uint32_t id) {
    return book ? in_book(book->snapshot()->book.items, id) : in_book(zavc::messenger::lists::load_book(dir), id);
  };
  auto e = engine::open(std::move(cfg));
  context_.tasks->spawn(executor, engine::periodic_sync(e));
  std::weak_ptr<MessengerArea> weak = weak_from_this();
  ui::post([weak, e, node, cards] {
    auto self = weak.lock();
    if (!self) return;
    self->engine_ = e;
    self->client_ = node->client;
    EngineLink link;
    link.engine = e;
    link.profiles = cards;
    link.presence = [client = node->client](std::uint32_t id) { return client->presence_of(id); };
    self->controller_->attach_engine(std::move(link));
    // Presence of the listed people: one refresh per change, and the 30-second step.
    auto hooks = std::make_shared<net::presence_ui::Hooks>();
    hooks->post = [](std::function<void()> fn) { ui::post(std::move(fn)); };
    hooks->apply_presence_update = [weak] {
      if (auto me = weak.lock()) me->apply_presence_update();
    };
    hooks->refresh_peer_lists = [weak] {
      if (auto me = weak.lock()) me->refresh_peer_lists();
    };
    self->presence_ = hooks;
    net::presence_ui::start(node->client, hooks);
    self->presence_timer_ = std::make_unique<QTimer>();
    QObject::connect(self->presence_timer_.get(), &QTimer::timeout, [weak, client = node->client] {
      auto me = weak.lock();
      if (me && me->presence_) net::presence_ui::periodic_refresh(me->presence_ticks_, *me->presence_, client);
    });
    self->presence_timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(net::presence_ui::k_period));
  });
}

void MessengerArea::apply_presence_update() {
  if (!client_ || !engine_) return;
  std::vector<std::uint32_t> called = context_.calls ? context_.calls->recent_peers() : std::vector<std::uint32_t>{};
  context_.tasks->spawn(
      context_.executor,
      [](std::shared_ptr<net::NetClient> client, zavc::messenger::EnginePtr e, std::filesystem::path dir,
         std::shared_ptr<model::AddressBook> book, std::vector<std::uint32_t> called) -> core::Task<void> {
        auto job = [client, e, dir, book, called] {
          const auto own = client->my_id();
          PresenceLists lists =
              presence_lists(book ? book->items() : zavc::messenger::lists::load_book(dir),
                             zavc::messenger::lists::load_recent(dir), engine::snapshot(*e).chats,
                             own ? std::optional(own->value()) : std::nullopt, settings::load_settings(dir).presence);
          for (std::uint32_t id : called) {
            if (!own || own->value() != id) lists.watch.push_back(id);
          }
          return lists;
        };
        PresenceLists lists = co_await core::spawn_blocking(job);
        net::presence::spawn_sync(client, lists.visibility, std::move(lists.allowed));
        net::presence::spawn_fetch(client, std::move(lists.watch));
      }(client_, engine_, context_.data_dir, context_.book, std::move(called)));
}

void MessengerArea::refresh_peer_lists() {
  if (controller_) controller_->refresh_chats();
  if (context_.presence) context_.presence->publish();
}

void MessengerArea::shutdown() {
  receiver_.reset();
  presence_timer_.reset();
  presence_.reset();
  if (engine_) {
    core::TaskGroup stopper;
    stopper.spawn(context_.executor, engine::stop(engine_));
    if (!stopper.wait_blocking(k_stop_wait)) ZLOG_WARN(k_area_log, "сообщения не остановились вовремя");
  }
  tools_ = {};
  controller_.reset();
  engine_.reset();
}

}  // namespace zavc::ui::messenger_ui
