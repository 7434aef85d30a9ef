// The trusted-devices page's controller: its rows from the trusted list,
// removing trust, changing a device's rights, the administrator-mode grants
// and their revoking. Files are written on the blocking pool; the results
// come back to the UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "area/controller.hpp"
#include "zavc/account/trust.hpp"

namespace zavc::ui {
class EditContactDialogFacade;
class TrustedDevicesPageFacade;
class MainWindow;
}  // namespace zavc::ui

namespace zavc::model {
class AddressBook;
class TrustedDevices;
}  // namespace zavc::model
namespace zavc::host {
class OwnerActivity;
}

namespace zavc::ui::trust {

struct TrustDeps {
  // The run's trusted list (the context's at start); its list is null until
  // it is read, and the trust actions then do nothing. The page follows its
  // changes and reports its own through it.
  std::shared_ptr<model::TrustedDevices> trusted;
  // The run's address book (the context's at start): its names stand for the
  // devices it knows; the page follows its changes.
  std::shared_ptr<model::AddressBook> book;
  // A short notice in the window's status line; default: the main window's flash.
  std::function<void(ui::MainWindow* window, const QString& text)> flash;
  // Whether remote input may have made this click (the context's at start).
  std::shared_ptr<host::OwnerActivity> owner_activity;
  // The pool the files are written on, the way back and the clock (the
  // context's at start).
  std::shared_ptr<area::Services> services;
};

class TrustArea final : public area::Controller, public std::enable_shared_from_this<TrustArea> {
 public:
  explicit TrustArea(TrustDeps deps = {});
  ~TrustArea() override { shutdown(); }

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  // For tests and for the run's glue: the page and the data folder.
  void attach(TrustedDevicesPageFacade* page, std::filesystem::path data_dir);
  // The edit-contact dialog's rights switches and its remove-trust button.
  void attach_contact_dialog(EditContactDialogFacade* dialog);

  // The page's rows from a sorted snapshot (UI thread).
  void show_trusted(const std::vector<zavc::account::trust::TrustedDevice>& sorted);
  // From the list as it is now; and the administrator-mode grants.
  void refresh();
  void refresh_admin_always();

  // The actions (UI thread); remote input is ignored.
  void remove_trust(const QString& key_hex);
  void change_rights(const QString& key_hex, bool input, bool clipboard, bool files);
  void revoke_admin_always(const QString& key_text);
  // The administrator-mode switch: its setup runs off the UI thread and
  // always fails here, and the grants are read again all the same.
  void switch_admin_mode(bool on);

 private:
  bool guarded() const;
  void background(std::function<void()> job);
  std::function<void(std::function<void()>)> poster() const;
  void flash(const QString& text) const;
  void after_change();
  std::shared_ptr<zavc::account::trust::TrustList> list() const;
  std::uint64_t now() const;

  TrustDeps deps_;
  QPointer<TrustedDevicesPageFacade> page_;
  QPointer<MainWindow> window_;
  std::filesystem::path data_dir_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace zavc::ui::trust
