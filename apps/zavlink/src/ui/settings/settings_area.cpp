#include "ui/settings/settings_area.hpp"

#include "model/address_book.hpp"
#include "model/settings_model.hpp"

#include <QPointer>
#include <QTimer>

#include "area/flash.hpp"
#include "area/services.hpp"
#include "ui/settings/logic.hpp"
#include "zavc/core/log.hpp"
#include "zavc/net/client.hpp"
#include "zavc/net/presence.hpp"
#include "zavc/platform/displays.hpp"
#include "zavc/platform/process.hpp"
#include "zavc/platform/tray.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"

namespace zavc::ui::settings_ui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

std::string text_of(const QString& s) { return s.toStdString(); }

// The program as the next login finds it: a run whose file an update
// replaced reads its own path with " (deleted)" added.
Result<std::filesystem::path> running_program() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(Error("путь программы не узнать", Error(ec.message())));
  return platform::login_item_program(exe);
}

// An entry an earlier run wrote while its file was being replaced starts
// nothing: it names this program again.
void mend_login_item() {
  auto program = running_program();
  if (!program) return;
  auto mended = platform::mend_login_item(*program);
  if (!mended) {
    ZLOG_WARN(k_log, "автозапуск не исправлен", log::kv("error", mended.error().full()));
  } else if (*mended) {
    ZLOG_INFO(k_log, "автозапуск снова запускает эту программу", log::kv("program", program->string()));
  }
}

Result<void> set_login_item(LoginItem item) {
  switch (item) {
    case LoginItem::Off:
      return platform::remove_login_item();
    case LoginItem::On:
      break;
    case LoginItem::Mend:
      mend_login_item();
      return {};
  }
  ZAVC_ASSIGN_OR_RETURN(const auto program, running_program());
  return platform::write_login_item(program);
}

}  // namespace

std::unique_ptr<SettingsBinding> SettingsBinding::attach(const std::shared_ptr<MainWindow>& window, SettingsDeps deps) {
  std::unique_ptr<SettingsBinding> b(new SettingsBinding(window, std::move(deps)));
  b->fill();
  b->connect_actions();
  if (b->deps_.settings)
    connect(b->deps_.settings.get(), &model::SettingsModel::changed, b.get(), &SettingsBinding::follow_settings);
  b->mend_login_item();
  return b;
}

// Queued as the switch's own writes are, so a flip made meanwhile follows it.
void SettingsBinding::mend_login_item() {
  if (!deps_.login_item_on || !deps_.set_login_item || !deps_.background) return;
  login_item_busy_ = true;
  auto job = [set = deps_.set_login_item, self = QPointer<SettingsBinding>(this)] {
    (void)set(LoginItem::Mend);
    ui::post([self] {
      if (self) self->login_item_written(true, {});
    });
  };
  if (!deps_.background(job)) login_item_busy_ = false;
}

SettingsBinding::SettingsBinding(const std::shared_ptr<MainWindow>& window, SettingsDeps deps)
    : window_(window), deps_(std::move(deps)) {}

void SettingsBinding::fill() {
  auto window = window_.lock();
  if (!window) return;
  SettingsPageFacade& page = *window->settings();
  const zavc::settings::Settings& stored = deps_.settings->current();
  const auto& s = deps_.at_start;
  page.set_lan_discovery_enabled(s.lan);
  page.set_ip_access_enabled(s.ip);
  page.set_network_restart_needed(false);
  page.set_presence_visibility(static_cast<PresenceVisibility>(stored.presence));
  page.set_app_sections_visible(deps_.tray_shown && deps_.tray_shown());
  page.set_launch_at_login(deps_.login_item_on);
  page.set_hide_on_close(stored.tray);
  page.set_call_overlay_enabled(stored.overlay);
  page.set_overlay_always(stored.overlay_always);
  page.set_overlay_corner(stored.overlay_corner);
  page.set_overlay_monitor(stored.overlay_monitor);
  page.set_overlay_x_text(QString::number(stored.overlay_x));
  page.set_overlay_y_text(QString::number(stored.overlay_y));
  window->ui_state().set_call_button_labels(stored.call_labels);
  file_network_ = {stored.lan, stored.ip};
  shown_ = Shown{s.lan,
                 s.ip,
                 stored.tray,
                 stored.overlay,
                 static_cast<int>(page.presence_visibility()),
                 stored.call_labels,
                 {stored.overlay_always, stored.overlay_corner, stored.overlay_monitor,
                  std::to_string(stored.overlay_x), std::to_string(stored.overlay_y)}};
}

void SettingsBinding::tray_changed() {
  if (auto window = window_.lock())
    window->settings()->set_app_sections_visible(deps_.tray_shown && deps_.tray_shown());
}

