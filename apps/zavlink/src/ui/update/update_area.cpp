/*
 * Ties the update schedule to the window: timer ticks, button presses and updater answers change
 * checks_ and view_, and show() then copies view_ to the dialog. An accepted offer goes from
 * begin_download() through download, install and quit(), and an error on that path ends in
 * failed(). Slow work runs behind Updater, whose answers hold a weak pointer to alive_ and do
 * nothing once the binding is gone. UpdateArea builds the client, the updater, the trial of a
 * freshly installed version and the binding, and takes the binding down before it ends the trial.
 */
#include "ui/update/update_area.hpp"

#include <QCoreApplication>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <utility>

#include "area/services.hpp"
#include "host/session.hpp"
#include "model/settings_model.hpp"
#include "settings/settings.hpp"
#include "ui/update/site.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/update/download.hpp"
#include "zavc/update/install.hpp"

namespace zavc::ui::update_ui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

std::unique_ptr<UpdateBinding> UpdateBinding::attach(const std::shared_ptr<MainWindow>& window, UpdateDeps deps) {
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<UpdateBinding> b(new UpdateBinding(window, std::move(deps)));
  b->connect_actions();
  b->show();
  b->arm();
  b->clear_leftovers();
  return b;
}

void UpdateBinding::clear_leftovers() {
  // Lowered before the call, so that an updater answering from inside clear_leftovers() still
  // leaves the flag true.
  leftovers_cleared_ = false;
  deps_.updater->clear_leftovers([this, alive = std::weak_ptr(alive_)](std::optional<zavc::update::FailedUpdate> note) {
    // Testing expired() without holding a lock is enough only while the binding is destroyed on
    // the UI thread, where this answer runs.
    if (!alive.expired()) leftovers_cleared(note);
  });
}

void UpdateBinding::leftovers_cleared(const std::optional<zavc::update::FailedUpdate>& note) {
  leftovers_cleared_ = true;
  if (note) came_back(*note);
  // The exchange empties the slot before the download begins, so one accepted offer starts one
  // download.
  if (auto waiting = std::exchange(waiting_download_, std::nullopt)) download(std::move(*waiting));
}

void UpdateBinding::came_back(const zavc::update::FailedUpdate& note) {
  // The note is turned back into the error kind that failed() recognises, so a version that did
  // not run is worded by failure_text() here as well.
  const Error e(zavc::update::InstallFailure::NewVersionDoesNotRun, zavc::update::k_kept_previous, Error(note.reason));
  ZLOG_WARN(k_log, "обновление не установлено", log::kv("error", e.full()));
  // A note without a version leaves the schedule and the shown version as they were; the dialog
  // still opens with the reason.
  if (!note.version.empty()) {
    checks_.did_not_run(note.version);
    view_.version = shown_version(note.version);
  }
  view_.state = states::UpdateState::KeptPrevious;
  view_.text = zavc::update::failure_text(e);
  view_.dialog_visible = true;
  show();
}

UpdateBinding::UpdateBinding(const std::shared_ptr<MainWindow>& window, UpdateDeps deps)
    : window_(window), deps_(std::move(deps)), checks_(deps_.has_client, now(), deps_.automatic_checks) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { on_time(now()); });
}

// The schedule and arm() must share one clock: arm() subtracts this value from a deadline that
// checks_ derived from it.
core::SteadyTime UpdateBinding::now() const {
  return deps_.services ? deps_.services->clock().now() : core::system_clock().now();
}

void UpdateBinding::connect_actions() {
  auto window = window_.lock();
  if (!window) return;
  window->settings()->set_update_check_enabled(deps_.has_client);
  window->settings()->set_app_version(q(zavc::update::display_version(zavc::update::own_version())));
  UpdateDialogFacade* dialog = window->update_dialog();
  // Passing `this` as the context object makes Qt drop the connection when the binding is
  // destroyed, although the window may live on.
  QObject::connect(window->settings(), &SettingsPageFacade::check_updates, this, [this] { on_check_requested(); });
  QObject::connect(dialog, &UpdateDialogFacade::postpone_update, this, [this] { on_postpone(); });
  QObject::connect(dialog, &UpdateDialogFacade::start_update, this, [this] { on_start(); });
}

