/*
 * Checks the merging of two address books and the sync that fetches the server's copy, merges it
 * with the local one and uploads the result when needed. BookServer plays the server's side behind
 * the fake transport, with a version number that guards against lost updates. Merge rules are
 * tested directly as a table. Sync tests set the server's state, run one sync, then look at the
 * returned book, the stored book and the number of GET and PUT requests.
 */
#include <gtest/gtest.h>

#include "fake_http.hpp"
#include "zavc/account/link.hpp"
#include "zavc/account/sync.hpp"
#include "zavc/core/json.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::account;
using zavc::test::run_task;

namespace {

BookKey test_key() {
  std::array<std::uint8_t, 32> raw;
  raw.fill(0x11);
  return BookKey(raw);
}

// The address-book endpoints of a server: a version, a blob, and scripted
// answers for the next uploads.
struct BookServer {
  std::int64_t version = 0;
  // Held as raw sealed bytes and turned into base64 just for the reply. With no value, the reply
  // carries null.
  std::optional<std::string> blob;
  std::deque<std::uint16_t> upload_answers;  // statuses for the next PUTs; empty: accept

  Result<HttpResponse> handle(const fake::SeenRequest& r) {
    if (r.method == "GET") {
      json::Json j = json::Json::object();
      j["version"] = version;
      j["blob"] = blob ? json::Json(base64_encode(*blob)) : json::Json(nullptr);
      return fake::reply(200, json::dump(j));
    }
    // Reads are answered before this point, so scripted statuses are spent on uploads alone. They
    // leave version and blob unchanged, whatever the upload contained.
    if (!upload_answers.empty()) {
      auto status = upload_answers.front();
      upload_answers.pop_front();
      return fake::reply(status, status == 409 ? R"({"error":"версия устарела"})" : "");
    }
    auto body = json::parse_strict(r.body);
    // An upload must name the version the server still holds. A match stores the blob and raises
    // the version, so a second upload based on the same fetch gets 409.
    if (!body || (*body)["version"].get<std::int64_t>() != version) return fake::reply(409, "{}");
    blob = base64_decode((*body)["blob"].get<std::string>());
    ++version;
    return fake::reply(200, "{\"version\":" + std::to_string(version) + "}");
  }
};

struct SyncFixture {
  std::shared_ptr<fake::FakeHttp> http = std::make_shared<fake::FakeHttp>();
  // A fixed time that the merge uses to judge the age of removals; a removal at 999'999'000 is
  // 1000 seconds old.
  core::ManualClock clock{core::WallTime(std::chrono::seconds(1'000'000'000))};
  AccountClient client = *AccountClient::with_transport("https://acc.example", http, &clock);
  BookServer server;

  SyncFixture() {
    // The handler captures this fixture's address, so the fixture must stay where it was built.
    http->on_request([this](const fake::SeenRequest& r) { return server.handle(r); });
  }
  Result<Book> sync(Book local) { return run_task(sync_book(client, "tok", test_key(), std::move(local))); }
  // Needs a stored blob that opens with the test key, since both are dereferenced unchecked.
  Book server_book() const { return *decrypt_book(test_key(), *server.blob); }
};

// The change time comes second here because most cases vary it, while BookItem itself wants the
// added time before it.
BookItem item(std::string target, std::uint64_t changed, std::string name = "n", std::uint64_t added = 1) {
  return BookItem{std::move(target), std::move(name), added, changed};
}

}  // namespace

TEST(BookMerge, Table) {
  const std::uint64_t late = 100'000'000;  // for the age limit; the other cases merge at 1000
  // The newer change wins, and a tie goes to the local side. A removal beats a change of the same
  // second: removed at 150, an item changed at 150 stays away, and one changed at 151 returns.
  // Removals are dropped at 15'552'000 seconds, which is 180 days, so one aged 15'551'999 is kept.
  // One dated after now is kept as well, though subtracting its time from now in unsigned
  // arithmetic would wrap to a huge age.
  struct Case {
    const char* what;
    Book local, remote;
    Book merged;
    std::uint64_t now = 1000;
  } cases[] = {
      {"newer remote wins", {{item("a", 100, "old")}}, {{item("a", 200, "new")}}, {{item("a", 200, "new")}}},
      {"tie: local wins", {{item("a", 200, "mine")}}, {{item("a", 200, "theirs")}}, {{item("a", 200, "mine")}}},
      {"tie inside one list: first wins",
       {{item("a", 5, "first"), item("a", 5, "second")}},
       {},
       {{item("a", 5, "first")}}},
      {"removal after change", {{}, {{"a", 150}}}, {{item("a", 100)}}, {{}, {{"a", 150}}}},
      {"removal in the same second", {{}, {{"a", 150}}}, {{item("a", 150)}}, {{}, {{"a", 150}}}},
      {"change after removal", {{}, {{"a", 150}}}, {{item("a", 151)}}, {{item("a", 151)}}},
      {"remote removal beats local item", {{item("a", 100)}}, {{}, {{"a", 100}}}, {{}, {{"a", 100}}}},
      {"two removals", {{}, {{"a", 120}}}, {{}, {{"a", 130}}}, {{}, {{"a", 130}}}},
      {"removals at the age limit",
       {{}, {{"young", late - 15'551'999}, {"old", late - 15'552'000}, {"future", late + 10}}},
       {},
       {{}, {{"future", late + 10}, {"young", late - 15'551'999}}},
       late},
      {"order by added then target",
       {{item("c", 1, "n", 5), item("b", 1, "n", 9), item("a", 1, "n", 9)}, {{"z", 900}, {"m", 900}}},
       {{item("0", 1, "n", 7)}},
       {{item("c", 1, "n", 5), item("0", 1, "n", 7), item("a", 1, "n", 9), item("b", 1, "n", 9)},
        {{"m", 900}, {"z", 900}}}},
  };
  for (const auto& c : cases) {
    Book merged = merge_books(c.local, c.remote, c.now);
    EXPECT_EQ(merged.items, c.merged.items) << c.what;
    EXPECT_EQ(merged.deleted.size(), c.merged.deleted.size()) << c.what;
    EXPECT_TRUE(merged == c.merged) << c.what;
  }
}

TEST(BookSync, EmptyServerGetsAnEmptyBook) {
  SyncFixture f;
  auto r = f.sync(Book{});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(f.http->count("GET"), 1u);
  // Both books are empty, but the server has no blob at all, so one is still uploaded.
  EXPECT_EQ(f.http->count("PUT"), 1u);
  EXPECT_EQ(f.server.version, 1);
  EXPECT_EQ(f.server_book(), Book{});
  // The upload: blob then version, the version fetched.
  auto body = f.http->seen()[1].body;
  // rfind with position 0 tests just the start of the body, so together with the next check it
  // pins the order of the two members.
  EXPECT_EQ(body.rfind("{\"blob\":\"", 0), 0u);
  EXPECT_NE(body.find("\",\"version\":0}"), std::string::npos);
  EXPECT_EQ(f.http->seen()[1].header("Authorization"), "Bearer tok");
}

TEST(BookSync, NothingChangedUploadsNothing) {
  SyncFixture f;
  Book book{{item("a", 10)}, {}};
  f.server.version = 5;
  // Once merged, the book equals the one fetched, so there is no reason for an upload and the
  // version stays at 5.
  f.server.blob = *seal_book(test_key(), book);
  auto r = f.sync(book);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, book);
  EXPECT_EQ(f.http->count("GET"), 1u);
  EXPECT_EQ(f.http->count("PUT"), 0u);
}

TEST(BookSync, MergesBothWays) {
  SyncFixture f;
  f.server.version = 2;
  f.server.blob = *seal_book(test_key(), Book{{item("remote", 10)}, {{"gone", 999'999'000}}});
  // The local "gone" was last changed at 5, long before the server's removal at 999'999'000, so it
  // disappears. The two other items each exist on one side and are both kept.
  auto r = f.sync(Book{{item("local", 10), item("gone", 5)}, {}});
  ASSERT_TRUE(r);
  Book expected{{item("local", 10), item("remote", 10)}, {{"gone", 999'999'000}}};
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(f.server_book(), expected);
  EXPECT_EQ(f.server.version, 3);
}

TEST(BookSync, ConflictsRetryFromTheFetch) {
  SyncFixture f;
  // Three refusals are followed by an accepted upload. Each attempt starts with a new fetch,
  // because the old version number would be refused again, hence four of each request.
  f.server.upload_answers = {409, 409, 409};
  auto r = f.sync(Book{{item("a", 1)}, {}});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(f.http->count("GET"), 4u);
  EXPECT_EQ(f.http->count("PUT"), 4u);

  SyncFixture g;
  // A fourth refusal uses up the attempts. The sync then gives up with its own message instead of
  // the server's.
  g.server.upload_answers = {409, 409, 409, 409};
  auto lost = g.sync(Book{{item("a", 1)}, {}});
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().text(), "книгу одновременно меняют на другом компьютере — попробуйте ещё раз");
  EXPECT_EQ(g.http->count("GET"), 4u);
  EXPECT_EQ(g.http->count("PUT"), 4u);
}

TEST(BookSync, OtherFailuresAreNotRetried) {
  SyncFixture f;
  f.server.upload_answers = {500};
  auto r = f.sync(Book{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "сервер ответил 500");
  EXPECT_EQ(api_status(r.error()), 500);
  EXPECT_EQ(f.http->count("PUT"), 1u);

  // A 401 reaches the caller with its status: it forgets the login.
  SyncFixture g;
  // Replaces the fixture's handler, so the very first fetch is refused.
  g.http->on_request(
      [](const fake::SeenRequest&) { return Result<HttpResponse>(fake::reply(401, R"({"error":"войдите"})")); });
  auto expired = g.sync(Book{});
  ASSERT_FALSE(expired);
  EXPECT_EQ(api_status(expired.error()), 401);

  // A book sealed under another key is not overwritten.
  SyncFixture h;
  std::array<std::uint8_t, 32> other;
  other.fill(0x22);
  h.server.version = 4;
  // The fetched blob cannot be opened with the test key. The sync stops before uploading, because
  // replacing the blob would destroy a book that its own key can still open.
  h.server.blob = *seal_book(BookKey(other), Book{});
  auto foreign = h.sync(Book{});
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().text(), "книгу не удалось расшифровать — пароль меняли на другом компьютере?");
  EXPECT_EQ(h.http->count("PUT"), 0u);

  // An upload reply that is not a VersionReply fails the sync.
  SyncFixture k;
  // The fetch succeeds without a blob, so the sync goes on to upload. A status of 200 is not
  // enough there: the body must also parse.
  k.http->on_request([](const fake::SeenRequest& r) {
    return Result<HttpResponse>(r.method == "GET" ? fake::reply(200, R"({"version":0})") : fake::reply(200, "ok"));
  });
  EXPECT_FALSE(k.sync(Book{}));
}
