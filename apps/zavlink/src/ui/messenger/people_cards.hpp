// How the messenger page names and pictures people: the book, the profile
// cards and their avatars (decoded on the pool), the own card in the
// navigation and on the profile page, and the card fetches: the open chat's
// people, everyone the lists show, and the periodic profile sync.
#pragma once

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/messenger/avatar_cache.hpp"
#include "ui/messenger/page_core.hpp"
#include "zavc/messenger/profile_net.hpp"
#include "zavc/messenger/profiles.hpp"

namespace zavc::ui::messenger_ui {

class MessagesController;

// Cards older than these are fetched again: the open chat's people, and
// everyone else the page shows.
inline constexpr std::uint64_t k_open_chat_card_age_ms = 30'000;
inline constexpr std::uint64_t k_known_card_age_ms = 600'000;
// The presence step (every 30 s) asks again for the cards it fetched the step
// before: with the 30 s of an opening a card just that old passed as fresh,
// and a profile filled in meanwhile waited for every other step.
inline constexpr std::uint64_t k_open_chat_step_age_ms = 20'000;

class PeopleCards {
 public:
  PeopleCards(PageCore& core, MessagesController& page) : core_(core), page_(page) {}

  // The name shown for a device, as person_name says, with the own ID.
  std::string name_of(std::uint32_t id) const;
  std::string display_name(std::uint32_t id, std::optional<std::uint32_t> own) const;
  std::optional<zavc::messenger::profiles::Card> card(std::uint32_t id) const;
  // The decoded avatar of id; a null image while it is loading or absent.
  QImage avatar(std::uint32_t id);
  std::shared_ptr<zavc::messenger::profiles::ProfileCache> cache() const { return core_.link.profiles; }

  // The own name, letter, colour, staff mark and photo, and whether the
  // profile can be saved (a server connection).
  void write_own_card(MainWindow& w, std::optional<std::uint32_t> own);
  // The profile editor's photo change, shown at once as the own photo in the
  // navigation and on the profile page.
  void set_own_photo(OwnPhoto photo);
  // A save went through: the stored photo is the one named by avatar_hex; a
  // picked photo stays on screen while the stored file is read.
  void own_photo_saved(const std::string& avatar_hex);

  // Fetches the cards of these people that are older than max_age_ms; the
  // profile cache's change hook refreshes the lists when they arrive.
  // then_rows: the found people's rows are rebuilt after the fetch.
  void fetch(std::vector<std::uint32_t> ids, std::uint64_t max_age_ms, bool then_rows = false);
  // The cards of everyone in the book and in the chats, and of those the
  // chats' notes name, that are older than ten minutes; but those of `apart`,
  // which are asked for on their own.
  void refresh_known(const std::vector<std::uint32_t>& apart = {});
  // A chat just opened: its people who have no card yet are asked for at
  // once, in a pass of their own, so that their profiles come with one
  // request and show, not after every card and picture of everyone else
  // known; then the known people's. Its people with cards are asked for
  // after the selection's pause.
  void chat_opened(const std::string& chat_id);
  // While the open chat is on the messenger page of a focused window: its
  // people's cards that are older than max_age_ms, so that a peer who fills
  // in a profile is named without the chat being opened again.
  void refresh_open_chat(std::uint64_t max_age_ms);
  // The own profile and the known cards, once the engine is there, then
  // after every period or change of the server connection.
  void start_sync();

 private:
  QImage own_avatar(const zavc::messenger::profiles::Mine& mine);
  // A decoded picture of the cache under key, read on the pool when the
  // source changed; a null image meanwhile.
  QImage cached_picture(std::uint32_t key, std::filesystem::path file, std::string hash, bool check_hash);
  // UI thread: the pool's decoded picture (none: not that picture yet).
  void picture_read(std::uint32_t key, std::string source, std::optional<QImage> image);

  PageCore& core_;
  MessagesController& page_;
  AvatarCache avatars_;
  std::unordered_map<std::uint32_t, std::string> avatar_loading_;
  std::shared_ptr<zavc::messenger::profiles::InFlight> in_flight_ =
      std::make_shared<zavc::messenger::profiles::InFlight>();
  OwnPhoto own_photo_;
  bool sync_started_ = false;
};

}  // namespace zavc::ui::messenger_ui
