// The account check: a throw-away account registered with this host linked,
// two address books merged into one encrypted book, a second login reading
// it, logout, unlinking and deletion, which always runs once registration
// has succeeded.
#include <fmt/format.h>

#include "selftest/checks.hpp"
#include "selftest/output.hpp"
#include "zavc/account/book.hpp"
#include "zavc/account/client.hpp"
#include "zavc/account/sync.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/text.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::selftest {

namespace {

// The account's password: a setting, never printed or logged.
constexpr std::string_view k_password_default = "самопроверка-пароль-42";
// The .invalid top-level domain is reserved and never resolves, so the made-up address cannot
// belong to a real mailbox.
constexpr std::string_view k_domain = "example.invalid";

// An unset, empty or non-UTF-8 variable falls back to the default. Registration, the second login
// and the deletion each call this, so the value must stay the same for the whole run.
account::SecretText password() {
  const char* v = std::getenv("ZAVC_SELFTEST_PASSWORD");
  if (v && *v && text::is_valid_utf8(v)) return account::SecretText(std::string_view(v));
  return account::SecretText(k_password_default);
}

std::string debug_form(const std::vector<account::Device>& devices) {
  std::string out = "[";
  for (const auto& d : devices) {
    // The opening bracket already counts as one character, so a longer text means an entry came
    // before; no devices give "[]".
    if (out.size() > 1) out += ", ";
    out += fmt::format("Device {{ id: \"{}\", online: {}, platform: {}, last_seen_day: {}, linked_at: {} }}", d.id,
                       d.online, d.platform, d.last_seen_day, d.linked_at);
  }
  return out + "]";
}

// Used in the failure text of the merge check. The separator is chosen while the string is still
// empty for the first entry, so only later entries get a comma.
std::string debug_form(const account::Book& b) {
  std::string items, deleted;
  for (const auto& i : b.items) {
    items += fmt::format("{}BookItem {{ target: \"{}\", name: \"{}\", added: {}, changed: {} }}",
                         items.empty() ? "" : ", ", i.target, i.name, i.added, i.changed);
  }
  for (const auto& t : b.deleted) {
    deleted += fmt::format("{}Tombstone {{ target: \"{}\", at: {} }}", deleted.empty() ? "" : ", ", t.target, t.at);
  }
  return fmt::format("Book {{ items: [{}], deleted: [{}] }}", items, deleted);
}

// An error from reading the extra CA ends the check before any request is made.
Result<account::AccountClient> make_client(const net::ServerConfig& server) {
  account::ClientOptions options;
  auto pem = account::extra_ca_pem_from_env();
  if (!pem) return fail(std::move(pem.error()));
  options.http.extra_ca_pem = std::move(*pem);
  return account::AccountClient::create(account::base_url_from_env(server.base_url), std::move(options));
}

// Steps after registration; the first failure is returned, the account is
// deleted by the caller either way.
core::Task<Result<void>> after_registration(const account::AccountClient& client, const std::string& email,
                                            const account::Saved& saved, const account::Me& me, std::uint32_t host_id) {
  // The parameters are references held across suspensions; they stay valid because check_account
  // keeps the objects in its own frame while it awaits this task.
  if (me.email != email) co_return fail("сервер вернул другой e-mail");
  const std::string id_text = sign::device_id::fmt(host_id);
  bool linked = false;
  // One match is enough and later devices cannot reset it; an empty list leaves it false and fails
  // the check.
  for (const auto& d : me.devices) linked = linked || d.id == id_text;
  if (!linked) co_return fail("устройство не привязалось: " + debug_form(me.devices));
  auto key = account::book_key_from_hex(saved.book_key);
  if (!key) co_return fail(std::move(key.error()));
  account::Book first_local{{account::BookItem{"111-222-333", "Офис", 10, 10}}, {}};
  auto one = co_await account::sync_book(client, saved.token, *key, std::move(first_local));
  if (!one) co_return fail(std::move(one.error()));
  account::Book second_local{{account::BookItem{"444-555-666", "Дом", 20, 20}}, {}};
  // This local book knows nothing of the first entry, so a result of two items must have taken the
  // other one from the server: the expected sizes are 1, then 2.
  auto two = co_await account::sync_book(client, saved.token, *key, std::move(second_local));
  if (!two) co_return fail(std::move(two.error()));
  if (one->items.size() != 1 || two->items.size() != 2) co_return fail("книга не слилась: " + debug_form(*two));

  auto stored = co_await account::fetch_book(client, saved.token);
  if (!stored) co_return fail(std::move(stored.error()));
  if (!stored->blob) co_return fail("книги нет на сервере");
  // Looks for the first entry's name in the raw blob, which would show a book stored in the clear.
  // The lossy conversion is there because the blob need not be valid UTF-8.
  if (text::lossy_utf8(*stored->blob).find("Офис") != std::string::npos) {
    co_return fail("книга на сервере не зашифрована");
  }

  // Signs in to the existing account this time and passes no device, so the host's link is left to
  // the first login.
  auto second = co_await account::login(client, email, password(), false, std::nullopt);
  if (!second) co_return fail(std::move(second.error()));
  const account::Saved second_login = second->first;
  auto again = co_await account::fetch_book(client, second_login.token);
  if (!again) co_return fail(std::move(again.error()));
  // The key comes from the second login's own reply, not from the first, so a match below shows
  // that either login can open the book.
  auto second_key = account::book_key_from_hex(second_login.book_key);
  if (!second_key) co_return fail(std::move(second_key.error()));
  auto book = account::decrypt_book(*second_key, again->blob.value_or(""));
  if (!book) co_return fail(std::move(book.error()));
  if (*book != *two) co_return fail("книга с другого входа не совпала");
  // Ends the second token only; the unlinking and the deletion still go through the first one.
  ZAVC_CO_TRY(co_await account::logout(client, second_login.token));

  ZAVC_CO_TRY(co_await account::unlink_device(client, saved.token, id_text));
  auto after = co_await account::fetch_me(client, saved.token);
  if (!after) co_return fail(std::move(after.error()));
  // The host was the only device this check linked, so nothing may remain.
  if (!after->devices.empty()) co_return fail("устройство не отвязалось");
  co_return Result<void>{};
}

}  // namespace