void UpdateBinding::on_time(core::SteadyTime now) {
  // The timer is single-shot, so arm() below runs whether or not a check started; otherwise the
  // schedule would stop at the first tick that starts none.
  if (checks_.on_time(now, view_)) start_fetch(true);
  show();
  arm();
}

void UpdateBinding::arm() {
  const auto next = checks_.next_deadline();
  // max() stands for "no automatic check", so it must not be turned into a wait; a timer armed
  // earlier is stopped as well.
  if (next == core::SteadyTime::max()) {
    timer_.stop();
    return;
  }
  // With 15 s left this gives 15000 ms on a coarse timer, with 2 s left 2000 ms on a precise one.
  // A deadline already past gives 0 ms, which fires at the next turn of the event loop.
  const TimerWait wait = timer_wait(next - now());
  timer_.setTimerType(wait.coarse ? Qt::VeryCoarseTimer : Qt::PreciseTimer);
  timer_.start(wait.ms);
}

void UpdateBinding::on_check_requested() {
  // A refused check can still write its reason into view_, for instance that checking is
  // unavailable, so show() runs in both cases.
  if (checks_.begin_check(false, view_)) start_fetch(false);
  show();
}

void UpdateBinding::start_fetch(bool quiet) {
  // `quiet` travels with the request so that finish_check() treats the answer the way the check
  // was begun: a quiet failure shows no text, a failure the user asked for does.
  deps_.updater->fetch([this, quiet, alive = std::weak_ptr(alive_)](CheckOutcome outcome) {
    if (alive.expired()) return;
    on_outcome(outcome, quiet);
  });
}

void UpdateBinding::on_outcome(const CheckOutcome& outcome, bool quiet) {
  auto window = window_.lock();
  if (!window) return;
  // The context is read when the answer arrives, not when the check began, so a window hidden or a
  // session opened in between counts.
  OutcomeContext ctx;
  ctx.skipped = deps_.settings->current().update_skip;
  ctx.window_shown = window->has_window() && window->window().isVisible();
  const auto sessions = deps_.sessions.lock();
  ctx.sessions_busy = sessions && sessions->size() > 0;
  // finish_check() may move the deadline, so arm() has to follow it. A first check failing at 15 s
  // sets the retry for 135 s, and the timer must then wait about 120 s instead of hours.
  auto note = checks_.finish_check(outcome, quiet, ctx, now(), view_);
  show();
  arm();
  if (note && deps_.services) deps_.services->notify(note->title, note->text);
}

void UpdateBinding::on_postpone() {
  auto version = checks_.skip(view_);
  show();
  if (!version) return;
  // on_outcome() reads this value back as ctx.skipped. After 0.31 is skipped, a quiet check
  // finding 0.31 opens no dialog, while 0.31.1 does.
  deps_.settings->change([version = *version](zavc::settings::Settings& s) { s.update_skip = version; });
}

void UpdateBinding::on_start() {
  // After a version that did not start there is nothing to retry: the
  // dialog's one button closes it, and the settings' check looks further.
  if (view_.state == states::UpdateState::KeptPrevious) {
    ZLOG_INFO(k_log, "окно обновления закрыто: работает прежняя версия");
    view_.dialog_visible = false;
    show();
    return;
  }
  // Yields nothing while a download is already under way, so a second press does not start
  // another.
  auto manifest = checks_.begin_download();
  if (!manifest) return;
  view_.state = states::UpdateState::Downloading;
  view_.progress = 0;
  view_.text = "Скачиваю обновление…";
  show();
  // The clean-up works off the UI thread on the same paths and could delete a fresh archive.
  // leftovers_cleared() takes up the parked manifest.
  if (!leftovers_cleared_) {
    waiting_download_ = std::move(*manifest);
    return;
  }
  download(std::move(*manifest));
}

