// The account section's controller: sign-in and registration, the
// account's devices (link this computer, remove one; fetched again on every
// change of the book), sign-out, deleting the account, and address-book
// synchronisation (after sign-in, at start, shortly after a local change,
// on request; never two at once). State lives on the UI thread; the
// server's work runs in the ops, whose answers come back here.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "area/controller.hpp"
#include "ui/account/ops.hpp"
#include "zavc/core/serial_jobs.hpp"

class QTimer;

namespace zavc::ui {
class AccountPageFacade;
class MainWindow;
}  // namespace zavc::ui

namespace zavc::ui::account_ui {

struct AccountDeps {
  // Null: made at start from the service's address (none when it cannot
  // be made: every action but sign-in then does nothing).
  std::shared_ptr<AccountOps> ops;
  // This computer's ID; default: the started node's.
  std::function<std::optional<sign::DeviceId>()> own_id;
  // Where the saved login is written and removed, one job at a time;
  // empty: on the calling thread (the run's: the blocking pool).
  core::SerialJobs::Runner background;
  std::function<std::int64_t()> today;  // days since 1970; default the system clock
  int tick_ms = 1000;                   // start-up tick until the ID is known
  int book_delay_ms = 1500;             // a local change's sync waits this long
  int link_wait_ms = 5000;              // after a sign-in without an ID
};

inline constexpr std::string_view k_no_accounts = "Аккаунты недоступны в этой сборке";
inline constexpr std::string_view k_session_expired = "Сессия аккаунта истекла — войдите снова.";
inline constexpr std::string_view k_account_deleted = "Аккаунт удалён. Адресная книга осталась на этом компьютере.";

class AccountArea final : public area::Controller, public std::enable_shared_from_this<AccountArea> {
 public:
  explicit AccountArea(AccountDeps deps = {});
  ~AccountArea() override;

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  // Binds the section (and the sidebar's caption when `window` is given),
  // reads the saved login and starts the start-up tick.
  void attach(AccountPageFacade* page, MainWindow* window, std::filesystem::path data_dir);

  // UI thread: a local book entry changed (the run's book says so); the
  // account may have changed (re-fetch its devices).
  void schedule_book_sync();
  void reload(bool sync_after);
  void sync_book_now();

  // The section's actions.
  void start_login(const QString& email, const QString& password, bool create);
  void remove_device(const QString& id_text);
  void add_this_computer();
  void delete_account(const QString& password);
  void sign_out();

 private:
  std::optional<std::string> own_id() const;
  void show_account();
  void status(bool busy, const QString& text);
  // Signs out here; `error` (red) or `notice` (a plain line) says why.
  void forget_login(const QString& error, const QString& notice = {});
  void keep_login(const zavc::account::Saved& saved, const zavc::account::Me& me, bool create);
  void on_me(zavc::account::Me me, bool sync_after);
  void refresh_tick();
  // The common start of the device and delete actions: false while a
  // request runs (or nothing can be asked), else the section turns busy.
  bool begin_request();
  template <class T>
  std::function<void(Result<T>)> weakly(std::function<void(AccountArea&, Result<T>)> fn);

  AccountDeps deps_;
  QPointer<AccountPageFacade> page_;
  QPointer<MainWindow> window_;
  std::filesystem::path data_dir_;
  std::optional<zavc::account::Saved> saved_;
  std::optional<zavc::account::Me> me_;
  bool busy_ = false;  // a request of the section runs (its busy flag)
  bool book_syncing_ = false;
  bool book_rerun_ = false;
  bool link_pending_ = false;
  bool tick_done_ = false;
  std::unique_ptr<QTimer> start_timer_;
  std::unique_ptr<QTimer> book_timer_;
  std::unique_ptr<QTimer> link_timer_;
  std::vector<QMetaObject::Connection> connections_;
  std::optional<core::SerialJobs> files_;  // account.json
};

}  // namespace zavc::ui::account_ui
