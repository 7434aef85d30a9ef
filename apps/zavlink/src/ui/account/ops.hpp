// The account server's operations as the account section uses them: each
// starts at once and answers later, on the UI thread. The run's ops call the
// account client on the runtime; tests give their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "zavc/account/client.hpp"
#include "zavc/account/saved.hpp"
#include "zavc/account/secret_text.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::model {
class AddressBook;
}

namespace zavc::ui::account_ui {

using Login = std::pair<zavc::account::Saved, zavc::account::Me>;

class AccountOps {
 public:
  virtual ~AccountOps() = default;
  template <class T>
  using Done = std::function<void(Result<T>)>;

  // Reads device.key; links this computer too when `id` is known.
  virtual void login(std::string email, zavc::account::SecretText password, bool create,
                     std::optional<sign::DeviceId> id, Done<Login> done) = 0;
  virtual void fetch_me(std::string token, Done<zavc::account::Me> done) = 0;
  virtual void link(std::string token, std::uint64_t account_id, sign::DeviceId id, Done<void> done) = 0;
  virtual void unlink(std::string token, std::string device_id, Done<void> done) = 0;
  virtual void delete_account(std::string token, zavc::account::SecretText password, Done<void> done) = 0;
  virtual void logout(std::string token, Done<void> done) = 0;
  // Merges the local book with the account's, writes it back when it
  // changed and answers the number of entries.
  virtual void sync_book(zavc::account::Saved saved, Done<std::size_t> done) = 0;
};

struct ClientOpsDeps {
  core::Executor executor;
  std::filesystem::path data_dir;
  zavc::account::AccountClient client;
  std::shared_ptr<model::AddressBook> book;         // the run's book, which the sync merges
  std::shared_ptr<core::TaskGroup> tasks;           // the area's; null: the ops' own
  std::function<bool(std::function<void()>)> post;  // default ui::post
};

std::shared_ptr<AccountOps> client_ops(ClientOpsDeps deps);

// The book as the account's sync takes it, and back.
zavc::account::Book account_book(const messenger::lists::Book& book);
messenger::lists::Book local_book(const zavc::account::Book& book);

}  // namespace zavc::ui::account_ui