void UpdateBinding::download(zavc::update::Manifest manifest) {
  ZLOG_INFO(k_log, "скачиваю обновление",
            log::kv("url", manifest.linux_bundle ? manifest.linux_bundle->url : std::string()));
  // Copied before the manifest is moved away; on_downloaded() receives only a path and needs the
  // version for install().
  installing_version_ = manifest.version;
  auto alive = std::weak_ptr(alive_);
  deps_.updater->download(
      std::move(manifest),
      [this, alive](int percent) {
        // A late percentage must not overwrite the text of a state that came after Downloading.
        if (alive.expired() || view_.state != states::UpdateState::Downloading) return;
        // The divisor is a double: 42 becomes 0.42, where integer division would give 0 up to 99.
        view_.progress = percent / 100.0;
        view_.text = zavc::update::progress_text(percent);
        show();
      },
      [this, alive](Result<std::filesystem::path> archive) {
        if (!alive.expired()) on_downloaded(std::move(archive));
      });
}

void UpdateBinding::on_downloaded(Result<std::filesystem::path> archive) {
  if (!archive) return failed(archive.error());
  view_.state = states::UpdateState::Installing;
  view_.progress = 1;
  view_.text = "Устанавливаю — программа перезапустится";
  show();
  deps_.updater->install(*archive, installing_version_, [this, alive = std::weak_ptr(alive_)](Result<void> installed) {
    if (!alive.expired()) on_installed(std::move(installed));
  });
}

void UpdateBinding::on_installed(Result<void> installed) {
  if (!installed) return failed(installed.error());
  ZLOG_INFO(k_log, "обновление установлено: перезапускаюсь");
  // Reached only after a successful install. The download is not ended in checks_, so new checks
  // stay refused until the program exits.
  deps_.updater->quit();
}

void UpdateBinding::failed(const Error& e) {
  ZLOG_WARN(k_log, "обновление не установлено", log::kv("error", e.full()));
  const bool kept = e.is(zavc::update::InstallFailure::NewVersionDoesNotRun);
  // checks_ refuses new checks while a download is open, so a failure has to close it. `kept`
  // tells it that the version was tried and did not run.
  checks_.download_failed(kept);
  view_.state = kept ? states::UpdateState::KeptPrevious : states::UpdateState::Failed;
  view_.text = zavc::update::failure_text(e);
  show();
}

// Copies the whole of view_ each time, so a handler only changes view_ and calls this, without
// tracking which fields differ. Does nothing once the window is gone.
void UpdateBinding::show() {
  auto window = window_.lock();
  if (!window) return;
  UpdateDialogFacade& d = *window->update_dialog();
  d.set_update_state(view_.state);
  d.set_update_status_text(q(view_.text));
  d.set_update_version(q(view_.version));
  d.set_update_notes(q(view_.notes));
  d.set_update_progress(view_.progress);
  d.set_update_session_active(view_.sessions_busy);
  // Comes last, so the dialog opens with its new contents already set.
  window->set_update_dialog_open(view_.dialog_visible);
}

namespace {

// The site as the update client reaches it, the installer on the pool, the
// event loop's end.
class SiteUpdater final : public Updater {
 public:
  SiteUpdater(std::shared_ptr<core::TaskGroup> tasks, core::Executor ex,
              std::shared_ptr<const zavc::update::UpdateClient> client, std::optional<std::filesystem::path> bundle)
      : tasks_(std::move(tasks)), ex_(std::move(ex)), client_(std::move(client)), bundle_(std::move(bundle)) {}
  void fetch(std::function<void(CheckOutcome)> done) override { spawn_check(*tasks_, ex_, client_, std::move(done)); }
  void download(zavc::update::Manifest m, std::function<void(int)> progress,
                std::function<void(Result<std::filesystem::path>)> done) override {
    spawn_download(*tasks_, ex_, client_, std::move(m), std::move(progress), std::move(done));
  }
  void install(std::filesystem::path archive, std::string version, std::function<void(Result<void>)> done) override {
    // Installing blocks, so it runs on the pool, and ui::post carries the result back to the UI
    // thread, as Updater promises.
    core::blocking_pool_of(ex_).submit(
        [archive = std::move(archive), version = std::move(version), done = std::move(done)]() mutable {
          // One installer for the run: after a swap it refuses a second one.
          static zavc::update::Installer installer;
          auto r = installer.install(archive, version);
          ui::post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
        });
  }
  void quit() override { QCoreApplication::quit(); }
  void clear_leftovers(std::function<void(std::optional<zavc::update::FailedUpdate>)> done) override {
    // Captures copies instead of `this`, so the job does not need the updater to outlive it.
    auto job = [bundle = bundle_, done]() mutable {
      auto note = remove_leftovers(bundle);
      ui::post([done = std::move(done), note = std::move(note)]() mutable { done(std::move(note)); });
    };
    // The pool has stopped: the run is ending, and nothing downloads now.
    if (!core::blocking_pool_of(ex_).submit(std::move(job))) ZLOG_WARN(k_log, "остатки обновления не убраны");
  }

