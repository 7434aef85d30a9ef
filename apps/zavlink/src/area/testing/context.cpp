#include "area/testing/context.hpp"

#include "area/services.hpp"
#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "model/data_folder.hpp"
#include "model/host_windows.hpp"
#include "model/presence_feed.hpp"
#include "model/session_history.hpp"
#include "model/session_registry.hpp"
#include "model/settings_model.hpp"
#include "model/trusted_devices.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::area::testing {

std::shared_ptr<model::SettingsModel> settings_at(const std::filesystem::path& data_dir,
                                                  std::shared_ptr<model::DataFolder> folder) {
  auto writer = settings::SettingsWriter::create(
      settings::load_settings(data_dir),
      [](std::function<void()> job) {
        job();
        return true;
      },
      [data_dir](const settings::Settings& s) {
        // A test's own thread, which may be the UI's: the write is the test's.
        const core::DiskAllowed allowed;
        return settings::save_settings(s, data_dir);
      });
  return model::SettingsModel::create(std::move(writer), std::move(folder), [](std::function<void()> fn) {
    fn();
    return true;
  });
}

Context make_context(const std::filesystem::path& data_dir, const core::Executor& executor) {
  Context c;
  c.executor = executor;
  c.data_dir = data_dir;
  c.host_updates = HostUpdates::create([](std::function<void()> fn) { return ui::post(std::move(fn)); });
  c.data_folder = std::make_shared<model::DataFolder>(data_dir);
  c.settings = settings_at(data_dir, c.data_folder);
  c.book = model::AddressBook::on_pool(data_dir, executor, c.data_folder);
  c.presence = std::make_shared<model::PresenceFeed>();
  c.trusted = std::make_shared<model::TrustedDevices>();
  c.history = model::SessionHistory::on_pool(data_dir, executor);
  c.tasks = std::make_shared<core::TaskGroup>();
  c.calls = std::make_shared<model::CallRegistry>();
  c.session_list = std::make_shared<model::SessionRegistry>();
  c.host_windows = std::make_shared<model::HostWindows>();
  c.services = desktop_services(executor);
  return c;
}

}  // namespace zavc::area::testing
