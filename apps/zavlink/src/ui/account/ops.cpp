#include "ui/account/ops.hpp"

#include <fmt/format.h>

#include "zavc/account/sync.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::account_ui {

namespace acc = zavc::account;
namespace lists = zavc::messenger::lists;

namespace {

acc::Book local_book(const std::filesystem::path& dir) {
  acc::Book book;
  for (auto& i : lists::load_book(dir)) book.items.push_back({i.target, i.name, i.added, i.changed});
  for (auto& t : lists::load_book_deleted(dir)) book.deleted.push_back({t.target, t.at});
  return book;
}

Result<void> write_book(const std::filesystem::path& dir, const acc::Book& book) {
  std::vector<lists::BookItem> items;
  for (const auto& i : book.items)
    items.push_back({lists::clean_field(i.target), lists::clean_field(i.name), i.added, i.changed});
  std::vector<lists::Tombstone> marks;
  for (const auto& t : book.deleted) marks.push_back({t.target, t.at});
  ZAVC_TRY(lists::save_book(dir, items));
  return lists::save_book_deleted(dir, marks);
}

class ClientOps final : public AccountOps {
 public:
  explicit ClientOps(ClientOpsDeps deps) : d_(std::move(deps)) {
    if (!d_.post) d_.post = [](std::function<void()> fn) { return ui::post(std::move(fn)); };
  }

  void login(std::string email, acc::SecretText password, bool create, std::optional<sign::DeviceId> id,
             Done<Login> done) override {
    run<Login>(
        [c = d_.client, dir = d_.data_dir, email = std::move(email), pw = std::move(password), create,
         id]() mutable -> core::Task<Result<Login>> {
          auto key = net::identity::load_or_create(dir / "device.key");
          if (!key) co_return fail(Error(fmt::format("Ключ устройства не прочитан: {}", key.error().full())));
          std::optional<acc::LinkDevice> device;
          if (id) device = acc::LinkDevice{*id, std::make_shared<const sign::DeviceKey>(std::move(*key))};
          co_return co_await acc::login(std::move(c), std::move(email), std::move(pw), create, std::move(device));
        },
        std::move(done));
  }

  void fetch_me(std::string token, Done<acc::Me> done) override {
    run<acc::Me>([c = d_.client, token = std::move(token)]() { return acc::fetch_me(c, token); }, std::move(done));
  }

  void link(std::string token, std::uint64_t account_id, sign::DeviceId id, Done<void> done) override {
    run<void>(
        [c = d_.client, dir = d_.data_dir, token = std::move(token), account_id, id]() -> core::Task<Result<void>> {
          auto key = net::identity::load_or_create(dir / "device.key");
          if (!key) co_return fail(Error(fmt::format("Ключ устройства не прочитан: {}", key.error().full())));
          co_return co_await acc::link_device(c, token, std::make_shared<const sign::DeviceKey>(std::move(*key)),
                                              account_id, id);
        },
        std::move(done));
  }

  void unlink(std::string token, std::string device_id, Done<void> done) override {
    run<void>([c = d_.client, token = std::move(token),
               device_id = std::move(device_id)]() { return acc::unlink_device(c, token, device_id); },
              std::move(done));
  }

  void delete_account(std::string token, acc::SecretText password, Done<void> done) override {
    auto pw = std::make_shared<acc::SecretText>(std::move(password));
    run<void>([c = d_.client, token = std::move(token), pw]() { return acc::delete_account(c, token, std::move(*pw)); },
              std::move(done));
  }

  void logout(std::string token, Done<void> done) override {
    run<void>([c = d_.client, token = std::move(token)]() { return acc::logout(c, token); }, std::move(done));
  }

  void sync_book(acc::Saved saved, Done<std::size_t> done) override {
    run<std::size_t>(
        [c = d_.client, dir = d_.data_dir, saved = std::move(saved)]() { return sync_local_book(c, dir, saved); },
        std::move(done));
  }

 private:
  // Starts the operation on the runtime and posts its result to the UI
  // thread. The coroutine takes its arguments by value, so they live in its
  // frame (a coroutine lambda's captures would die with the lambda).
  template <class T, class Make>
  static core::Task<void> run_and_post(Make make, Done<T> done, std::function<bool(std::function<void()>)> post) {
    auto result = co_await make();
    post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
  }

  template <class T, class Make>
  void run(Make make, Done<T> done) {
    core::spawn(d_.executor, run_and_post<T>(std::move(make), std::move(done), d_.post));
  }

  ClientOpsDeps d_;
};

}  // namespace

std::shared_ptr<AccountOps> client_ops(ClientOpsDeps deps) { return std::make_shared<ClientOps>(std::move(deps)); }

core::Task<Result<std::size_t>> sync_local_book(acc::AccountClient client, std::filesystem::path data_dir,
                                                acc::Saved saved) {
  auto key = acc::book_key_from_hex(saved.book_key);
  if (!key) co_return fail(std::move(key.error()));
  const acc::Book local = local_book(data_dir);
  auto merged = co_await acc::sync_book(std::move(client), saved.token, std::move(*key), local);
  if (!merged) co_return fail(std::move(merged.error()));
  if (!(*merged == local)) {
    auto written = write_book(data_dir, *merged);
    if (!written) co_return fail(std::move(written.error()));
  }
  co_return merged->items.size();
}

}  // namespace zavc::ui::account_ui