void SettingsBinding::connect_actions() {
  auto window = window_.lock();
  if (!window) return;
  SettingsPageFacade* page = window->settings();
  connect(page, &SettingsPageFacade::network_setting_toggled, this, &SettingsBinding::on_network);
  connect(page, &SettingsPageFacade::app_setting_toggled, this, &SettingsBinding::on_app);
  connect(page, &SettingsPageFacade::overlay_setting_changed, this, &SettingsBinding::on_overlay);
  connect(page, &SettingsPageFacade::presence_visibility_changed, this, &SettingsBinding::on_presence);
  connect(page, &SettingsPageFacade::call_labels_toggled, this, &SettingsBinding::on_call_labels);
  connect(page, &SettingsPageFacade::monitor_list_requested, this, &SettingsBinding::on_monitors);
  // The overlay itself shows the preview; here the placement as shown is
  // stored first and the displays are read again.
  connect(page, &SettingsPageFacade::show_overlay_preview, this, &SettingsBinding::on_monitors);
}

void SettingsBinding::write(std::function<void(zavc::settings::Settings&)> change) {
  // Not saved yet: the switch stays (this run goes on with it) and the
  // settings save it once the folder takes writes; the page says so.
  auto say = [self = QPointer<SettingsBinding>(this)](const Result<void>& saved) {
    auto window = self && !saved ? self->window_.lock() : nullptr;
    if (!window) return;
    area::flash_status(window.get(), "flash_text", QString::fromStdString(model::not_saved_text(saved.error())));
  };
  deps_.settings->change(std::move(change), zavc::settings::SettingsWriter::k_not_saved, std::move(say));
}

// settings.txt changed on disk (or a change of this run settled): the page
// shows what the settings hold now wherever it showed something else.
void SettingsBinding::follow_settings() {
  auto window = window_.lock();
  if (!window) return;
  SettingsPageFacade& page = *window->settings();
  const zavc::settings::Settings& now = deps_.settings->current();
  // The network switches show this run's values; a change of the file's
  // (for the next start) shows with the restart note.
  if (now.lan != file_network_.first || now.ip != file_network_.second) {
    file_network_ = {now.lan, now.ip};
    shown_.lan = now.lan;
    shown_.ip = now.ip;
    page.set_lan_discovery_enabled(now.lan);
    page.set_ip_access_enabled(now.ip);
    page.set_network_restart_needed(switches_need_restart(now.lan, now.ip, deps_.at_start));
  }
  if (now.tray != shown_.tray || now.overlay != shown_.overlay) {
    shown_.tray = now.tray;
    shown_.overlay = now.overlay;
    page.set_hide_on_close(now.tray);
    page.set_call_overlay_enabled(now.overlay);
    // The call overlay follows the page's switch.
    Q_EMIT page.app_setting_toggled();
  }
  const int presence = static_cast<int>(now.presence);
  if (presence != shown_.presence) {
    shown_.presence = presence;
    page.set_presence_visibility(static_cast<PresenceVisibility>(presence));
    if (deps_.sync_presence) deps_.sync_presence(presence_from_index(presence));
  }
  if (now.call_labels != shown_.call_labels) {
    shown_.call_labels = now.call_labels;
    window->ui_state().set_call_button_labels(now.call_labels);
  }
  zavc::settings::Settings as_shown = now;
  apply_overlay_form(as_shown, shown_.form);
  if (!(as_shown == now)) {
    shown_.form = {now.overlay_always, now.overlay_corner, now.overlay_monitor, std::to_string(now.overlay_x),
                   std::to_string(now.overlay_y)};
    page.set_overlay_always(now.overlay_always);
    page.set_overlay_corner(now.overlay_corner);
    page.set_overlay_monitor(now.overlay_monitor);
    page.set_overlay_x_text(QString::number(now.overlay_x));
    page.set_overlay_y_text(QString::number(now.overlay_y));
    // The call overlay takes its place from the page.
    Q_EMIT page.overlay_setting_changed();
  }
}

void SettingsBinding::on_network() {
  auto window = window_.lock();
  if (!window) return;
  SettingsPageFacade& page = *window->settings();
  const bool lan = page.lan_discovery_enabled();
  const bool ip = page.ip_access_enabled();
  shown_.lan = lan;
  shown_.ip = ip;
  page.set_network_restart_needed(switches_need_restart(lan, ip, deps_.at_start));
  write([lan, ip, run = deps_.at_start, file = deps_.file_at_start.value_or(deps_.at_start)](
            zavc::settings::Settings& s) { apply_network_switches(s, lan, ip, run, file); });
}

void SettingsBinding::on_app() {
  auto window = window_.lock();
  if (!window) return;
  SettingsPageFacade& page = *window->settings();
  const bool tray = page.hide_on_close();
  const bool overlay = page.call_overlay_enabled();
  shown_.tray = tray;
  shown_.overlay = overlay;
  write([tray, overlay](zavc::settings::Settings& s) {
    s.tray = tray;
    s.overlay = overlay;
  });
  const bool wanted = page.launch_at_login();
  if (login_item_busy_ || wanted == deps_.login_item_on || !deps_.set_login_item) return;
  write_login_item(wanted);
}

