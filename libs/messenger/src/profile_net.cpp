// Profile requests and the card fetch pass.
#include "zavc/messenger/profile_net.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/sign/primitives.hpp"

namespace zavc::messenger {

namespace {

// Sends profile requests to the server and brings the local profile cache and picture files up to
// date with the answers. The social functions wrap single requests, while refresh_cards runs a
// whole pass: choose due IDs, reserve them in InFlight, fetch cards in chunks, store them, then
// download pictures that differ from the saved ones. Pictures are checked against the SHA-256
// named in the profile before they are written. Cache changes are saved first and announced
// afterwards.
constexpr std::string_view k_target = "zavc_app::messenger::profiles";

sign::ByteView bytes_of(const std::string& s) {
  return sign::ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

core::Task<Result<proto::Profiles>> profiles_request(const NetPort& net, proto::RdvClientMsg req) {
  auto reply = co_await social::request(net, std::move(req));
  if (!reply) co_return std::unexpected(reply.error());
  // A reply of another kind becomes an error, so mutable_profiles below is used only when that
  // field is set.
  if (reply->msg_case() != proto::RdvServerMsg::kProfiles) co_return std::unexpected(social::unexpected_reply(*reply));
  co_return std::move(*reply->mutable_profiles());
}

core::Task<Result<proto::Profiles>> get_profiles(const NetPort& net, std::span<const std::uint32_t> ids, bool single) {
  proto::RdvClientMsg req;
  auto* get = req.mutable_profile_get();
  for (auto id : ids) get->add_device_ids(id);
  // The card pass sends false and profile_get sends true; only the answers to the latter have
  // their pictures saved.
  get->set_single(single);
  co_return co_await profiles_request(net, std::move(req));
}

profiles::Card card_of(const proto::Profile& p, std::uint64_t now_ms) {
  profiles::Card c;
  c.id = p.device_id();
  c.nick = p.nick();
  c.name = p.name();
  c.bio = p.bio();
  c.staff = p.staff();
  c.avatar = engine::hex(bytes_of(p.avatar_sha256()));
  // The stamp starts the card's age, which decides when due_ids picks it again.
  c.fetched_ms = now_ms;
  return c;
}

// Writes a fetched picture only when its bytes match the hash the profile
// names, so a wrong or cut picture never replaces a good one.
void save_picture(const std::filesystem::path& folder, const proto::Profile& p) {
  // A profile without picture bytes or without a hash leaves the existing file alone.
  if (p.avatar().empty() || p.avatar_sha256().empty()) return;
  auto digest = sign::crypto::sha256(bytes_of(p.avatar()));
  if (engine::hex(digest) != engine::hex(bytes_of(p.avatar_sha256()))) return;
  auto path = profiles::avatar_path(folder, p.device_id());
  auto written = core::create_private_dir(path.parent_path());
  // Runs only if the folder is there, so written holds the first error of the two steps. A failure
  // is logged and does not stop the pass.
  if (written) written = core::write_file_atomic(path, p.avatar());
  if (!written) ZLOG_WARN(k_target, "картинка профиля не сохранена", log::kv("error", written.error().full()));
}

// Whether the saved picture is the one the card names: a card stored from a
// search answer names its new picture before the picture is downloaded.
bool saved_picture_is(const std::filesystem::path& path, const std::string& avatar_hex) {
  // Reads with a limit of 1048576 bytes. A file that cannot be read counts as not matching, which
  // leads to a new download.
  auto bytes = core::read_file(path, 1u << 20);
  return bytes && engine::hex(sign::crypto::sha256(bytes_of(*bytes))) == avatar_hex;
}

}  // namespace

namespace social {

core::Task<Result<proto::ProfileSetResult>> profile_set(const NetPort& net, proto::ProfileSetRequest request) {
  proto::RdvClientMsg req;
  *req.mutable_profile_set() = std::move(request);
  auto reply = co_await social::request(net, std::move(req));
  if (!reply) co_return std::unexpected(reply.error());
  if (reply->msg_case() != proto::RdvServerMsg::kProfileSet) co_return std::unexpected(unexpected_reply(*reply));
  co_return std::move(*reply->mutable_profile_set());
}

core::Task<Result<std::optional<proto::Profile>>> profile_get(const NetPort& net, std::uint32_t id) {
  std::uint32_t ids[] = {id};
  auto found = co_await get_profiles(net, ids, true);
  if (!found) co_return std::unexpected(found.error());
  // An empty list is a successful answer meaning no such profile, kept apart from a failed
  // request.
  if (found->profiles().empty()) co_return std::optional<proto::Profile>();
  co_return std::optional<proto::Profile>(std::move(*found->mutable_profiles(0)));
}

core::Task<Result<std::vector<proto::Profile>>> send_request(const NetPort& net, std::string_view text) {
  proto::RdvClientMsg req;
  req.mutable_profile_search()->set_query(std::string(text::trim(text)));
  auto found = co_await profiles_request(net, std::move(req));
  if (!found) co_return std::unexpected(found.error());
  co_return std::vector<proto::Profile>(found->profiles().begin(), found->profiles().end());
}

}  // namespace social

namespace profiles {

std::vector<std::uint32_t> InFlight::take(std::span<const std::uint32_t> ids) {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> out;
  // insert reports whether the ID was new, so IDs already held by another pass are left out, as
  // are repeats within ids. The order of the input is kept, which refresh_cards depends on.
  for (auto id : ids)
    if (ids_.insert(id).second) out.push_back(id);
  return out;
}

// Pass only IDs obtained from take; releasing others would free what a different pass still holds.
void InFlight::release(std::span<const std::uint32_t> ids) {
  std::lock_guard lock(mutex_);
  for (auto id : ids) ids_.erase(id);
}

bool InFlight::empty() const {
  std::lock_guard lock(mutex_);
  return ids_.empty();
}

bool take_own_profile(ProfileCache& cache, const proto::Profile& p) {
  const auto picture = avatar_path(cache.folder(), std::nullopt);
  if (p.avatar().empty()) {
    std::error_code ec;
    // The error_code form does not throw, and having no file to remove is fine.
    std::filesystem::remove(picture, ec);
  } else if (engine::hex(sign::crypto::sha256(bytes_of(p.avatar()))) == engine::hex(bytes_of(p.avatar_sha256()))) {
    auto written = core::create_private_dir(picture.parent_path());
    if (written) written = core::write_file_atomic(picture, p.avatar());
    if (!written) ZLOG_WARN(k_target, "своя картинка профиля не сохранена", log::kv("error", written.error().full()));
  }
  Mine fresh;
  fresh.nick = p.nick();
  fresh.name = p.name();
  fresh.bio = p.bio();
  fresh.avatar = engine::hex(bytes_of(p.avatar_sha256()));
  fresh.discoverable = p.discoverable();
  fresh.staff = p.staff();
  // exchange stores the new profile and returns the old one, so comparison and replacement happen
  // in one step. An equal profile ends without a save or a notification.
  const bool changed = cache.with_mine([&](Mine& m) { return !(std::exchange(m, fresh) == fresh); });
  if (!changed) return false;
  // Called after with_mine has returned, because save takes a snapshot that locks the same data.
  save(cache);
  cache.notify_changed();
  return true;
}

core::Task<void> refresh_cards(std::uint64_t max_age_ms, RefreshDeps deps, std::vector<std::uint32_t> ids) {
  auto session = deps.net.server_session();
  if (!session || !session->has_feature("profile/1")) co_return;
  // A clock before 1970 is raised to 0; cast directly, a negative value would become a huge
  // unsigned time.
  const std::uint64_t now = static_cast<std::uint64_t>(std::max<std::int64_t>(0, deps.clock.unix_ms()));
  // due_ids sorts and drops duplicates.
  std::vector<std::uint32_t> pass = deps.in_flight.take(due_ids(deps.cache, ids, max_age_ms, deps.clock));
  if (pass.empty()) co_return;

  std::vector<proto::Profile> received;
  // The last chunk may be shorter: with chunks of 10, 25 IDs go out as 10, 10 and 5.
  for (std::size_t at = 0; at < pass.size(); at += k_fetch_chunk) {
    auto chunk = std::span(pass).subspan(at, std::min(k_fetch_chunk, pass.size() - at));
    auto found = co_await get_profiles(deps.net, chunk, false);
    if (!found) {
      // One failed chunk ends the pass. All its IDs are released and no card has been touched yet,
      // so they stay due and can be tried again.
      deps.in_flight.release(pass);
      ZLOG_DEBUG(k_target, "профили не получены", log::kv("error", found.error().full()));
      co_return;
    }
    for (auto& p : *found->mutable_profiles()) received.push_back(std::move(p));
  }
  deps.in_flight.release(pass);

  const auto& folder = deps.cache.folder();
  std::vector<std::pair<std::uint32_t, std::string>> pictures;
  deps.cache.with_cards([&](Cards& cards) {
    for (const auto& p : received) {
      // A reply may only fill the IDs this pass asked for.
      if (!std::binary_search(pass.begin(), pass.end(), p.device_id())) continue;
      Card fresh = card_of(p, now);
      // The hash is copied out before the card is moved into the map, for the file work that
      // follows.
      pictures.emplace_back(fresh.id, fresh.avatar);
      cards[fresh.id] = std::move(fresh);
    }
    for (auto id : pass) {
      // Creates an empty card for an ID the server did not return. With the time stamped, that ID
      // is not asked for again until max_age_ms has passed.
      Card& c = cards[id];
      c.id = id;
      c.fetched_ms = now;
    }
  });

  // The file itself says whether it is the named picture; read outside the lock.
  std::vector<std::uint32_t> downloads;
  for (const auto& [id, avatar] : pictures) {
    std::error_code ec;
    const auto picture = avatar_path(folder, id);
    if (avatar.empty()) {
      // An empty hash means the profile has no picture, so an old file must not linger.
      std::filesystem::remove(picture, ec);
    } else if (!saved_picture_is(picture, avatar)) {
      downloads.push_back(id);
    }
  }
  for (auto id : downloads) {
    auto got = co_await social::profile_get(deps.net, id);
    // The answer has to be for the ID that was asked. A failed download is passed over, and the
    // old file stays in place.
    if (got && *got && (*got)->device_id() == id) save_picture(folder, **got);
  }
  // Comes after the pictures, so that listeners woken by the notification find both the cards and
  // the files on disk.
  save(deps.cache);
  deps.cache.notify_changed();
}

}  // namespace profiles
}  // namespace zavc::messenger
