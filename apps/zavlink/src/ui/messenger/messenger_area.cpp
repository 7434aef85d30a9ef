/*
 * Brings the messenger up in two stages and takes it down again. start builds the controller and
 * the tools, subscribes to the address book and the recent calls, and leaves a hook for the
 * network. When a node starts, node_started opens the engine on the network's thread and posts a
 * step that hands the engine, cards and client to the UI thread. Until that step has run,
 * apply_presence_update does nothing; afterwards it gathers the presence lists in a background
 * task and sends them.
 */
#include "ui/messenger/messenger_area.hpp"

#include "model/address_book.hpp"
#include "model/requests.hpp"
#include "model/call_registry.hpp"
#include "model/data_folder.hpp"
#include "model/presence_feed.hpp"
#include "model/settings_model.hpp"
#include "ui/messenger/window_drops.hpp"
#include "zavc/calls/call_audio.hpp"

#include "zavc/core/log.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/net/client.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/net/presence.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;

namespace {

constexpr std::string_view k_area_log = "zavlink_poc::messages_ui";
constexpr auto k_stop_wait = std::chrono::seconds(3);
constexpr auto k_profile_sync_period = std::chrono::minutes(10);

}  // namespace

Result<void> MessengerArea::start(const area::Context& context, area::NetworkHooks& hooks) {
  if (!context.main_window) return fail(Error("главного окна нет"));
  context_ = context;
  // node_started and apply_presence_update spawn through context_.tasks without a check, so it
  // must hold a group from here on.
  if (!context_.tasks) context_.tasks = std::make_shared<core::TaskGroup>();
  MessengerDeps deps;
  deps.data_dir = context.data_dir;
  // The home page's connect card, filled with the peer's ID and started.
  deps.call_device = [card = context.requests.connect_card](const QString& id) { card->start(id.toStdString(), true); };
  deps.connect_device = [card = context.requests.connect_card](const QString& id) {
    card->start(id.toStdString(), false);
  };
  deps.executor = context.executor;
  deps.tasks = context.tasks;
  deps.profile_sync_period = k_profile_sync_period;
  controller_ = MessagesController::attach(context.main_window, std::move(deps));
  tools_ = ChatTools::attach(context.main_window, controller_, context.sound ? context.sound->io() : nullptr);
  WindowDrops::FilesTo call_files;
  if (auto view = context.requests.call_view) {
    call_files = [weak = std::weak_ptr(view)](const QStringList& paths) {
      auto v = weak.lock();
      if (!v) return;
      std::vector<std::string> files;
      for (const QString& p : paths) files.push_back(p.toStdString());
      v->drop_files(files);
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
    // The context object of connections whose lambdas hold a raw this. shutdown resets it first,
    // which disconnects them before the controller goes.
    receiver_ = std::make_unique<QObject>();
    QObject::connect(book.get(), &model::AddressBook::changed, receiver_.get(), [this, book] {
      if (controller_) controller_->set_book(book->items());
    });
    // A book that is already read may send no further change, so its items are applied now.
    // Connecting first leaves no gap between the two.
    if (book->snapshot()->loaded) controller_->set_book(book->items());
  }
  // The peers last called are watched too; a new one is asked about at once.
  if (auto calls = context.calls) {
    // Made only if the book's branch did not make it: replacing the object would destroy the first
    // one and the book's connection with it.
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
  // Without the device key no engine is opened, and the controller stays without one.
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
  // Looks into the book's current snapshot at every call, so a contact added later counts without
  // reopening the engine.
  cfg.is_contact = [book = context_.book](std::uint32_t id) { return in_book(book->snapshot()->book.items, id); };
  cfg.on_saved = [folder = context_.data_folder](const Result<void>& saved) {
    folder->report(model::Store::Chats, saved);
  };
  auto e = engine::open(std::move(cfg));
  context_.tasks->spawn(executor, engine::periodic_sync(e));
  std::weak_ptr<MessengerArea> weak = weak_from_this();
  // The step keeps the engine, node and cards alive until it runs, but the area only weakly: if
  // the area is gone by then, nothing is attached.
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
    // Presence of the listed people: the feed paces the refreshes and the 30-second step.
    if (auto feed = self->context_.presence) {
      model::PresenceFeed::Actions actions;
      actions.apply_presence_update = [weak] {
        auto me = weak.lock();
        if (!me) return;
        me->apply_presence_update();
        if (me->controller_) me->controller_->cards().refresh_open_chat(k_open_chat_step_age_ms);
      };
      actions.refresh_peer_lists = [weak] {
        auto me = weak.lock();
        if (me && me->controller_) me->controller_->refresh_chats();
      };
      feed->follow(node->client, std::move(actions));
    }
  });
}

void MessengerArea::apply_presence_update() {
  if (!client_ || !engine_) return;
  std::vector<std::uint32_t> called = context_.calls ? context_.calls->recent_peers() : std::vector<std::uint32_t>{};
  const std::uint8_t visibility = context_.settings->current().presence;
  // The lambda captures nothing and takes its data as parameters on purpose. A coroutine copies
  // its parameters into its frame, while captures would live in the lambda object, a temporary
  // that is gone after this statement although the task still runs.
  context_.tasks->spawn(context_.executor,
                        [](std::shared_ptr<net::NetClient> client, zavc::messenger::EnginePtr e,
                           std::filesystem::path dir, std::shared_ptr<model::AddressBook> book,
                           std::vector<std::uint32_t> called, std::uint8_t visibility) -> core::Task<void> {
                          auto job = [client, e, dir, book, called, visibility] {
                            const auto own = client->my_id();
                            PresenceLists lists = presence_lists(
                                book->items(), zavc::messenger::lists::load_recent(dir), engine::snapshot(*e).chats,
                                own ? std::optional(own->value()) : std::nullopt, visibility);
                            for (std::uint32_t id : called) {
                              // presence_lists leaves out the own ID, but the called peers come
                              // unfiltered: with own ID 5 and called peers 5 and 9, only 9 is
                              // added. While the own ID is unknown, both are.
                              if (!own || own->value() != id) lists.watch.push_back(id);
                            }
                            return lists;
                          };
                          PresenceLists lists = co_await core::spawn_blocking(job);
                          // Sends the visibility as presence_lists returned it, not the raw
                          // setting: a 7 there goes out as 0.
                          net::presence::spawn_sync(client, lists.visibility, std::move(lists.allowed));
                          net::presence::spawn_fetch(client, std::move(lists.watch));
                        }(client_, engine_, context_.data_dir, context_.book, std::move(called), visibility));
}

void MessengerArea::shutdown() {
  receiver_.reset();
  if (context_.presence) context_.presence->stop();
  if (engine_) {
    // A group of its own, so the wait covers just the stop and not what else runs in
    // context_.tasks, such as the periodic sync. After 3 seconds a warning is logged and the
    // teardown goes on.
    core::TaskGroup stopper;
    stopper.spawn(context_.executor, engine::stop(engine_));
    if (!stopper.wait_blocking(k_stop_wait)) ZLOG_WARN(k_area_log, "сообщения не остановились вовремя");
  }
  // The tools were attached to the controller, so they are released before it.
  tools_ = {};
  controller_.reset();
  engine_.reset();
}

}  // namespace zavc::ui::messenger_ui