void SettingsBinding::write_login_item(bool wanted) {
  login_item_busy_ = true;
  auto job = [set = deps_.set_login_item, wanted, self = QPointer<SettingsBinding>(this)] {
    Result<void> done = set(wanted ? LoginItem::On : LoginItem::Off);
    ui::post([self, wanted, done = std::move(done)] {
      if (self) self->login_item_written(wanted, done);
    });
  };
  // The run is ending: the switch stays as it is.
  if (!deps_.background(job)) login_item_busy_ = false;
}

void SettingsBinding::login_item_written(bool wanted, const Result<void>& done) {
  login_item_busy_ = false;
  auto window = window_.lock();
  if (!window) return;
  SettingsPageFacade& page = *window->settings();
  if (!done) {
    ZLOG_WARN(k_log, "автозапуск не изменён", log::kv("error", done.error().full()));
    page.set_launch_at_login(deps_.login_item_on);
    area::flash_status(window.get(), "flash_text",
                       QString::fromUtf8(k_login_item_failed.data(), static_cast<int>(k_login_item_failed.size())));
    return;
  }
  deps_.login_item_on = wanted;
  // Flipped again while the file was being written.
  if (page.launch_at_login() != wanted) write_login_item(page.launch_at_login());
}

void SettingsBinding::on_overlay() {
  auto window = window_.lock();
  if (!window) return;
  SettingsPageFacade& page = *window->settings();
  const OverlayForm form{page.overlay_always(), page.overlay_corner(), page.overlay_monitor(),
                         text_of(page.overlay_x_text()), text_of(page.overlay_y_text())};
  shown_.form = form;
  write([form](zavc::settings::Settings& s) { apply_overlay_form(s, form); });
}

void SettingsBinding::on_presence() {
  auto window = window_.lock();
  if (!window) return;
  const int index = static_cast<int>(window->settings()->presence_visibility());
  const std::uint8_t value = presence_from_index(index);
  shown_.presence = index;
  const auto text = presence_flash_text(value);
  area::flash_status(window.get(), "flash_text", QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  write([value](zavc::settings::Settings& s) { s.presence = value; });
  // Several changes in one turn of the loop: one exchange, with the last value.
  if (presence_pending_) return;
  presence_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    presence_pending_ = false;
    auto w = window_.lock();
    if (!w || !deps_.sync_presence) return;
    deps_.sync_presence(presence_from_index(static_cast<int>(w->settings()->presence_visibility())));
  });
}

void SettingsBinding::on_call_labels() {
  auto window = window_.lock();
  if (!window) return;
  const bool on = window->ui_state().call_button_labels();
  shown_.call_labels = on;
  write([on](zavc::settings::Settings& s) { s.call_labels = on; });
}

// The chooser opens: the placement as shown is stored, then the names of
// the displays replace the list once they are read.
void SettingsBinding::on_monitors() {
  on_overlay();
  if (!deps_.list_monitors) return;
  deps_.list_monitors([self = QPointer<SettingsBinding>(this)](std::vector<std::string> names) {
    auto window = self ? self->window_.lock() : nullptr;
    if (!window || names.empty()) return;
    QStringList list;
    for (const auto& n : names) list << QString::fromStdString(n);
    window->settings()->set_monitor_names(list);
  });
}

Result<void> SettingsArea::start(const area::Context& context, area::NetworkHooks&) {
  if (!context.main_window) return fail(Error("главного окна нет"));
  SettingsDeps deps;
  deps.settings = context.settings;
  deps.at_start = context.settings->current();
  deps.file_at_start = deps.at_start;
  deps.at_start.lan = context.options.lan;
  deps.at_start.ip = context.options.ip;
  deps.set_login_item = set_login_item;
  deps.background = [services = context.services](std::function<void()> job) {
    return services->background(std::move(job));
  };
  std::error_code ec;
  deps.login_item_on = std::filesystem::exists(platform::launch_agent_plist(), ec);
  deps.sync_presence = [node = context.node, book = context.book](std::uint8_t visibility) {
    auto n = node->get();
    if (!n) return;
    net::presence::spawn_sync(n->client, visibility, contact_ids(book->items()));
  };
  deps.list_monitors = [services = context.services](std::function<void(std::vector<std::string>)> done) {
    services->background([services, done = std::move(done)]() mutable {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
      if (auto choices = macos::monitor_choices()) {
        for (const auto& c : *choices) sizes.emplace_back(c.width, c.height);
      }
      auto names = overlay_monitor_names(sizes);
      services->post([done = std::move(done), names = std::move(names)]() mutable { done(std::move(names)); });
    });
  };
  deps.tray_shown = [] { return mac_tray::icon_installed(); };
  binding_ = SettingsBinding::attach(context.main_window, std::move(deps));
  // The tray may start after the program; its icon then comes late.
  mac_tray::set_icon_listener([b = binding_.get()] { b->tray_changed(); });
  return {};
}

void SettingsArea::shutdown() {
  mac_tray::set_icon_listener({});
  binding_.reset();
}

}  // namespace zavc::ui::settings_ui
