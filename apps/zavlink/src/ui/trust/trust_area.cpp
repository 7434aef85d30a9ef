#include "ui/trust/trust_area.hpp"

#include <chrono>
#include <optional>

#include "host/operations.hpp"
#include "area/services.hpp"
#include "host/owner_activity.hpp"
#include "ui/trust/logic.hpp"
#include "model/address_book.hpp"
#include "model/trusted_devices.hpp"
#include "zavc/ui/flash.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/ui/edit_contact_dialog.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::trust {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

TrustArea::TrustArea(TrustDeps deps) : deps_(std::move(deps)) {
  if (!deps_.flash) {
    deps_.flash = [](ui::MainWindow* window, const QString& text) {
      if (window) ui::flash_status(window, "flash_text", text);
    };
  }
}

Result<void> TrustArea::start(const area::Context& context, area::NetworkHooks&) {
  if (!context.main_window) return fail(Error("главного окна нет"));
  if (!deps_.services) deps_.services = context.services;
  if (!deps_.trusted) deps_.trusted = context.trusted;
  if (!deps_.book) deps_.book = context.book;
  if (!deps_.owner_activity) deps_.owner_activity = context.owner_activity;
  attach(context.main_window->trusted(), context.data_dir);
  attach_contact_dialog(context.main_window->edit_contact_dialog());
  auto* window = context.main_window.get();
  window_ = window;
  connections_.push_back(QObject::connect(window, &MainWindow::page_selected, page_.data(), [this](states::Page page) {
    if (page == states::Page::Trusted) {
      refresh();
      refresh_admin_always();
    }
  }));
  return {};
}

void TrustArea::shutdown() {
  for (auto& c : connections_) QObject::disconnect(c);
  connections_.clear();
}

void TrustArea::attach(TrustedDevicesPageFacade* page, std::filesystem::path data_dir) {
  page_ = page;
  data_dir_ = std::move(data_dir);
  if (!page) return;
  // A device trusted in a request window, or here, shows at once.
  if (deps_.trusted) {
    connections_.push_back(
        QObject::connect(deps_.trusted.get(), &model::TrustedDevices::changed, page, [this] { refresh(); }));
  }
  if (deps_.book) {
    connections_.push_back(
        QObject::connect(deps_.book.get(), &model::AddressBook::changed, page, [this] { refresh(); }));
  }
  connections_.push_back(QObject::connect(page, &TrustedDevicesPageFacade::remove_trust, page,
                                          [this](const QString& key) { remove_trust(key); }));
  connections_.push_back(QObject::connect(page, &TrustedDevicesPageFacade::revoke_admin_always, page,
                                          [this](const QString& key) { revoke_admin_always(key); }));
  connections_.push_back(QObject::connect(page, &TrustedDevicesPageFacade::admin_mode_toggled, page,
                                          [this](bool on) { switch_admin_mode(on); }));
  // Administrator mode is a feature of Windows hosts: the card stays hidden here.
  page->set_admin_mode_available(false);
  refresh_admin_always();
}

void TrustArea::attach_contact_dialog(EditContactDialogFacade* dialog) {
  if (!dialog) return;
  connections_.push_back(QObject::connect(dialog, &EditContactDialogFacade::trusted_rights_changed, dialog,
                                          [this](const QString& key, bool input, bool clipboard, bool files) {
                                            change_rights(key, input, clipboard, files);
                                          }));
  connections_.push_back(QObject::connect(dialog, &EditContactDialogFacade::remove_contact_trust, dialog,
                                          [this](const QString& key) { remove_trust(key); }));
}

