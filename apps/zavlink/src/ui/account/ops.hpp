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
#include "zavc/sign/device_id.hpp"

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
  // Merges the local book files with the account's, writes them back when
  // they changed and answers the number of entries.
  virtual void sync_book(zavc::account::Saved saved, Done<std::size_t> done) = 0;
};

struct ClientOpsDeps {
  core::Executor executor;
  std::filesystem::path data_dir;
  zavc::account::AccountClient client;
  std::function<bool(std::function<void()>)> post;  // default ui::post
};

std::shared_ptr<AccountOps> client_ops(ClientOpsDeps deps);

// The merge step of sync_book on the local files (blocking), for the ops
// and their tests: reads book.txt and book-deleted.txt, syncs, writes back.
core::Task<Result<std::size_t>> sync_local_book(zavc::account::AccountClient client, std::filesystem::path data_dir,
                                                zavc::account::Saved saved);

}  // namespace zavc::ui::account_ui
