// The card fetch pass over a scripted server session: due IDs in ascending
// chunks, empty cards for IDs without a profile, pictures checked against
// their hash, a failed request abandoning the pass, and the profile
// requests' replies of the wrong kind.
#include "zavc/messenger/profile_net.hpp"

#include <gtest/gtest.h>

#include <map>

#include "test_files.hpp"
#include "zavc/sign/primitives.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::messenger {
namespace {

namespace fs = std::filesystem;
using test::get;
using test::put;

std::string digest(const std::string& bytes) {
  auto d = sign::crypto::sha256(sign::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return std::string(d.begin(), d.end());
}

// Answers ProfileGet from a table; pictures only for single fetches, as
// the server sends them.
struct ScriptedServer {
  std::map<std::uint32_t, proto::Profile> profiles;
  std::vector<proto::ProfileGetRequest> gets;
  int fail_after = -1;  // requests answered before the link fails
  bool wrong_kind = false;
  std::vector<std::string> features{"profile/1"};
};

class ScriptedSession final : public ServerSession {
 public:
  explicit ScriptedSession(ScriptedServer& s) : s_(s) {}
  bool has_feature(std::string_view f) const override {
    return std::find(s_.features.begin(), s_.features.end(), f) != s_.features.end();
  }
  core::Task<Result<proto::RdvServerMsg>> exchange(proto::RdvClientMsg req) override {
    if (s_.fail_after == 0) co_return std::unexpected(server_unavailable("связь с сервером потеряна"));
    if (s_.fail_after > 0) --s_.fail_after;
    proto::RdvServerMsg reply;
    if (s_.wrong_kind) {
      reply.mutable_ack();
      co_return reply;
    }
    if (!req.has_profile_get()) {
      reply.mutable_error()->set_code(proto::Error::BadRequest);
      co_return reply;
    }
    s_.gets.push_back(req.profile_get());
    auto* list = reply.mutable_profiles();
    for (auto id : req.profile_get().device_ids()) {
      auto it = s_.profiles.find(id);
      if (it == s_.profiles.end()) continue;
      auto* p = list->add_profiles();
      *p = it->second;
      if (!req.profile_get().single()) p->clear_avatar();
    }
    co_return reply;
  }

 private:
  ScriptedServer& s_;
};

struct ScriptedPort final : NetPort {
  ScriptedServer* server = nullptr;
  std::optional<std::uint32_t> my_id() const override { return 1; }
  std::shared_ptr<ServerSession> server_session() const override {
    return server ? std::make_shared<ScriptedSession>(*server) : nullptr;
  }
  std::optional<sign::Key32> pin_get(std::uint32_t) override { return std::nullopt; }
  PinAnswer pin_check_and_pin(std::uint32_t, const sign::Key32& k) override { return {PinOutcome::Pinned, k}; }
  std::shared_ptr<core::Watch<std::uint64_t>> session_signal() override { return nullptr; }
};

proto::Profile profile(std::uint32_t id, std::string nick, std::string picture = "") {
  proto::Profile p;
  p.set_device_id(id);
  p.set_nick(std::move(nick));
  if (!picture.empty()) {
    p.set_avatar_sha256(digest(picture));
    p.set_avatar(std::move(picture));
  }
  return p;
}

class RefreshTest : public ::testing::Test {
 protected:
  RefreshTest() {
    port_.server = &server_;
    cache_ = profiles::load(dir_.path(), [this] { ++changes_; });
  }
  void refresh(std::vector<std::uint32_t> ids, std::uint64_t max_age = profiles::k_card_max_age_ms) {
    zavc::test::run_task(
        profiles::refresh_cards(max_age, profiles::RefreshDeps{port_, *cache_, in_flight_, clock_}, std::move(ids)));
  }
  std::optional<profiles::Card> card(std::uint32_t id) { return profiles::card(*cache_, id); }
  fs::path picture(std::uint32_t id) { return profiles::avatar_path(dir_.path(), id); }

  zavc::test::TempDir dir_;
  core::ManualClock clock_{core::WallTime(std::chrono::milliseconds(1'700'000'000'000))};
  ScriptedServer server_;
  ScriptedPort port_;
  profiles::InFlight in_flight_;
  std::shared_ptr<profiles::ProfileCache> cache_;
  int changes_ = 0;
};

TEST_F(RefreshTest, FetchesDueIdsInChunksAndStoresCards) {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t id = 120; id > 100; id -= 2) ids.push_back(id);  // ten IDs, descending
  ids.push_back(102);                                                 // and a repeat
  server_.profiles[104] = profile(104, "anna", "JPEG-A");
  server_.profiles[106] = profile(106, "bob");
  server_.profiles[106].set_staff(true);
  put(picture(106), "old picture");  // bob no longer has one
  refresh(ids);

  ASSERT_GE(server_.gets.size(), 2u);
  EXPECT_EQ(server_.gets[0].device_ids_size(), 8);
  EXPECT_EQ(server_.gets[0].device_ids(0), 102u);
  EXPECT_EQ(server_.gets[0].device_ids(7), 116u);
  EXPECT_FALSE(server_.gets[0].single());
  EXPECT_EQ(server_.gets[1].device_ids_size(), 2);
  // Then one single fetch for the picture that is missing.
  ASSERT_EQ(server_.gets.size(), 3u);
  EXPECT_TRUE(server_.gets[2].single());
  EXPECT_EQ(server_.gets[2].device_ids(0), 104u);

  const std::uint64_t now = 1'700'000'000'000;
  auto anna = card(104);
  ASSERT_TRUE(anna);
  EXPECT_EQ(anna->nick, "anna");
  EXPECT_EQ(anna->avatar,
            engine::hex(sign::ByteView(reinterpret_cast<const std::uint8_t*>(digest("JPEG-A").data()), 32)));
  EXPECT_EQ(anna->fetched_ms, now);
  EXPECT_EQ(get(picture(104)), "JPEG-A");
  EXPECT_TRUE(card(106)->staff);
  EXPECT_FALSE(fs::exists(picture(106)));
  // No profile: an empty card with the fetch time, so it is not asked again soon.
  auto none = card(120);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->nick, "");
  EXPECT_EQ(none->fetched_ms, now);
  EXPECT_EQ(changes_, 1);
  EXPECT_NE(get(dir_ / "profiles.json").find("\"nick\":\"anna\""), std::string::npos);
  EXPECT_TRUE(in_flight_.empty());

