/*
 * Builds the question windows' dependencies from the run's shared context and publishes the
 * results as network hooks. The device key comes first, since nothing is installed without it. One
 * atomic switch then links the trusted setting to the request handling, and the installed trust
 * list is shared by the model, the hooks and this area.
 */
#include "ui/requests/requests_area.hpp"

#include "host/owner_activity.hpp"
#include "model/address_book.hpp"
#include "model/requests.hpp"
#include "model/trusted_devices.hpp"
#include "area/flash.hpp"
#include "model/settings_model.hpp"
#include "ui/requests/trusted_setting.hpp"
#include "zavc/core/log.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::requests {

// Runs on the UI thread before the network starts, which loads the same
// device key.
Result<void> RequestsArea::start(const area::Context& context, area::NetworkHooks& hooks) {
  auto key = net::identity::load_or_create(context.data_dir / "device.key");
  if (!key) {
    ZLOG_ERROR("zavlink_poc::gui", "окна запросов не запущены: ключ устройства не прочитан",
               log::kv("error", key.error().full()));
    // Reports success, so the start goes on with both hooks untouched and installed_ empty.
    return {};
  }
  // Seeded from the stored setting; both holders share this one atomic, so a change needs no
  // reinstall.
  auto trusted_switch = std::make_shared<std::atomic<bool>>(context.settings->current().trusted);
  if (context.main_window) {
    // Held weakly: a message arriving after the window is gone is dropped.
    auto say = [window = std::weak_ptr(context.main_window)](const std::string& text) {
      if (auto w = window.lock()) area::flash_status(w.get(), "flash_text", QString::fromStdString(text));
    };
    bind_trusted_setting(*context.main_window->trusted(),
                         {trusted_switch, context.settings, std::move(say),
                          [activity = context.owner_activity] { return activity && activity->remote_input_recent(); }});
  }
  InstallDeps deps;
  deps.trusted_path = context.data_dir / "trusted.txt";
  deps.trusted_switch = std::move(trusted_switch);
  deps.device_key = std::make_shared<const sign::DeviceKey>(std::move(*key));
  deps.sessions = context.sessions;
  if (auto trusted = context.trusted) {
    deps.refresh_trusted_page = [trusted](std::vector<zavc::account::trust::TrustedDevice>) {
      trusted->note_changed();
    };
  }
  // After an answered call the call view comes back, through its area.
  if (auto view = context.requests.call_view) {
    deps.questions.reopen_call_view = [weak = std::weak_ptr(view)] {
      if (auto c = weak.lock()) c->bring_back();
    };
  }
  deps.questions.owner_activity = context.owner_activity;
  // A raw pointer: the context's registry must outlive the windows.
  deps.questions.prompt_windows = context.prompt_windows.get();
  // Zero or less keeps the 1000 ms default.
  if (context.options.hooks.question_tick_ms > 0) deps.questions.tick_ms = context.options.hooks.question_tick_ms;
  deps.book = context.book;
  installed_ = install(std::move(deps));
  // Must follow install, which yields the list.
  if (context.trusted) context.trusted->set_list(installed_->trust);
  hooks.requests = installed_->handler;
  // The network's threads call this; the list it holds has its own lock.
  hooks.trusted_viewer = [trust = installed_->trust](const net::Key32& key) {
    return zavc::account::trust::is_trusted(*trust, key);
  };
  return {};
}

// The trusted_viewer hook holds its own reference, so the list outlives this reset while that hook
// exists.
void RequestsArea::shutdown() { installed_.reset(); }

}  // namespace zavc::ui::requests
