// The profile requests against an in-memory database: set with its
// statuses, get of several IDs, search by nickname prefix and by ID, the
// avatar and its SHA-256, and the owner taken from the session.
#include <gtest/gtest.h>

#include <map>

#include "profile/profile_service.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/sign/primitives.hpp"
#include "zavc/wire/jpeg.hpp"

namespace zavc::server::profile {
namespace {

using Key = std::array<std::uint8_t, 32>;
using Status = proto::ProfileSetResult;

// The seed changes the pattern, so two seeds give different pictures: at i = 100, seed 1 writes
// 100 and seed 3 writes 300 % 251 = 49.
std::string avatar_bytes(std::uint8_t seed = 1) {
  std::vector<std::uint8_t> rgba(64 * 64 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * seed % 251);
  auto j = *wire::encode_jpeg(rgba, 64, 64, 80);
  return std::string(j.begin(), j.end());
}

std::string sha(const std::string& bytes) {
  auto d = sign::crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return std::string(d.begin(), d.end());
}

// Leaves the picture fields unset; a test that needs a picture sets both the bytes and avatar_op
// on the result.
proto::ProfileSetRequest request(std::string nick, std::string name = "", std::string bio = "",
                                 bool discoverable = true) {
  proto::ProfileSetRequest r;
  r.set_nick(std::move(nick));
  r.set_name(std::move(name));
  r.set_bio(std::move(bio));
  r.set_discoverable(discoverable);
  return r;
}

class ProfileServiceTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each starts with an empty database. The
  // checks are EXPECT because ASSERT cannot return from a constructor. The service keeps working
  // with a pointer to clock_, which is declared before service_ and so outlives the fixture's hold
  // on it.
  ProfileServiceTest() {
    auto store = ProfileStore::open(":memory:");
    EXPECT_TRUE(store) << store.error().full();
    service_ = *ProfileService::open(std::move(*store), &clock_);
    for (std::uint32_t id : {k_a, k_b, k_c}) {
      Key k{};
      // Each device gets a key of one repeated byte, its ID modulo 256: 29 for k_a, 11 for k_b and
      // 18 for k_c. As these differ, a key attached to the wrong profile shows up, and tests can
      // work out the expected key from the ID.
      k.fill(static_cast<std::uint8_t>(id % 256));
      keys_[id] = k;
    }
    // Plays the registry: nullopt means the ID is not registered. It looks into keys_ at the time
    // of the call, so a device that a test adds later is found as well.
    key_of_ = [this](std::uint32_t id) -> std::optional<Key> {
      auto it = keys_.find(id);
      if (it == keys_.end()) return std::nullopt;
      return it->second;
    };
  }

  // The owner is an argument of its own, as it would come from the session, and not a field of the
  // request. The stored profile in the reply is dropped here.
  Status::ProfileStatus set(std::uint32_t owner, const proto::ProfileSetRequest& r) {
    return service_->set(owner, r, key_of_).status();
  }
  // For requests that must succeed; a test that expects an error calls the service directly.
  proto::Profiles get(std::vector<std::uint32_t> ids, bool single = false) {
    proto::ProfileGetRequest r;
    for (auto id : ids) r.add_device_ids(id);
    r.set_single(single);
    auto out = service_->get(r, key_of_);
    EXPECT_TRUE(out) << out.error().full();
    return out ? *out : proto::Profiles{};
  }
  // Keeps the answer's order, so comparing with a list of IDs checks the ranking as well as the
  // hits.
  std::vector<std::uint32_t> search(std::string_view q) {
    auto out = service_->search(q, key_of_);
    EXPECT_TRUE(out) << out.error().full();
    std::vector<std::uint32_t> ids;
    if (out)
      for (const auto& p : out->profiles()) ids.push_back(p.device_id());
    return ids;
  }

