// The contacts area in the windowed run: the contacts and session-history
// pages' bindings over the run's book, history and trusted list, the run's
// node (for username lookups and presence) and the messenger's saved
// profile cards. The pages follow the shared models by themselves.
#pragma once

#include <QFileSystemWatcher>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "area/controller.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/account/trust.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::contacts {

class ContactsBinding;
class HistoryBinding;

class ContactsArea final : public area::Controller {
 public:
  ContactsArea();
  ~ContactsArea() override;

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

 private:
  void refresh_contacts();
  void refresh_history();
  // After presence changed: the contacts page again while it is shown (it
  // is rebuilt anyway when it opens).
  void refresh_presence();
  struct ProfileLoad;
  // The cards of the book's devices from the messenger's profiles.json,
  // read on the pool when that file or the book changed.
  void load_profiles();

  core::Executor executor_;
  std::filesystem::path data_dir_;
  std::shared_ptr<model::AddressBook> book_;
  // The connections to the shared models, for this area's life.
  std::unique_ptr<QObject> receiver_;
  std::shared_ptr<ProfileLoad> profile_load_;
  std::unique_ptr<QFileSystemWatcher> folder_watch_;
  QPointer<MainWindow> window_;
  std::shared_ptr<ContactsBinding> contacts_;
  std::shared_ptr<HistoryBinding> history_;
};

}  // namespace zavc::ui::contacts