  // Fresh cards are not asked for; exactly the maximum age is still fresh.
  server_.gets.clear();
  clock_.advance(std::chrono::milliseconds(profiles::k_card_max_age_ms));
  refresh(ids);
  EXPECT_TRUE(server_.gets.empty());
  EXPECT_EQ(changes_, 1);
  clock_.advance(std::chrono::milliseconds(1));
  refresh({104});
  // The picture is there with the same hash: no download this time.
  ASSERT_EQ(server_.gets.size(), 1u);
  EXPECT_FALSE(server_.gets[0].single());
}

TEST_F(RefreshTest, PictureMustMatchItsHash) {
  server_.profiles[104] = profile(104, "anna", "JPEG-A");
  server_.profiles[104].set_avatar("JPEG-B");  // the bytes do not match the hash
  refresh({104});
  EXPECT_FALSE(card(104)->avatar.empty());
  EXPECT_FALSE(fs::exists(picture(104)));
  // The next due pass tries again, since the file is still missing.
  server_.profiles[104] = profile(104, "anna", "JPEG-A");
  clock_.advance(std::chrono::minutes(11));
  refresh({104});
  EXPECT_EQ(get(picture(104)), "JPEG-A");
}

// A search answer is stored first: its card names the new picture while the
// old one is still saved. The pass that follows downloads the new one.
TEST_F(RefreshTest, ACardStoredFromASearchGetsItsNewPicture) {
  put(picture(104), "JPEG-OLD");
  server_.profiles[104] = profile(104, "anna", "JPEG-NEW");
  profiles::store_cards(*cache_, std::vector<proto::Profile>{server_.profiles[104]});
  refresh({104});
  EXPECT_EQ(get(picture(104)), "JPEG-NEW");
}

