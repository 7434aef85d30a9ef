#include "gui/run.hpp"

#include <QApplication>
#include <QQuickWindow>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>

#include "gui/network.hpp"
#include "gui/window_actions.hpp"
#include "host/item_receiver.hpp"
#include "host/operations.hpp"
#include "host/session.hpp"
#include "host/workers.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/platform/qt_dialogs.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/standin_logger.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::gui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";
constexpr int k_workers = 4;
constexpr auto k_tasks_wait = std::chrono::seconds(2);

std::string options_text(const main::LaunchOptions& o) {
  return fmt::format("ip={} lan={} mode={} tray={}", o.ip, o.lan, static_cast<int>(o.mode), o.tray);
}

// What an earlier self-update left behind; every error is ignored.
void remove_update_leftovers() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::filesystem::remove(exe.parent_path() / (exe.stem().string() + ".old.exe"), ec);
    // …/Zavlink.app/Contents/MacOS/zavlink: the bundle's folder holds the old copy.
    const auto bundle = exe.parent_path().parent_path().parent_path();
    if (bundle.extension() == ".app") std::filesystem::remove_all(bundle.parent_path() / "Zavlink.old.app", ec);
  }
  std::filesystem::remove_all(update_leftover_dir(), ec);
}

// Qt keeps pointers to these for the application's lifetime.
int g_argc = 1;
char g_arg0[] = "zavlink";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

std::filesystem::path update_leftover_dir() {
  // A fixed name in the shared temporary folder could be another user's;
  // each user's updater works in a folder carrying the user's number.
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / fmt::format("Zavlink update-{}", ::getuid());
}

Result<std::unique_ptr<GuiApp>> GuiApp::start(const main::LaunchOptions& options, area::Controllers areas) {
  std::unique_ptr<GuiApp> app(new GuiApp());
  app->areas_ = std::move(areas);
  app->runtime_ = std::make_unique<core::Runtime>(k_workers);
  core::Runtime& runtime = *app->runtime_;
  const std::filesystem::path data_dir = macos::data_dir();
  ZLOG_INFO(k_log, "запуск окна", log::kv("opts", options_text(options)));

  ZAVC_ASSIGN_OR_RETURN(app->window_, ui::MainWindow::create());
  auto updates = area::HostUpdates::create(ui::post);
  host::HostEnv env;
  env.downloads_dir = [] { return macos::downloads_dir(); };
  env.data_dir = [] { return macos::data_dir(); };
  env.workers = host::desktop_workers(host::item_receiver(macos::downloads_dir(), updates->file_sink()),
                                      !options.hooks.no_pacing);
  env.hooks = options.hooks;
  app->context_ = area::Context{runtime.executor(),
                                data_dir,
                                options,
                                host::HostSessions::create(std::move(env)),
                                std::make_shared<area::NodeSlot>(),
                                app->window_,
                                updates};
  updates->install(*app->context_.sessions);
  const area::Context& context = app->context_;

  area::NetworkHooks hooks;
  for (auto& a : app->areas_) {
    ZAVC_TRY(a->start(context, hooks));
    ++app->started_;
  }

  remove_update_leftovers();

  NetworkInputs net_in;
  net_in.data_dir = data_dir;
  net_in.lan = options.lan;
  net_in.ip = options.ip;
  net_in.no_relay = options.hooks.no_relay;
  net_in.sessions = context.sessions;
  net_in.node_slot = context.node;
  net_in.requests = hooks.requests ? hooks.requests : std::make_shared<RefuseAll>();
  net_in.trusted_viewer = std::move(hooks.trusted_viewer);
  app->tasks_.spawn(runtime.executor(), start_network(std::move(net_in), std::move(hooks.sink)));

  // What no controller handles yet says so in the log.
  ui::log_unconnected_actions(*app->window_);
  ui::log_unconnected_actions(app->window_->ui_state());
  return app;
}

GuiApp::~GuiApp() { shutdown(); }

void GuiApp::shutdown() {
  if (down_) return;
  down_ = true;
  for (std::size_t i = started_; i-- > 0;) areas_[i]->shutdown();
  if (context_.sessions) host::close_all_sessions(*context_.sessions);
  if (runtime_ && context_.node) shutdown_network(*runtime_, context_.node->get());
  tasks_.cancel();
  if (runtime_ && !tasks_.wait_blocking(k_tasks_wait)) ZLOG_WARN(k_log, "задачи программы не закончились");
  // Everything the tasks may share goes before the runtime, as in the console.
  areas_.clear();
  context_ = area::Context{};
  window_.reset();
  if (runtime_) runtime_->shutdown();
  runtime_.reset();
}

Result<void> run(const main::LaunchOptions& options, area::Controllers areas) {
  // Widgets' application: the file dialogs and the tray icon need it.
  QApplication qt(g_argc, g_argv);
  QApplication::setApplicationName(QStringLiteral("Zavlink"));
  macos::install_qt_dialogs();
  // The event loop ends by an explicit quit: closing the main window, for
  // now (there is no tray icon to stay in).
  QApplication::setQuitOnLastWindowClosed(false);

  ZAVC_ASSIGN_OR_RETURN(auto app, GuiApp::start(options, std::move(areas)));
  QQuickWindow& qw = app->window().window();
  QObject::connect(&qw, &QQuickWindow::visibleChanged, &qt, [](bool visible) {
    if (!visible) QCoreApplication::quit();
  });
  show_main_window(ui::UiWindow::as_weak(app->window()));

  const int code = ui::exec();
  ZLOG_INFO(k_log, "выход", log::kv("code", code));
  app->shutdown();
  return {};
}

}  // namespace zavc::gui
