// The profile requests of the rendezvous session.
#include "profile/profile_service.hpp"

#include <algorithm>

#include "profile/profile_rules.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/sign/primitives.hpp"

namespace zavc::server::profile {

namespace {

constexpr std::string_view k_target = "zavc_server::profile";

using SetResult = proto::ProfileSetResult;

SetResult with_status(SetResult::ProfileStatus s) {
  SetResult r;
  r.set_status(s);
  return r;
}

proto::RdvServerMsg error_reply(proto::Error::ErrorCode code) {
  proto::RdvServerMsg m;
  m.mutable_error()->set_code(code);
  return m;
}

// `rec` may be null: a device with a key but no saved profile gets just its ID and key.
// `with_avatar` must be the flag the record was read with. The picture's hash is sent either way.
proto::Profile make_profile(std::uint32_t id, const Record* rec, const std::optional<std::array<std::uint8_t, 32>>& key,
                            bool with_avatar) {
  proto::Profile p;
  p.set_device_id(id);
  if (rec) {
    p.set_nick(rec->nick);
    p.set_name(rec->name);
    p.set_bio(rec->bio);
    p.set_avatar_sha256(rec->avatar_sha256);
    p.set_staff(rec->staff);
    p.set_updated_at_unix(rec->updated_at);
    p.set_discoverable(rec->discoverable);
    if (with_avatar) p.set_avatar(rec->avatar);
  }
  if (key) p.set_device_key(std::string(key->begin(), key->end()));
  return p;
}

// Knows lower case only, so the text must be lower-cased before it is tested.
bool nick_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'; }

}  // namespace

// `clock` may be null, and set then uses the system clock. The store may not, as the other methods
// use it unchecked.
Result<std::shared_ptr<ProfileService>> ProfileService::open(std::unique_ptr<ProfileStore> store, core::Clock* clock) {
  if (!store) return fail("нет базы профилей");
  return std::shared_ptr<ProfileService>(new ProfileService(std::move(store), clock));
}

// An error means the database failed; an empty optional means the ID has neither a record nor a
// key. `key_of` may itself be empty, and then only the record counts.
Result<std::optional<proto::Profile>> ProfileService::profile_of(std::uint32_t id, bool with_avatar,
                                                                 const KeyOf& key_of) {
  auto key = key_of ? key_of(id) : std::nullopt;
  ZAVC_ASSIGN_OR_RETURN(auto rec, store_->get(id, with_avatar));
  if (!rec && !key) return std::optional<proto::Profile>();
  return std::optional<proto::Profile>(make_profile(id, rec ? &*rec : nullptr, key, with_avatar));
}

// The first failed check decides the status, and nothing is written until all of them pass.
// Database failures are logged and answered as Unspecified.
SetResult ProfileService::set(std::uint32_t owner, const proto::ProfileSetRequest& req, const KeyOf& key_of) {
  switch (check_nick(req.nick())) {
    case NickVerdict::Invalid:
      return with_status(SetResult::NickInvalid);
    case NickVerdict::Reserved:
      return with_status(SetResult::NickReserved);
    // An empty nickname is allowed: the profile is saved without one.
    case NickVerdict::Empty:
    case NickVerdict::Fits:
      break;
  }
  if (!name_acceptable(req.name()) || !bio_acceptable(req.bio())) return with_status(SetResult::TextInvalid);
  // Runs after the text check, so name_reserved decodes only valid UTF-8.
  if (name_reserved(req.name())) return with_status(SetResult::NameReserved);

  Record r;
  r.device_id = owner;
  r.nick = nick_form(req.nick());
  r.name = req.name();
  r.bio = req.bio();
  r.discoverable = req.discoverable();
  // A clock before 1970 gives 0; cast to unsigned, -1 would become 18446744073709551615.
  r.updated_at =
      static_cast<std::uint64_t>(std::max<std::int64_t>(0, (clock_ ? *clock_ : core::system_clock()).unix_secs()));
  // The picture fields of `r` are empty for both Keep and Remove, so `change` is what tells the
  // store which one was asked for.
  AvatarChange change = AvatarChange::Keep;
  switch (req.avatar_op()) {
    case proto::ProfileSetRequest::Keep:
      break;
    case proto::ProfileSetRequest::Remove:
      change = AvatarChange::Remove;
      break;
    case proto::ProfileSetRequest::Replace: {
      const auto& bytes = req.avatar();
      std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      if (!avatar_acceptable(view)) return with_status(SetResult::AvatarInvalid);
      // The hash is computed from the checked bytes and not taken from the request.
      auto digest = sign::crypto::sha256(view);
      r.avatar = bytes;
      r.avatar_sha256.assign(digest.begin(), digest.end());
      change = AvatarChange::Replace;
      break;
    }
    // An unknown operation is refused and not treated as Keep.
    default:
      return with_status(SetResult::AvatarInvalid);
  }
  // Without a nickname the key stays empty and the holder check below is skipped, so any number of
  // devices can go without one.
  std::string key = r.nick.empty() ? std::string() : account::forms::nick_key(r.nick);

  // One lock covers the holder check, the write and the read back: two calls cannot both find a
  // nickname free, and the reply shows this write and not a later one. Decoding the picture is
  // done before it, so slow checks do not hold up other devices.
  std::lock_guard lock(set_mutex_);
  if (!key.empty()) {
    auto holder = store_->holder_of(key);
    if (!holder) {
      ZLOG_WARN(k_target, "профиль: ник не проверен", log::kv("error", holder.error().full()));
      return with_status(SetResult::Unspecified);
    }
    // The outer optional is empty when nobody holds the nickname. An owner saving its own nickname
    // again passes.
    if (*holder && **holder != owner) return with_status(SetResult::NickTaken);
  }
  auto put = store_->put(r, key, change);
  if (!put) {
    ZLOG_WARN(k_target, "профиль не записан", log::kv("error", put.error().full()));
    return with_status(SetResult::Unspecified);
  }
  if (!*put) return with_status(SetResult::NickTaken);
  // The reply is read back because `r` lacks what set does not fill in, such as the staff mark
  // and, under Keep, the hash of the present picture.
  auto stored = profile_of(owner, false, key_of);
  if (!stored || !*stored) return with_status(SetResult::Unspecified);
  SetResult out = with_status(SetResult::Ok);
  *out.mutable_profile() = std::move(**stored);
  ZLOG_DEBUG(k_target, "профиль записан", log::kv("id", owner));
  return out;
}

// The limit applies to the IDs as sent, repeats included, which also bounds the search for
// duplicates below.
Result<proto::Profiles> ProfileService::get(const proto::ProfileGetRequest& req, const KeyOf& key_of) {
  if (static_cast<std::size_t>(req.device_ids_size()) > k_max_get_ids) {
    return fail(Error(ProfileError::TooManyIds, "слишком много ID в запросе"));
  }
  proto::Profiles out;
  // Repeats are dropped and the first order is kept: 7, 3, 7 becomes 7, 3. A single request for 5,
  // 5 thus still counts as one profile and gets its picture.
  std::vector<std::uint32_t> ids;
  for (auto id : req.device_ids())
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  // Pictures only for one profile by itself: eight of them would not fit
  // the reply's frame.
  const bool pictures = req.single() && ids.size() == 1;
  for (auto id : ids) {
    auto p = profile_of(id, pictures, key_of);
    if (!p) return fail(Error(ProfileError::Database, "профили не прочитаны", p.error()));
    // An unknown ID is left out without an error, so the reply can be shorter than the request and
    // has to be matched by device ID.
    if (*p) *out.add_profiles() = std::move(**p);
  }
  return out;
}

// Tries the query as a device ID first and as the start of a nickname second. A query that can
// match nothing gives an empty list, not an error.
Result<proto::Profiles> ProfileService::search(std::string_view query, const KeyOf& key_of) {
  proto::Profiles out;
  std::string_view q = text::trim(query);
  if (q.empty()) return out;
  // Text that parses as an ID is never tried as a nickname, even when no such device is found.
  if (auto id = sign::device_id::parse(q)) {
    auto p = profile_of(id->value(), false, key_of);
    if (!p) return fail(Error(ProfileError::Database, "поиск не удался", p.error()));
    if (*p) *out.add_profiles() = std::move(**p);
    return out;
  }
  while (!q.empty() && q.front() == '@') q.remove_prefix(1);
  // Nicknames are stored in ASCII lower case by nick_form, so "@Ann" has to be searched as "ann".
  std::string prefix = text::ascii_lower(q);
  // A query of "@" alone leaves an empty prefix, which every nickname starts with, so it ends
  // here.
  if (prefix.empty() || !std::all_of(prefix.begin(), prefix.end(), nick_char)) return out;
  auto found = store_->by_nick_prefix(prefix, k_max_search_results);
  if (!found) return fail(Error(ProfileError::Database, "поиск не удался", found.error()));
  for (const Record& r : *found) {
    *out.add_profiles() = make_profile(r.device_id, &r, key_of ? key_of(r.device_id) : std::nullopt, false);
  }
  return out;
}

// `self_id` goes only to set, so a device can write no profile but its own. A set reports failure
// in its own status and returns at once; get and search share the error handling below.
proto::RdvServerMsg ProfileService::answer(std::uint32_t self_id, const proto::RdvClientMsg& req, const KeyOf& key_of) {
  proto::RdvServerMsg m;
  Result<proto::Profiles> found;
  switch (req.msg_case()) {
    case proto::RdvClientMsg::kProfileSet:
      *m.mutable_profile_set() = set(self_id, req.profile_set(), key_of);
      return m;
    case proto::RdvClientMsg::kProfileGet:
      found = get(req.profile_get(), key_of);
      break;
    case proto::RdvClientMsg::kProfileSearch:
      found = search(req.profile_search().query(), key_of);
      break;
    default:
      return error_reply(proto::Error::BadRequest);
  }
  if (!found) {
    // Too many IDs is the caller's mistake and is not logged; any other error is logged and
    // answered as Internal, without its details.
    if (found.error().is(ProfileError::TooManyIds)) return error_reply(proto::Error::BadRequest);
    ZLOG_WARN(k_target, "профили: ошибка базы", log::kv("error", found.error().full()));
    return error_reply(proto::Error::Internal);
  }
  *m.mutable_profiles() = std::move(*found);
  return m;
}

}  // namespace zavc::server::profile
