#include "zavc/account/sync.hpp"

#include <algorithm>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "zavc/account/link.hpp"
#include "zavc/core/json.hpp"

namespace zavc::account {
namespace {

using Record = std::variant<BookItem, Tombstone>;

std::uint64_t record_time(const Record& r) {
  return std::holds_alternative<BookItem>(r) ? std::get<BookItem>(r).changed : std::get<Tombstone>(r).at;
}

std::string upload_body(std::string_view blob, std::int64_t version) {
  std::string body = "{\"blob\":";
  detail::append_json_string(body, base64_encode(blob));
  body += fmt::format(",\"version\":{}}}", version);
  return body;
}

}  // namespace

Book merge_books(const Book& local, const Book& remote, std::uint64_t now) {
  std::unordered_map<std::string, Record> table;
  for (const Book* b : {&local, &remote}) {
    for (const auto& item : b->items) {
      auto [it, fresh] = table.try_emplace(item.target, item);
      if (!fresh && item.changed > record_time(it->second)) it->second = item;
    }
  }
  for (const Book* b : {&local, &remote}) {
    for (const auto& t : b->deleted) {
      auto [it, fresh] = table.try_emplace(t.target, t);
      if (fresh) continue;
      bool wins = std::holds_alternative<Tombstone>(it->second) ? t.at > record_time(it->second)
                                                                : t.at >= record_time(it->second);
      if (wins) it->second = t;
    }
  }
  Book out;
  for (auto& [target, r] : table) {
    if (auto* item = std::get_if<BookItem>(&r)) {
      out.items.push_back(std::move(*item));
    } else {
      auto& t = std::get<Tombstone>(r);
      std::uint64_t age = now > t.at ? now - t.at : 0;
      if (age <= k_tombstone_max_age) out.deleted.push_back(std::move(t));
    }
  }
  std::sort(out.items.begin(), out.items.end(), [](const BookItem& a, const BookItem& b) {
    return std::tie(a.added, a.target) < std::tie(b.added, b.target);
  });
  std::sort(out.deleted.begin(), out.deleted.end(),
            [](const Tombstone& a, const Tombstone& b) { return a.target < b.target; });
  return out;
}

core::Task<Result<Book>> sync_book(AccountClient client, std::string token, BookKey key, Book local) {
  for (int attempt = 1;; ++attempt) {
    auto fetched = co_await fetch_book(client, token);
    if (!fetched) co_return fail(fetched.error());
    Book remote;
    if (fetched->blob) {
      auto opened = decrypt_book(key, *fetched->blob);
      if (!opened) co_return fail(opened.error());
      remote = std::move(*opened);
    }
    auto now = client.clock().unix_secs();
    Book merged = merge_books(local, remote, now > 0 ? static_cast<std::uint64_t>(now) : 0);
    if (fetched->version > 0 && merged == remote) co_return merged;

    auto blob = seal_book(key, merged);
    if (!blob) co_return fail(blob.error());
    HttpRequest req = client.request("PUT", "/api/v1/account/addressbook", token);
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = upload_body(*blob, fetched->version);
    auto reply = co_await check_reply(client, std::move(req));
    if (!reply) {
      if (api_status(reply.error()) != 409) co_return fail(reply.error());
      if (attempt >= k_sync_attempts)
        co_return fail("книгу одновременно меняют на другом компьютере — попробуйте ещё раз");
      continue;
    }
    auto parsed = json::parse_strict(reply->body);
    if (!parsed) co_return fail(Error("сервер прислал неверный ответ", parsed.error()));
    if (auto version = json::get_i64(*parsed, "version"); !version)
      co_return fail(Error("сервер прислал неверный ответ", version.error()));
    co_return merged;
  }
}

}  // namespace zavc::account
