// The contacts page's handlers on the main window: the book's changes from
// the add and edit dialogs and the directory's "В контакты", the username
// lookup, the search, connecting to and calling from a card or a history
// row, and the page's refresh.
#pragma once

#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/contacts/contacts_logic.hpp"
#include "zavc/core/error.hpp"

namespace zavc::ui {
class MainWindow;
}
namespace zavc::model {
class AddressBook;
class ConnectCard;
class TrustedDevices;
}  // namespace zavc::model
namespace zavc::area {
class Services;
}

namespace zavc::ui::contacts {

// The network behind the contacts page: the server's username search and
// the presence of the contacts' devices.
class Directory {
 public:
  virtual ~Directory() = default;
  // Whether the server session is up (a username needs it).
  virtual bool network_up() const = 0;
  // Sends a username query ("@name") off the UI thread and calls done
  // once, on any thread.
  using LookupDone = std::function<void(Result<std::vector<FoundProfile>>)>;
  virtual void lookup(std::string query, LookupDone done) = 0;
  // The presence of a contact's device; nothing known: empty.
  virtual PeerLive live(std::uint32_t device_id) const = 0;
};

struct ContactsDeps {
  // The run's book: the page shows it and follows its changes.
  std::shared_ptr<model::AddressBook> book;
  // The trusted devices; null: none.
  std::shared_ptr<model::TrustedDevices> trusted;
  // Null: no search, no presence.
  std::shared_ptr<Directory> directory;
  // The clock the book's changes are stamped with.
  std::shared_ptr<area::Services> services;
  int flash_ms = 2200;
  // The home page's connect card: a card's "Подключиться" and "Позвонить"
  // start it.
  std::shared_ptr<model::ConnectCard> card;
};

class ContactsBinding : public std::enable_shared_from_this<ContactsBinding> {
 public:
  static std::shared_ptr<ContactsBinding> attach(const std::shared_ptr<MainWindow>& window, ContactsDeps deps);

  // The contacts page from the book, the trusted list and the search text.
  void refresh_contacts();

  // The handlers, public for the tests (the window's signals call them).
  void add_from_dialog(const QString& typed, const QString& name);
  void add_from_request(const QString& target, const QString& name);
  void rename(const QString& key, const QString& name);
  void remove(const QString& key);
  void connect_to(const QString& target);
  void call_to(const QString& target);
  // The page's search: filters the cards.
  void search(const QString& text);
  // The messenger's cards of the book's devices (nick, picture); the cards
  // follow when they changed.
  void set_profiles(std::map<std::uint32_t, ProfileView> profiles);

 private:
  ContactsBinding(const std::shared_ptr<MainWindow>& window, ContactsDeps deps);
  void install(MainWindow& window);
  void lookup_done(const std::string& username, const QString& name, Result<std::vector<FoundProfile>> found);
  // Stores the contact; `stored` runs once the book has it, and a book that
  // could not be written says why in the add dialog.
  void store(const std::string& key, const QString& name, std::function<void()> stored);
  void flash(const QString& text);

  QPointer<MainWindow> window_;
  ContactsDeps deps_;
  bool lookup_busy_ = false;
  std::map<std::uint32_t, ProfileView> profiles_;
};

}  // namespace zavc::ui::contacts
