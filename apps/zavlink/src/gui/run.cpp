#include "gui/run.hpp"

#include <QApplication>
#include <QEvent>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "area/services.hpp"
#include "gui/network.hpp"
#include "gui/scene_graph.hpp"
#include "gui/window_actions.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/session_calls/session_call.hpp"
#include "host/call_port.hpp"
#include "host/host_state.hpp"
#include "host/item_receiver.hpp"
#include "host/operations.hpp"
#include "host/session.hpp"
#include "host/workers.hpp"
#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "model/data_folder.hpp"
#include "model/host_windows.hpp"
#include "model/presence_feed.hpp"
#include "model/session_history.hpp"
#include "model/session_registry.hpp"
#include "model/settings_model.hpp"
#include "model/trusted_devices.hpp"
#include "settings/settings.hpp"
#include "zavc/account/admin.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/platform/qt_dialogs.hpp"
#include "zavc/platform/tray.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/standin_logger.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::gui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";
constexpr int k_workers = 4;
constexpr auto k_tasks_wait = std::chrono::seconds(2);

std::string options_text(const main::LaunchOptions& o) {
  return fmt::format("ip={} lan={} mode={} tray={}", o.ip, o.lan, static_cast<int>(o.mode), o.tray);
}

// SIGTERM and SIGINT end the run as "Выйти" does: the handler only writes
// to a pipe that the event loop watches, so sessions end in order.
int g_signal_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

void quit_on_stop_signals(QObject* owner) {
  if (g_signal_pipe[0] < 0 && ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    ZLOG_WARN(k_log, "сигналы завершения не перехвачены", log::kv("error", std::strerror(errno)));
    return;
  }
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
    char buf[16];
    while (::read(g_signal_pipe[0], buf, sizeof buf) > 0) {
    }
    ZLOG_INFO(k_log, "сигнал завершения: выхожу");
    quit_event_loop();
  });
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

bool tray_available() { return mac_tray::callbacks_set() && QSystemTrayIcon::isSystemTrayAvailable(); }

// The main window's close request, answered by the run: the window may stay.
class MainWindowClose final : public QObject {
 public:
  explicit MainWindowClose(std::function<bool()> keep) : keep_(std::move(keep)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close || !keep_()) return false;
    event->ignore();
    return true;
  }

 private:
  std::function<bool()> keep_;
};

}  // namespace

CloseAnswer close_answer(bool tray_available, bool hide_on_close, bool in_call, bool& background_noticed) {
  if (in_call && !tray_available) {
    return {.quit = false,
            .minimize = true,
            .notice_title = "Звонок продолжается",
            .notice_text =
                "Вернуться к звонку — щёлкните по окошку звонка поверх других окон или по Zavlink на панели "
                "задач. Выйти из Zavlink — завершите звонок и закройте окно."};
  }
  if (!tray_available) return {.quit = true};
  if (in_call) {
    return {.quit = false,
            .notice_title = "Звонок продолжается",
            .notice_text = "Вернуться к звонку — значок у часов. Выйти из Zavlink — в меню значка (правая кнопка)."};
  }
  if (!hide_on_close) return {.quit = true};
  if (std::exchange(background_noticed, true)) return {};
  return {.quit = false,
          .notice_title = "Zavlink работает в фоне",
          .notice_text = "К этому компьютеру можно подключиться по ID. Выйти — в меню значка у часов."};
}