std::uint64_t TrustArea::now() const {
  const auto secs = deps_.services ? deps_.services->clock().unix_secs() : core::system_clock().unix_secs();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

void TrustArea::show_trusted(const std::vector<zavc::account::trust::TrustedDevice>& sorted) {
  if (!page_) return;
  const auto book = deps_.book ? deps_.book->items() : std::vector<zavc::messenger::lists::BookItem>{};
  page_->trusted_rows().set_rows_by_key(trusted_rows(sorted, now(), book), &TrustedDeviceItem::key_hex);
}

void TrustArea::refresh() {
  auto list = this->list();
  if (!list) return;
  show_trusted(zavc::account::trust::sorted_snapshot(*list));
}

void TrustArea::refresh_admin_always() {
  if (!page_) return;
  page_->admin_always_rows().set_rows_by_key(admin_always_rows(host::read_admin_always(data_dir_)),
                                             &AdminAlwaysEntry::key_hex);
}

bool TrustArea::guarded() const {
  if (!deps_.owner_activity || !deps_.owner_activity->remote_input_recent()) return false;
  ZLOG_INFO(k_log, "действие на странице доверенных пропущено: недавний ввод с удалённой стороны");
  return true;
}

void TrustArea::flash(const QString& text) const {
  if (deps_.flash) deps_.flash(window_.data(), text);
}

void TrustArea::after_change() {
  if (deps_.trusted)
    deps_.trusted->note_changed();
  else
    refresh();
}

void TrustArea::background(std::function<void()> job) {
  if (deps_.services) deps_.services->background(std::move(job));
}

// Back to the UI thread from a pool job; nothing once the run's services are gone.
std::function<void(std::function<void()>)> TrustArea::poster() const {
  return [services = std::weak_ptr(deps_.services)](std::function<void()> fn) {
    if (auto s = services.lock()) s->post(std::move(fn));
  };
}

std::shared_ptr<zavc::account::trust::TrustList> TrustArea::list() const {
  return deps_.trusted ? deps_.trusted->list() : nullptr;
}

void TrustArea::remove_trust(const QString& key_hex) {
  if (guarded()) return;
  auto list = this->list();
  if (!list) return;
  std::weak_ptr<TrustArea> self = weak_from_this();
  background([self, list, key = key_hex.toStdString(), post = poster()] {
    auto removed = zavc::account::trust::remove_device(*list, key);
    auto notice = zavc::account::trust::removal_notice(removed);
    post([self, notice = std::move(notice)] {
      auto me = self.lock();
      if (!me) return;
      if (notice) me->flash(q(*notice));
      me->after_change();
    });
  });
}

void TrustArea::change_rights(const QString& key_hex, bool input, bool clipboard, bool files) {
  if (guarded()) return;
  auto list = this->list();
  if (!list) return;
  const std::string key = key_hex.toStdString();
  std::optional<zavc::account::trust::TrustedDevice> changed;
  for (const auto& d : zavc::account::trust::sorted_snapshot(*list)) {
    if (hex::encode(d.key) != key) continue;
    changed = d;
    changed->input = input;
    changed->clipboard = clipboard;
    changed->files = files;
    break;
  }
  if (!changed) {
    after_change();
    return;
  }
  std::weak_ptr<TrustArea> self = weak_from_this();
  background([self, list, device = *changed, post = poster()] {
    auto stored = zavc::account::trust::persist_device(*list, device);
    if (!stored) ZLOG_WARN(k_log, "права доверенного не сохранены", log::kv("error", stored.error().full()));
    post([self, ok = stored.has_value()] {
      auto me = self.lock();
      if (!me) return;
      me->flash(q(ok ? k_rights_changed_notice : k_not_saved_notice));
      me->after_change();
    });
  });
}

void TrustArea::revoke_admin_always(const QString& key_text) {
  if (guarded()) return;
  std::weak_ptr<TrustArea> self = weak_from_this();
  background([self, dir = data_dir_, key = key_text.toStdString(), post = poster()] {
    const Revoked result = trust::revoke_admin_always(dir, key);
    if (result == Revoked::Revoked) ZLOG_INFO(k_log, "режим администратора: постоянное право отозвано");
    if (result == Revoked::SaveFailed) ZLOG_WARN(k_log, "режим администратора: список прав не сохранён");
    post([self, result] {
      auto me = self.lock();
      if (!me) return;
      if (result == Revoked::Revoked) me->flash(q(k_revoked_notice));
      if (result == Revoked::SaveFailed) me->flash(q(k_not_saved_notice));
      me->refresh_admin_always();
    });
  });
}

void TrustArea::switch_admin_mode(bool on) {
  if (!page_) return;
  page_->set_admin_mode_waiting(true);
  std::weak_ptr<TrustArea> self = weak_from_this();
  background([self, on, post = poster()] {
    // The mode needs a system service that only Windows hosts have.
    const std::string error = "только на Windows";
    ZLOG_INFO(k_log, "режим администратора: установка службы", log::kv("on", on), log::kv("result", error));
    post([self, error] {
      auto me = self.lock();
      if (!me || !me->page_) return;
      me->page_->set_admin_mode_waiting(false);
      me->refresh_admin_always();
      me->flash(q("Не получилось: " + error));
    });
  });
}

}  // namespace zavc::ui::trust