 private:
  std::shared_ptr<core::TaskGroup> tasks_;
  core::Executor ex_;
  std::shared_ptr<const zavc::update::UpdateClient> client_;
  // Where the failed note of the kept version's run lies.
  std::optional<std::filesystem::path> bundle_;
};

}  // namespace

struct TrialRun::State {
  std::shared_ptr<area::Services> services;
  std::optional<std::filesystem::path> bundle;
  bool by_update = false;
  // True from the first event loop turn, if there is a bundle, until end() runs. A run that ends
  // before that turn therefore leaves the kept version in place.
  bool pending = false;

  // Both the period timer and run_ended() may call this; clearing `pending` first makes the second
  // call do nothing. `pending` is set only after `bundle` was found to hold a value, so
  // dereferencing it below is valid.
  void end() {
    if (!pending) return;
    pending = false;
    services->background([bundle = *bundle, own = by_update] {
      if (own) {
        zavc::update::end_own_trial(bundle);
      } else {
        zavc::update::end_trial(bundle);
      }
    });
  }
};

TrialRun::TrialRun(std::shared_ptr<area::Services> services, std::optional<int> started_fd,
                   std::optional<std::filesystem::path> bundle, core::Duration period)
    : state_(std::make_shared<State>()) {
  state_->services = std::move(services);
  state_->bundle = std::move(bundle);
  state_->by_update = started_fd.has_value();
  // Rounded up, since after() takes whole milliseconds: 250 µs becomes 1 ms, where truncation
  // would leave no wait.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(period);
  // Weak: the timers end with the area, and hold nothing of it.
  state_->services->after(std::chrono::milliseconds(0), [weak = std::weak_ptr(state_), started_fd, wait] {
    auto state = weak.lock();
    if (!state) return;
    // Comes before the bundle test, so the watcher gets its answer even when no bundle path is
    // known.
    if (started_fd) zavc::update::report_up(*started_fd);
    if (!state->bundle) return;
    state->pending = true;
    if (!started_fd) return state->end();
    state->services->after(wait, [weak] {
      if (auto s = weak.lock()) s->end();
    });
  });
}

void TrialRun::run_ended() { state_->end(); }

Result<void> UpdateArea::start(const area::Context& context, area::NetworkHooks&) {
  if (!context.main_window) return fail(Error("главного окна нет"));
  auto client = make_update_client();
  // A missing client is only logged, unlike a missing window: the area still starts, and a check
  // the user asks for is answered with a text.
  if (!client) ZLOG_WARN(k_log, "обновления недоступны", log::kv("error", client.error().full()));
  std::shared_ptr<const zavc::update::UpdateClient> c = client ? *client : nullptr;
  auto tasks = context.tasks ? context.tasks : std::make_shared<core::TaskGroup>();
  const auto bundle = macos::app_bundle_path();
  if (context.services) {
    trial_ =
        std::make_unique<TrialRun>(context.services, context.options.started_fd, bundle, zavc::update::trial_period());
  }

  UpdateDeps deps;
  deps.settings = context.settings;
  deps.has_client = c != nullptr;
  deps.automatic_checks = !context.options.hooks.no_update;
  deps.services = context.services;
  deps.sessions = context.sessions;
  deps.updater = std::make_shared<SiteUpdater>(tasks, context.executor, c, bundle);
  binding_ = UpdateBinding::attach(context.main_window, std::move(deps));
  return {};
}

void UpdateArea::shutdown() {
  // Goes first, so that answers still on their way find alive_ expired.
  binding_.reset();
  // Must precede the reset: destroying the state does not end the trial, and the timers, holding
  // it weakly, would then find nothing to end.
  if (trial_) trial_->run_ended();
  trial_.reset();
}

core::SteadyTime UpdateArea::next_automatic_check() const {
  return binding_ ? binding_->next_deadline() : core::SteadyTime::max();
}

}  // namespace zavc::ui::update_ui