namespace {

// Qt keeps pointers to these for the application's lifetime.
int g_argc = 1;
char g_arg0[] = "zavlink";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

Result<std::unique_ptr<GuiApp>> GuiApp::start(const main::LaunchOptions& given, area::Controllers areas) {
  std::unique_ptr<GuiApp> app(new GuiApp());
  app->areas_ = std::move(areas);
  app->runtime_ = std::make_unique<core::Runtime>(k_workers);
  core::Runtime& runtime = *app->runtime_;
  const std::filesystem::path data_dir = macos::data_dir();
  // settings.txt is read here and followed on disk; the command line lies
  // over this run's copy.
  // While a store cannot write, a probe on the pool finds when it can again.
  auto data_folder = std::make_shared<model::DataFolder>(
      data_dir, model::FolderProbe{[ex = runtime.executor()](std::function<void()> job) {
        return core::blocking_pool_of(ex).submit(std::move(job));
      }});
  auto stored = model::SettingsModel::open(data_dir, runtime.executor(), data_folder);
  const main::LaunchOptions options = settings::with_saved_defaults(given, stored->current());
  ZLOG_INFO(k_log, "запуск окна", log::kv("opts", options_text(options)));

  ZAVC_ASSIGN_OR_RETURN(app->window_, ui::MainWindow::create());
  auto updates = area::HostUpdates::create(ui::post);
  host::HostEnv env;
  env.downloads_dir = [] { return macos::downloads_dir(); };
  env.data_dir = [] { return macos::data_dir(); };
  env.audit = account::admin::audit_hook(env.data_dir);
  const host::HostState& desk = host::process_state();
  env.workers = host::desktop_workers(desk, host::item_receiver(macos::downloads_dir()), !options.hooks.no_pacing);
  env.hooks = options.hooks;
  // The run's sound (the devices, or the test tones); the host's calls join
  // the run's host hub on it, as the call view's do.
  auto sound = calls::AudioProvider::for_run(options.hooks);
  const session_calls::CallHubs hubs = session_calls::make_call_hubs(*sound);
  host::use_call_hub(env, hubs.host, sound);
  app->context_ = area::Context{runtime.executor(),
                                data_dir,
                                options,
                                host::HostSessions::create(std::move(env)),
                                std::make_shared<area::NodeSlot>(),
                                app->window_,
                                updates};
  app->context_.services = area::desktop_services(runtime.executor());
  app->context_.host_hub = hubs.host;
  app->context_.viewer_hub = hubs.viewer;
  app->context_.sound = sound;
  app->context_.settings = std::move(stored);
  app->context_.data_folder = data_folder;
  app->context_.book = model::AddressBook::on_pool(data_dir, runtime.executor(), data_folder);
  app->context_.presence = std::make_shared<model::PresenceFeed>();
  app->context_.trusted = std::make_shared<model::TrustedDevices>();
  app->context_.history = model::SessionHistory::on_pool(data_dir, runtime.executor());
  app->context_.calls = std::make_shared<model::CallRegistry>();
  app->context_.session_list = std::make_shared<model::SessionRegistry>();
  app->context_.host_windows = std::make_shared<model::HostWindows>();
  app->context_.owner_activity = desk.activity;
  app->context_.prompt_windows = desk.prompts;
  updates->install(*app->context_.sessions);
  for (auto& a : app->areas_) a->offer(app->context_.requests);
  const area::Context& context = app->context_;

  // A first start makes the device key; made on the pool, the areas that
  // read it at start (the request windows) find it there.
  (void)core::block_on(runtime.executor(), [](std::filesystem::path path) -> core::Task<bool> {
    auto job = [path] { return net::identity::load_or_create(path).has_value(); };
    co_return co_await core::spawn_blocking(job);
  }(data_dir / "device.key"));

  area::NetworkHooks hooks;
  app->area_contexts_.reserve(app->areas_.size());
  for (auto& a : app->areas_) {
    area::Context& own = app->area_contexts_.emplace_back(context);
    own.tasks = std::make_shared<core::TaskGroup>();
    ZAVC_TRY(a->start(own, hooks));
    ++app->started_;
  }
  // The tray area has set the tray's callbacks by now.
  ZLOG_INFO(k_log, "значок в трее", log::kv("tray", tray_available()));

  NetworkInputs net_in;
  net_in.data_dir = data_dir;
  net_in.lan = options.lan;
  net_in.ip = options.ip;
  net_in.hooks = options.hooks;
  net_in.sessions = context.sessions;
  net_in.node_slot = context.node;
  net_in.requests = hooks.requests ? hooks.requests : std::make_shared<RefuseAll>();
  // The sessions' labels say "доверенное" while the trusted list does, and
  // are drawn again when it changes.
  if (hooks.trusted_viewer) context.sessions->set_trust_check(hooks.trusted_viewer);
  if (context.trusted) {
    app->trust_watch_ = std::make_unique<QObject>();
    QObject::connect(context.trusted.get(), &model::TrustedDevices::changed, app->trust_watch_.get(),
                     [sessions = std::weak_ptr(context.sessions)] {
                       if (auto s = sessions.lock()) host::notify_changed(*s);
                     });
  }
  net_in.trusted_viewer = std::move(hooks.trusted_viewer);
  net_in.node_started = std::move(hooks.node_started);
  net_in.hubs = hubs.both();
  net_in.run_ending = app->ending_;
  app->tasks_.spawn(runtime.executor(), start_network(std::move(net_in), std::move(hooks.sink)));

  // What no controller handles yet says so in the log.
  ui::log_unconnected_actions(*app->window_);
  ui::log_unconnected_actions(app->window_->ui_state());
  // Only the user's close decides: a window hidden for another reason
  // (the tray's own hide, a call's full screen) never ends the program.
  app->close_watch_ = std::make_unique<MainWindowClose>([raw = app.get()] { return raw->main_window_closed(); });
  app->window_->window().installEventFilter(app->close_watch_.get());
  return app;
}

GuiApp::~GuiApp() { shutdown(); }

bool GuiApp::main_window_closed() {
  ui::MainWindow& window = *window_;
  const auto calls = context().calls;
  // Closing the window quits only when that ends no call: a session
  // window's call counts as much as the main window's.
  const bool in_call = calls && model::in_any_call(calls->states());
  const CloseAnswer answer =
      close_answer(tray_available(), window.settings()->hide_on_close(), in_call, background_noticed_);
  if (!answer.notice_title.empty()) macos::notify(answer.notice_title, answer.notice_text);
  if (answer.minimize) {
    ZLOG_INFO(k_log, "окно свёрнуто, звонок продолжается");
    window.window().showMinimized();
    return true;
  }
  if (answer.quit) {
    ZLOG_INFO(k_log, "окно закрыто: выхожу");
    quit_event_loop();
  } else {
    ZLOG_INFO(k_log, "окно скрыто, программа осталась в трее");
  }
  return false;
}

// Each wait of the shutdown runs what the sessions, calls and tasks it ends
// post to the windows on their way out (ui::wait_draining), and each step
// runs what it posted itself (ui::drain), while the run still takes posts:
// an ordered end drops nothing.
void GuiApp::shutdown() {
  if (down_) return;
  down_ = true;
  // Windows closed by the shutdown are no user's close.
  if (close_watch_ && window_) window_->window().removeEventFilter(close_watch_.get());
  trust_watch_.reset();
  ending_->store(true);
  // A start that failed never ran the loop: what its tasks posted goes now,
  // while what the closures hold can still be torn down.
  ui::close_posts();
  for (std::size_t i = started_; i-- > 0;) {
    if (auto& tasks = area_contexts_[i].tasks) {
      tasks->cancel();
      if (!ui::wait_draining([&tasks] { return tasks->wait_blocking(k_tasks_wait); }))
        ZLOG_WARN(k_log, "задачи окна не закончились");
    }
    areas_[i]->shutdown();
    ui::drain();
  }
  // The last choices reach settings.txt and the book before the program ends.
  // The unsaved changes are handed over here: the drain runs the writer's
  // answers on this thread meanwhile.
  if (context_.settings) context_.settings->retry_unsaved();
  if (context_.settings && !ui::wait_draining([this] { return context_.settings->wait_written(); }))
    ZLOG_WARN(k_log, "настройки не дописаны");
  if (context_.book && !ui::wait_draining([this] { return context_.book->flush(); }))
    ZLOG_WARN(k_log, "адресная книга не дописана");
  if (context_.sessions) host::close_all_sessions(*context_.sessions);
  if (runtime_ && context_.node) {
    ui::wait_draining([this] {
      shutdown_network(*runtime_, context_.node->get());
      return true;
    });
  }
  tasks_.cancel();
  if (runtime_ && !ui::wait_draining([this] { return tasks_.wait_blocking(k_tasks_wait); }))
    ZLOG_WARN(k_log, "задачи программы не закончились");
  // Everything the tasks may share goes before the runtime, as in the console.
  areas_.clear();
  area_contexts_.clear();
  context_ = area::Context{};
  window_.reset();
  ui::drain();
  // Windows closed while posts were taken were only marked for deletion:
  // they go now, before the runtime.
  if (ui::is_ui_thread()) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The pool's last jobs (a history line written) still report back.
  if (runtime_) {
    ui::wait_draining([this] {
      runtime_->shutdown();
      return true;
    });
  }
  runtime_.reset();
  ui::drain();
}

Result<void> run(const main::LaunchOptions& options, area::Controllers areas) {
  // Widgets' application: the file dialogs and the tray icon need it.
  QApplication qt(g_argc, g_argv);
  QApplication::setApplicationName(QStringLiteral("Zavlink"));
  macos::install_qt_dialogs();
  // The event loop ends by an explicit quit: "Выйти", a stop signal, or
  // closing the main window while the program does not stay in the tray.
  QApplication::setQuitOnLastWindowClosed(false);
  quit_on_stop_signals(&qt);
  choose_scene_graph();

  // What the start-up's tasks post before the loop runs waits for it.
  ui::EarlyPosts early_posts;
  ZAVC_ASSIGN_OR_RETURN(auto app, GuiApp::start(options, std::move(areas)));
  const main::LaunchOptions& run_options = app->context().options;
  ui::MainWindow& window = app->window();
  // Started at login: straight into the tray, when there is one.
  if (!(run_options.tray && tray_available())) {
    show_main_window(ui::UiWindow::as_weak(window));
  }

  // Posts are taken through the loop and the ordered end after it, so that
  // what the end sets off still reaches the windows.
  ui::LoopScope loop;
  const int code = QApplication::exec();
  ZLOG_INFO(k_log, "выход", log::kv("code", code));
  app->shutdown();
  return {};
}

}  // namespace zavc::gui
