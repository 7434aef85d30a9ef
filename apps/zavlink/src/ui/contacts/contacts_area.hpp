// The contacts area in the windowed run: the contacts and session-history
// pages' bindings over the data folder, the run's node (for username
// lookups and presence), the messenger's saved profile cards and the
// trusted list the run hands in.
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
  using TrustedSource = std::function<std::vector<account::trust::TrustedDevice>()>;
  // book_changed: after every change this page made to the book (the
  // account's sync); may be empty.
  explicit ContactsArea(TrustedSource trusted = {}, std::function<void()> book_changed = {});
  ~ContactsArea() override;

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  // On the UI thread: the contacts page again (the book changed elsewhere).
  void refresh_contacts();
  // On the UI thread: the history page again (a session was recorded).
  void refresh_history();
  // On the UI thread, after presence changed: the contacts page again while
  // it is shown (it is rebuilt anyway when it opens).
  void refresh_presence();

 private:
  struct ProfileLoad;
  // The cards of the book's devices from the messenger's profiles.json,
  // read on the pool when that file or the book changed.
  void load_profiles();

  TrustedSource trusted_;
  std::function<void()> book_changed_;
  core::Executor executor_;
  std::filesystem::path data_dir_;
  std::shared_ptr<ProfileLoad> profile_load_;
  std::unique_ptr<QFileSystemWatcher> folder_watch_;
  QPointer<MainWindow> window_;
  std::shared_ptr<ContactsBinding> contacts_;
  std::shared_ptr<HistoryBinding> history_;
};

}  // namespace zavc::ui::contacts
