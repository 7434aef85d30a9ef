#include "ui/contacts/contacts_binding.hpp"

#include <algorithm>

#include "area/services.hpp"
#include "model/address_book.hpp"
#include "model/requests.hpp"
#include "model/trusted_devices.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/ui/account_page.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/ui/contacts_page.hpp"
#include "zavc/ui/flash.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/new_contact_dialog.hpp"
#include "zavc/ui/edit_contact_dialog.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/profile_page.hpp"

namespace zavc::ui::contacts {

namespace lists = messenger::lists;

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

}  // namespace

std::shared_ptr<ContactsBinding> ContactsBinding::attach(const std::shared_ptr<MainWindow>& window, ContactsDeps deps) {
  std::shared_ptr<ContactsBinding> self(new ContactsBinding(window, std::move(deps)));
  self->install(*window);
  self->refresh_contacts();
  return self;
}

ContactsBinding::ContactsBinding(const std::shared_ptr<MainWindow>& window, ContactsDeps deps)
    : window_(window.get()), deps_(std::move(deps)) {}

namespace {

// Wall-clock UNIX seconds (0 before 1970).
std::uint64_t now_of(const ContactsDeps& deps) {
  const std::int64_t s = deps.services ? deps.services->clock().unix_secs() : 0;
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

}  // namespace

// The connections live as long as the window; each reaches this binding
// through a weak handle.
void ContactsBinding::install(MainWindow& window) {
  std::weak_ptr<ContactsBinding> weak = weak_from_this();
  auto with = [weak](auto fn) {
    return [weak, fn](auto&&... args) {
      if (auto self = weak.lock()) (self.get()->*fn)(args...);
    };
  };
  QObject::connect(window.new_contact_dialog(), &NewContactDialogFacade::add_contact, &window,
                   with(&ContactsBinding::add_from_dialog));
  QObject::connect(window.contacts(), &ContactsPageFacade::add_contact_from_request, &window,
                   with(&ContactsBinding::add_from_request));
  QObject::connect(window.edit_contact_dialog(), &EditContactDialogFacade::edit_contact, &window,
                   with(&ContactsBinding::rename));
  QObject::connect(window.edit_contact_dialog(), &EditContactDialogFacade::remove_contact, &window,
                   with(&ContactsBinding::remove));
  QObject::connect(&window, &MainWindow::connect_typed_id, &window, with(&ContactsBinding::connect_to));
  QObject::connect(&window, &MainWindow::call_contact, &window, with(&ContactsBinding::call_to));
  QObject::connect(window.contacts(), &ContactsPageFacade::people_search_changed, &window,
                   with(&ContactsBinding::search));
  QObject::connect(&window, &MainWindow::page_selected, &window, [weak](states::Page page) {
    if (page != states::Page::Contacts) return;
    if (auto self = weak.lock()) self->refresh_contacts();
  });
  // Whoever changed the book (this page, a synchronisation), the cards follow.
  if (deps_.book) {
    QObject::connect(deps_.book.get(), &model::AddressBook::changed, &window, [weak] {
      if (auto self = weak.lock()) self->refresh_contacts();
    });
  }
  // The storage note's "Войти в аккаунт" follows the account section.
  auto* contacts = window.contacts();
  auto* account = window.account();
  QObject::connect(account, &AccountPageFacade::account_signed_in_changed, contacts,
                   [contacts, account] { contacts->set_account_signed_in(account->account_signed_in()); });
  contacts->set_account_signed_in(account->account_signed_in());
  // The profile page's status line and preview show this computer's ID.
  auto* profile = window.profile();
  QObject::connect(&window, &MainWindow::device_id_text_changed, profile,
                   [profile, w = &window] { profile->set_profile_my_id(w->device_id_text()); });
  profile->set_profile_my_id(window.device_id_text());
}

void ContactsBinding::refresh_contacts() {
  if (!window_) return;
  const auto snapshot = deps_.book ? deps_.book->snapshot() : nullptr;
  static const std::vector<lists::BookItem> k_none;
  const auto& book = snapshot ? snapshot->book.items : k_none;
  const auto trusted = deps_.trusted ? deps_.trusted->devices() : std::vector<account::trust::TrustedDevice>{};
  PeerLiveOf live;
  if (auto d = deps_.directory) live = [d](std::uint32_t id) { return d->live(id); };
  ContactsPageFacade& page = *window_->contacts();
  const ProfileOf profile = [this](std::uint32_t id) -> std::optional<ProfileView> {
    const auto it = profiles_.find(id);
    if (it == profiles_.end()) return std::nullopt;
    return it->second;
  };
  page.contacts().set_rows_by_key(
      contact_entries(book, trusted, page.contacts_search_text().toStdString(), live, profile), &ContactEntry::target);
  page.set_contacts_count(static_cast<int>(book.size()));
}

// The page's search filters the cards; the directory half of the search
// is the messenger's, which owns the found people's rows.
void ContactsBinding::search(const QString&) { refresh_contacts(); }

void ContactsBinding::set_profiles(std::map<std::uint32_t, ProfileView> profiles) {
  if (profiles == profiles_) return;
  profiles_ = std::move(profiles);
  refresh_contacts();
}

void ContactsBinding::store(const std::string& key, const QString& name, std::function<void()> stored) {
  if (!deps_.book) return;
  std::weak_ptr<ContactsBinding> weak = weak_from_this();
  deps_.book->upsert(key, name.toStdString(), now_of(deps_), [weak, stored = std::move(stored)](Result<void> r) {
    auto self = weak.lock();
    if (!self) return;
    if (r) {
      if (stored) stored();
      return;
    }
    ZLOG_WARN(k_log, "контакт не сохранён", log::kv("error", r.error().full()));
    if (self->window_) {
      self->window_->new_contact_dialog()->set_add_contact_error_text(QStringLiteral("Не удалось сохранить контакт: ") +
                                                                      qtext(r.error().full()));
    }
  });
}

void ContactsBinding::flash(const QString& text) {
  if (window_ && !text.isEmpty()) flash_status(window_, "flash_text", text, deps_.flash_ms);
}

void ContactsBinding::add_from_dialog(const QString& typed, const QString& name) {
  if (!window_) return;
  const std::string text = typed.toStdString();
  if (!account::forms::check_contact_input(text).valid || lookup_busy_) return;
  NewContactDialogFacade& dialog = *window_->new_contact_dialog();
  if (auto username = username_of(text)) {
    if (!deps_.directory || !deps_.directory->network_up()) {
      dialog.set_add_contact_error_text(qtext(k_network_starting_text));
      return;
    }
    lookup_busy_ = true;
    dialog.set_add_contact_busy(true);
    dialog.set_add_contact_error_text({});
    std::weak_ptr<ContactsBinding> weak = weak_from_this();
    deps_.directory->lookup("@" + *username,
                            [weak, username = *username, name](Result<std::vector<FoundProfile>> found) {
                              ui::post([weak, username, name, found = std::move(found)]() mutable {
                                if (auto self = weak.lock()) self->lookup_done(username, name, std::move(found));
                              });
                            });
    return;
  }
  store(lists::normalize_target(text), name, [this] {
    if (!window_) return;
    window_->new_contact_dialog()->set_add_contact_error_text({});
    window_->set_add_contact_dialog_open(false);
    flash(qtext(k_added_text));
  });
}

void ContactsBinding::lookup_done(const std::string& username, const QString& name,
                                  Result<std::vector<FoundProfile>> found) {
  lookup_busy_ = false;
  if (!window_) return;
  NewContactDialogFacade& dialog = *window_->new_contact_dialog();
  dialog.set_add_contact_busy(false);
  if (!found) {
    dialog.set_add_contact_error_text(qtext(lookup_failed_text(found.error().full())));
    return;
  }
  const LookupOutcome outcome = lookup_outcome(username, name.toStdString(), *found);
  if (outcome.id_text.empty()) {
    dialog.set_add_contact_error_text(qtext(outcome.message));
    return;
  }
  store(outcome.id_text, qtext(outcome.name), [this] {
    if (!window_) return;
    window_->set_add_contact_dialog_open(false);
    flash(qtext(k_added_text));
  });
}

void ContactsBinding::add_from_request(const QString& target, const QString& name) {
  if (!window_) return;
  const std::string key = lists::normalize_target(target.toStdString());
  if (key.empty()) return;
  store(key, name, [this] { flash(qtext(k_added_text)); });
}

void ContactsBinding::rename(const QString& key, const QString& name) {
  store(lists::normalize_target(key.toStdString()), name, {});
}

void ContactsBinding::remove(const QString& key) {
  if (!deps_.book) return;
  std::weak_ptr<ContactsBinding> weak = weak_from_this();
  deps_.book->remove(key.toStdString(), now_of(deps_), [weak](Result<void> r) {
    auto self = weak.lock();
    if (!self) return;
    if (r) {
      self->flash(qtext(k_removed_text));
      return;
    }
    ZLOG_WARN(k_log, "контакт не удалён", log::kv("error", r.error().full()));
    self->flash(QStringLiteral("Не удалось удалить контакт: ") + qtext(r.error().full()));
    self->refresh_contacts();
  });
}

// A card's "Подключиться": the target goes into the connect field and the
// connect page starts it, as a typed one would.
void ContactsBinding::connect_to(const QString& target) { deps_.card->start(target.trimmed().toStdString(), false); }

// "Позвонить" on a card, a found person or a history row: a call, whatever
// purpose the home page had chosen, as the messenger's call starts one.
void ContactsBinding::call_to(const QString& target) { deps_.card->start(target.trimmed().toStdString(), true); }

}  // namespace zavc::ui::contacts