core::Task<Result<void>> check_account(Context& cx) {
  const Instant start = std::chrono::steady_clock::now();
  auto client = make_client(cx.server);
  if (!client) co_return fail(std::move(client.error()));
  auto random = sign::crypto::random16();
  if (!random) co_return fail(std::move(random.error()));
  std::string email = "selftest-";
  // Six random bytes become twelve hex digits, zero-padded: 0x0a gives "0a". Each run thus gets
  // its own address, and repeated runs do not collide on one account.
  for (int i = 0; i < 6; ++i) email += fmt::format("{:02x}", (*random)[i]);
  email += fmt::format("@{}", k_domain);
  // Checked before registration, so a bad id fails while there is no account to delete yet.
  auto id = sign::device_id::check(cx.host_id);
  if (!id) co_return fail(std::move(id.error()));
  std::optional<account::LinkDevice> link = account::LinkDevice{*id, cx.host_key};
  auto registered = co_await account::login(*client, email, password(), true, std::move(link));
  if (!registered) co_return fail(std::move(registered.error()));
  const account::Saved saved = registered->first;
  const account::Me me = registered->second;

  // The outcome is kept instead of returned at once, so the deletion below runs after a failed
  // step too. An early return added between registration and the deletion would leave the account
  // on the server.
  auto held = co_await after_registration(*client, email, saved, me, cx.host_id);
  auto deleted = co_await account::delete_account(*client, saved.token, password());
  // A failed step is reported ahead of a failed deletion, since it came first; the deletion's own
  // error shows only when the steps passed.
  if (!held) co_return held;
  if (!deleted) co_return deleted;
  // Reached only when everything passed, so the time printed covers the deletion as well.
  print_line(fmt::format("      аккаунт: регистрация, привязка устройства, книга (шифр, слияние), удаление — {} мс",
                         ms_since(start)));
  co_return Result<void>{};
}

}  // namespace zavc::selftest