  static constexpr std::uint32_t k_a = 482913053, k_b = 100000011, k_c = 123456786;
  // The clock stands still unless a test moves it, so a save time can be compared exactly.
  core::ManualClock clock_{core::WallTime(std::chrono::seconds(1'700'000'000))};
  std::shared_ptr<ProfileService> service_;
  std::map<std::uint32_t, Key> keys_;
  KeyOf key_of_;
};

TEST_F(ProfileServiceTest, SetStatuses) {
  struct Case {
    const char* what;
    proto::ProfileSetRequest req;
    Status::ProfileStatus status;
  };
  auto with_avatar = [](proto::ProfileSetRequest r, std::string bytes, proto::ProfileSetRequest::AvatarOp op) {
    r.set_avatar(std::move(bytes));
    r.set_avatar_op(op);
    return r;
  };
  // The cases run in order for one owner on one database, so later ones save over earlier ones.
  // The text cases sit one past a limit: 33 characters in a name, seven lines in a bio. The
  // oversized picture is a good JPEG with 12,288 zero bytes behind it, refused for its length
  // alone, and 7 is a picture action the service does not know.
  const std::vector<Case> cases{
      {"plain", request("alice", "Алиса", "о себе"), Status::Ok},
      {"no nickname", request("", "Алиса"), Status::Ok},
      {"short nickname", request("al"), Status::NickInvalid},
      {"nickname with @", request("@alice"), Status::NickInvalid},
      {"reserved nickname", request("zav_support"), Status::NickReserved},
      {"reserved name", request("", "Поддержка Zavlink"), Status::NameReserved},
      {"long name", request("alice", std::string(33, 'x')), Status::TextInvalid},
      {"seven bio lines", request("alice", "", "1\n2\n3\n4\n5\n6\n7"), Status::TextInvalid},
      {"hidden character", request("alice", "Али\u200Bса"), Status::TextInvalid},
      {"empty picture", with_avatar(request("alice"), "", proto::ProfileSetRequest::Replace), Status::AvatarInvalid},
      {"not a JPEG", with_avatar(request("alice"), "GIF89a....", proto::ProfileSetRequest::Replace),
       Status::AvatarInvalid},
      {"too big",
       with_avatar(request("alice"), avatar_bytes() + std::string(12'288, '\0'), proto::ProfileSetRequest::Replace),
       Status::AvatarInvalid},
      {"unknown picture action", with_avatar(request("alice"), "", static_cast<proto::ProfileSetRequest::AvatarOp>(7)),
       Status::AvatarInvalid},
      {"picture", with_avatar(request("alice"), avatar_bytes(), proto::ProfileSetRequest::Replace), Status::Ok},
  };
  for (const auto& c : cases) EXPECT_EQ(set(k_a, c.req), c.status) << c.what;
}

TEST_F(ProfileServiceTest, NicknameCollisions) {
  // k_a holds "bobby" from here on. The attempts by k_b vary its letter case and its dots, and
  // neither makes a different nickname.
  ASSERT_EQ(set(k_a, request("bobby")), Status::Ok);
  EXPECT_EQ(set(k_b, request("bobby")), Status::NickTaken);
  EXPECT_EQ(set(k_b, request("Bobby")), Status::NickTaken);
  EXPECT_EQ(set(k_b, request("b.o.b.b.y")), Status::NickTaken);  // looks the same
  EXPECT_EQ(set(k_b, request("bobbi")), Status::Ok);             // "y" is no look-alike of "i"
  // The holder may save again under the same or a look-alike nickname.
  EXPECT_EQ(set(k_a, request("bobby")), Status::Ok);
  // Without its dot "bob.by" reads "bobby", the same look-alike key. The collision check therefore
  // has to leave out the device that is saving, or nobody could restyle their own nickname.
  EXPECT_EQ(set(k_a, request("bob.by")), Status::Ok);
  // A released nickname is free for others.
  EXPECT_EQ(set(k_a, request("alice")), Status::Ok);
  // k_a moved to "alice" just before, which frees "bobby" at once; k_b gives up "bobbi" for it in
  // the same save.
  EXPECT_EQ(set(k_b, request("bobby")), Status::Ok);
  // Any number of devices may have no nickname.
  EXPECT_EQ(set(k_a, request("")), Status::Ok);
  // k_a has already saved an empty nickname, so this second one shows that empty nicknames do not
  // collide with each other.
  EXPECT_EQ(set(k_c, request("")), Status::Ok);
}

TEST_F(ProfileServiceTest, SetAnswersTheStoredProfile) {
  auto req = request("Alice", "Алиса", "Привет\nмир", true);
  auto pic = avatar_bytes();
  req.set_avatar(pic);
  req.set_avatar_op(proto::ProfileSetRequest::Replace);
  auto r = service_->set(k_a, req, key_of_);
  ASSERT_EQ(r.status(), Status::Ok);
  const auto& p = r.profile();
  EXPECT_EQ(p.device_id(), k_a);
  // The request said "Alice"; the stored form is lower case.
  EXPECT_EQ(p.nick(), "alice");
  EXPECT_EQ(p.name(), "Алиса");
  EXPECT_EQ(p.bio(), "Привет\nмир");
  EXPECT_TRUE(p.discoverable());
  EXPECT_EQ(p.avatar_sha256(), sha(pic));
  // The reply to a save carries the picture's hash but not its bytes.
  EXPECT_TRUE(p.avatar().empty());
  // The time is the server's clock at the save, here the fixed value of clock_.
  EXPECT_EQ(p.updated_at_unix(), 1'700'000'000u);
  EXPECT_EQ(p.device_key(), std::string(32, static_cast<char>(k_a % 256)));
}

TEST_F(ProfileServiceTest, AvatarKeepReplaceRemove) {
  // Two valid but different pictures, so each step below can tell which one is stored.
  auto first = avatar_bytes(1), second = avatar_bytes(3);
  auto req = request("alice");
  req.set_avatar(first);
  req.set_avatar_op(proto::ProfileSetRequest::Replace);
  ASSERT_EQ(set(k_a, req), Status::Ok);

  // Asks for a single profile because only then do the picture bytes come back. If there is not
  // exactly one profile it returns "?" twice, which equals none of the expected pairs, not even
  // the empty one after a removal.
  auto picture = [&] {
    auto p = get({k_a}, true);
    return p.profiles_size() == 1 ? std::pair(p.profiles(0).avatar(), p.profiles(0).avatar_sha256())
                                  : std::pair(std::string("?"), std::string("?"));
  };
  EXPECT_EQ(picture(), std::pair(first, sha(first)));

  // Keep ignores any bytes sent along.
  req.set_avatar(second);
  req.set_avatar_op(proto::ProfileSetRequest::Keep);
  req.set_name("Алиса");
  // The save itself goes through and changes the name; only the picture bytes are passed over.
  ASSERT_EQ(set(k_a, req), Status::Ok);
  EXPECT_EQ(picture(), std::pair(first, sha(first)));
  EXPECT_EQ(get({k_a}).profiles(0).name(), "Алиса");

  // The same request is reused throughout and still holds the second picture from the previous
  // step.
  req.set_avatar_op(proto::ProfileSetRequest::Replace);
  ASSERT_EQ(set(k_a, req), Status::Ok);
  EXPECT_EQ(picture(), std::pair(second, sha(second)));

  // A refused picture leaves the stored one.
  req.set_avatar("junk");
  ASSERT_EQ(set(k_a, req), Status::AvatarInvalid);
  EXPECT_EQ(picture(), std::pair(second, sha(second)));

  // The request still carries "junk" from the refused step. Ok here shows that the bytes are not
  // checked when the picture is being removed.
  req.set_avatar_op(proto::ProfileSetRequest::Remove);
  ASSERT_EQ(set(k_a, req), Status::Ok);
  // The hash has to go together with the picture, or a client would take the profile to have one.
  EXPECT_EQ(picture(), std::pair(std::string(), std::string()));
}

TEST_F(ProfileServiceTest, GetSeveralIds) {
  ASSERT_EQ(set(k_a, request("alice", "Алиса")), Status::Ok);
  auto req = request("bob", "Боб");
  req.set_avatar(avatar_bytes());
  req.set_avatar_op(proto::ProfileSetRequest::Replace);
  ASSERT_EQ(set(k_b, req), Status::Ok);
  // The staff mark is set through the store; the owner's save above did not ask for it.
  ASSERT_TRUE(service_->store().set_staff(k_b, true));

  // Order as asked, duplicates once, unknown IDs left out; k_c has no
  // profile but is registered, so its key comes back.
  auto batch = get({k_b, 999999999, k_a, k_b, k_c});
  // Five IDs go in and three profiles come out: the second k_b is dropped as a duplicate and
  // 999999999 as unregistered.
  ASSERT_EQ(batch.profiles_size(), 3);
  EXPECT_EQ(batch.profiles(0).device_id(), k_b);
  EXPECT_EQ(batch.profiles(0).nick(), "bob");
  EXPECT_TRUE(batch.profiles(0).staff());
  EXPECT_EQ(batch.profiles(0).avatar_sha256().size(), 32u);
  EXPECT_TRUE(batch.profiles(0).avatar().empty());  // pictures only for a single fetch
  EXPECT_EQ(batch.profiles(1).device_id(), k_a);
  EXPECT_FALSE(batch.profiles(1).staff());
  EXPECT_EQ(batch.profiles(2).device_id(), k_c);
  // A profile without a nickname still stands for a registered device, which its key below
  // confirms.
  EXPECT_TRUE(batch.profiles(2).nick().empty());
  EXPECT_EQ(batch.profiles(2).device_key().size(), 32u);
  for (const auto& p : batch.profiles())
    EXPECT_EQ(p.device_key(), std::string(32, static_cast<char>(p.device_id() % 256)));

  // Both entries are the same ID, so they count as one after duplicates are dropped and the
  // picture is included.
  auto single = get({k_b, k_b}, true);
  ASSERT_EQ(single.profiles_size(), 1);
  EXPECT_EQ(sha(single.profiles(0).avatar()), single.profiles(0).avatar_sha256());
  // Asked with `single` for several IDs, pictures stay home: eight of them
  // would overflow the reply's frame.
  auto several = get({k_b, k_a}, true);
  ASSERT_EQ(several.profiles_size(), 2);
  EXPECT_TRUE(several.profiles(0).avatar().empty());

  // An empty list of IDs is a valid request with an empty answer, not an error.
  EXPECT_EQ(get({}).profiles_size(), 0);
  proto::ProfileGetRequest nine;
  // Nine copies of one ID would shrink to a single profile, yet they are refused: the limit
  // applies to the list as sent, before duplicates are dropped.
  for (std::uint32_t i = 0; i < 9; ++i) nine.add_device_ids(k_a);
  auto refused = service_->get(nine, key_of_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ProfileError::TooManyIds));
}

TEST_F(ProfileServiceTest, SearchByNicknamePrefixAndById) {
  ASSERT_EQ(set(k_a, request("anna", "Анна")), Status::Ok);
  ASSERT_EQ(set(k_b, request("annabel", "Аннабель")), Status::Ok);
  // Not discoverable, but otherwise a match for "@an"; the cases below find this device only
  // through its ID.
  ASSERT_EQ(set(k_c, request("anton", "Антон", "", /*discoverable=*/false)), Status::Ok);

  struct Case {
    std::string query;
    std::vector<std::uint32_t> ids;
  };
  // Spaces around the query, a leading @ and letter case make no difference. k_b is the smaller
  // number but follows k_a, so hits are not sorted by ID. As an SQL LIKE pattern "a_n" would match
  // both "anna" and "annabel"; as plain text it is the start of neither. The last ID has no entry
  // in keys_ and finds nothing.
  const std::vector<Case> cases{
      {"@ann", {k_a, k_b}},
      {"  @Ann ", {k_a, k_b}},
      {"ann", {k_a, k_b}},
      {"@annabel", {k_b}},
      {"@anna", {k_a, k_b}},  // the exact match first
      {"@an", {k_a, k_b}},    // anton hides from search
      {"@anton", {}},
      {"@", {}},
      {"", {}},
      {"@a%", {}},  // no pattern characters reach the database
      {"@a_n", {}},
      {"@ann'--", {}},
      // An ID finds its device whatever its discoverable flag says.
      {"123-456-786", {k_c}},
      {"123 456 786", {k_c}},
      {"123456786", {k_c}},
      {"200-000-005", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.query), c.ids) << "«" << c.query << "»";
}

TEST_F(ProfileServiceTest, SearchResultsAreCapped) {
  // Twelve devices, "usera" to "userl", share the prefix. The test needs k_max_search_results to
  // be at most 12; if the cap grows past that, this loop has to grow with it.
  for (std::uint32_t i = 0; i < 12; ++i) {
    std::uint32_t id = 200000000 + i;
    // The entry in keys_ is what registers the new ID. Names of 32 and bios of 300 characters are
    // the longest allowed, so the capped answer is also about as large as its texts can make it.
    keys_[id] = Key{};
    ASSERT_EQ(set(id, request("user" + std::string(1, static_cast<char>('a' + i)), std::string(32, 'x'),
                              std::string(300, 'y'))),
              Status::Ok);
  }
  auto found = service_->search("@user", key_of_);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->profiles_size(), static_cast<int>(k_max_search_results));
  EXPECT_EQ(found->profiles(0).nick(), "usera");
}

TEST_F(ProfileServiceTest, AnswerSwitch) {
  proto::RdvClientMsg set_req;
  *set_req.mutable_profile_set() = request("alice");
  // The request names no device; the profile lands under k_a because that is the ID passed as the
  // session's.
  auto m = service_->answer(k_a, set_req, key_of_);
  ASSERT_TRUE(m.has_profile_set());
  EXPECT_EQ(m.profile_set().status(), Status::Ok);
  EXPECT_EQ(m.profile_set().profile().device_id(), k_a);

  proto::RdvClientMsg search_req;
  search_req.mutable_profile_search()->set_query("@alice");
  m = service_->answer(k_b, search_req, key_of_);
  ASSERT_TRUE(m.has_profiles());
  ASSERT_EQ(m.profiles().profiles_size(), 1);

  // The same refusal as with a direct get, but answer must turn the service's error into a reply
  // message with the BadRequest code.
  proto::RdvClientMsg too_many;
  for (int i = 0; i < 9; ++i) too_many.mutable_profile_get()->add_device_ids(k_a);
  m = service_->answer(k_b, too_many, key_of_);
  ASSERT_TRUE(m.has_error());
  EXPECT_EQ(m.error().code(), proto::Error::BadRequest);

  proto::RdvClientMsg other;
  // Calling the mutable accessor is enough to select this kind of message, even with nothing
  // filled in. It is not a profile request, and the switch has to answer it with an error instead
  // of an empty reply.
  other.mutable_mail_ack();
  EXPECT_TRUE(service_->answer(k_b, other, key_of_).has_error());
}

}  // namespace
}  // namespace zavc::server::profile
