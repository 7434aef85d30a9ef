#include "ui/account/ops.hpp"

#include <fmt/format.h>

#include "model/address_book.hpp"
#include "zavc/account/sync.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::account_ui {

namespace acc = zavc::account;
namespace lists = zavc::messenger::lists;

namespace {

class ClientOps final : public AccountOps, public std::enable_shared_from_this<ClientOps> {
 public:
  explicit ClientOps(ClientOpsDeps deps) : d_(std::move(deps)) {
    if (!d_.post) d_.post = [](std::function<void()> fn) { return ui::post(std::move(fn)); };
    if (!d_.tasks) d_.tasks = std::make_shared<core::TaskGroup>();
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

  // The merge starts from the book as its writer has it, once read; the
  // merged book goes back through the writer unless a local edit came
  // meanwhile (that edit's own sync follows).
  void sync_book(acc::Saved saved, Done<std::size_t> done) override {
    auto book = d_.book;
    if (!book) {
      done(fail(Error("адресной книги нет")));
      return;
    }
    book->read([self = weak_from_this(), book, saved = std::move(saved),
                done = std::move(done)](std::shared_ptr<const model::AddressBook::Snapshot> snap) mutable {
      auto me = self.lock();
      if (!me) return;
      const acc::Book local = account_book(snap->book);
      auto finish = [book, version = snap->version, local, done = std::move(done)](Result<acc::Book> merged) {
        if (!merged) {
          done(fail(std::move(merged.error())));
          return;
        }
        const std::size_t count = merged->items.size();
        if (*merged == local) {
          done(count);
          return;
        }
        book->replace(version, local_book(*merged), [done, count](Result<bool> written) {
          if (!written) {
            done(fail(std::move(written.error())));
            return;
          }
          done(count);
        });
      };
      me->run<acc::Book>(
          [c = me->d_.client, saved = std::move(saved), local]() -> core::Task<Result<acc::Book>> {
            auto key = acc::book_key_from_hex(saved.book_key);
            if (!key) co_return fail(std::move(key.error()));
            co_return co_await acc::sync_book(std::move(c), saved.token, std::move(*key), local);
          },
          std::move(finish));
    });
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
    if (!d_.tasks->spawn(d_.executor, run_and_post<T>(std::move(make), done, d_.post)))
      done(fail(Error("программа закрывается")));
  }

  ClientOpsDeps d_;
};

}  // namespace

std::shared_ptr<AccountOps> client_ops(ClientOpsDeps deps) { return std::make_shared<ClientOps>(std::move(deps)); }

acc::Book account_book(const lists::Book& book) {
  acc::Book out;
  for (const auto& i : book.items) out.items.push_back({i.target, i.name, i.added, i.changed});
  for (const auto& t : book.deleted) out.deleted.push_back({t.target, t.at});
  return out;
}

lists::Book local_book(const acc::Book& book) {
  lists::Book out;
  for (const auto& i : book.items)
    out.items.push_back({lists::clean_field(i.target), lists::clean_field(i.name), i.added, i.changed});
  for (const auto& t : book.deleted) out.deleted.push_back({t.target, t.at});
  return out;
}

}  // namespace zavc::ui::account_ui