// Pictures go into a folder of the owner's only and replace the old file
// whole: a link left at the picture's place is replaced, never written through.
TEST_F(RefreshTest, PicturesAreWrittenPrivatelyAndWhole) {
  server_.profiles[104] = profile(104, "anna", "JPEG-A");
  server_.profiles[106] = profile(106, "bob", "JPEG-B");
  fs::create_directories(picture(106).parent_path());
  fs::permissions(picture(106).parent_path(), fs::perms::owner_all);
  put(dir_ / "elsewhere.txt", "not a picture");
  fs::create_symlink(dir_ / "elsewhere.txt", picture(106));
  refresh({104, 106});
  EXPECT_EQ(get(picture(104)), "JPEG-A");
  EXPECT_EQ(get(picture(106)), "JPEG-B");
  EXPECT_FALSE(fs::is_symlink(picture(106)));
  EXPECT_EQ(get(dir_ / "elsewhere.txt"), "not a picture");
  EXPECT_EQ(fs::status(picture(104)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(picture(104).parent_path());

  // A fresh folder is the owner's only; a file in its place keeps the
  // picture out, and the cards are still kept.
  server_.profiles[108] = profile(108, "vera", "JPEG-V");
  refresh({108});
  EXPECT_EQ(fs::status(picture(108).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove_all(picture(108).parent_path());
  put(picture(108).parent_path(), "a file");
  server_.profiles[110] = profile(110, "gleb", "JPEG-G");
  test::LogLines log("warn");
  refresh({110});
  EXPECT_EQ(card(110)->nick, "gleb");
  EXPECT_TRUE(log.has("картинка профиля не сохранена"));
}

TEST_F(RefreshTest, FailedRequestAbandonsThePass) {
  for (std::uint32_t id = 1; id <= 10; ++id) server_.profiles[id] = profile(id, "u" + std::to_string(id));
  server_.fail_after = 1;  // the second chunk fails
  test::LogLines log("debug");
  refresh({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_FALSE(card(1));
  EXPECT_EQ(changes_, 0);
  EXPECT_FALSE(fs::exists(dir_ / "profiles.json"));
  EXPECT_TRUE(in_flight_.empty());
  EXPECT_TRUE(log.has("профили не получены"));

  // Without a session, or without the feature, nothing is asked.
  server_.fail_after = -1;
  server_.gets.clear();
  server_.features.clear();
  refresh({1});
  port_.server = nullptr;
  refresh({1});
  EXPECT_TRUE(server_.gets.empty());
  EXPECT_FALSE(card(1));
}

TEST_F(RefreshTest, IdsTakenByAnotherPassAreSkipped) {
  server_.profiles[5] = profile(5, "five");
  std::uint32_t busy[] = {5};
  ASSERT_EQ(in_flight_.take(busy).size(), 1u);
  refresh({5, 6});
  ASSERT_EQ(server_.gets.size(), 1u);
  ASSERT_EQ(server_.gets[0].device_ids_size(), 1);
  EXPECT_EQ(server_.gets[0].device_ids(0), 6u);
  EXPECT_FALSE(card(5));
  in_flight_.release(busy);
}

TEST_F(RefreshTest, RepliesOfTheWrongKind) {
  server_.wrong_kind = true;
  auto set = zavc::test::run_task(social::profile_set(port_, proto::ProfileSetRequest{}));
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().text().rfind("неожиданный ответ сервера: ", 0), 0u) << set.error().text();
  auto got = zavc::test::run_task(social::profile_get(port_, 5));
  ASSERT_FALSE(got);
  auto found = zavc::test::run_task(social::send_request(port_, "@five"));
  ASSERT_FALSE(found);
  server_.wrong_kind = false;
  EXPECT_FALSE(*zavc::test::run_task(social::profile_get(port_, 5)));  // no profile: none, not an error
}

}  // namespace
}  // namespace zavc::messenger
