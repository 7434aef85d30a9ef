// The contacts page's rules without Qt widgets: the book's key of a typed
// target, the cards built from the book and the trusted list, the search
// filter, the username lookup's texts.
#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/account/trust.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/ui/contact_rows.hpp"

namespace zavc::ui::contacts {

// UTF-8 text for the facades.
inline QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

inline constexpr std::string_view k_added_text = "Добавлено в контакты";
inline constexpr std::string_view k_removed_text = "Убрано из контактов";
inline constexpr std::string_view k_network_starting_text =
    "Сеть ещё запускается — по нику добавить пока нельзя. Добавьте по ID или попробуйте позже.";

// What is known now of a device that is a contact: its last-seen text
// ("в сети", "был(а) недавно", …; empty when unknown) and whether it is online.
struct PeerLive {
  std::string presence;
  bool online = false;
};
using PeerLiveOf = std::function<PeerLive(std::uint32_t id)>;

// What the messenger's profile cache knows of a device: its nick (without
// "@"), its picture (null without one) and the name its profile gives.
struct ProfileView {
  std::string nick;
  QImage photo;
  std::string name;
  bool operator==(const ProfileView&) const = default;
};
using ProfileOf = std::function<std::optional<ProfileView>(std::uint32_t id)>;

// A card's name, as the messenger names people: the book's name unless it
// only repeats the ID, else the profile's name, else "@" and its nick; the
// target's display form when nothing names it.
std::string contact_name(const messenger::lists::BookItem& item, std::string_view target_display,
                         const std::optional<ProfileView>& profile);

// The cards of the book in its order, each with its trusted device's rights
// when one has the same ID and its presence when `live` knows it, and only
// those matching `search`.
std::vector<ContactEntry> contact_entries(const std::vector<messenger::lists::BookItem>& book,
                                          const std::vector<account::trust::TrustedDevice>& trusted,
                                          std::string_view search, const PeerLiveOf& live = {},
                                          const ProfileOf& profile = {});
ContactEntry contact_entry(const messenger::lists::BookItem& item,
                           const std::vector<account::trust::TrustedDevice>& trusted, const PeerLiveOf& live = {},
                           const ProfileOf& profile = {});
// Case-insensitive: the name, the target as saved or displayed, the nick,
// or the digits of an ID typed with or without separators.
bool matches_search(const ContactEntry& entry, std::string_view search);

// A username for the lookup: leading "@" dropped, Latin letters lower-cased;
// nothing for text that is no username by the contact input's rules.
std::optional<std::string> username_of(std::string_view typed);

// The outcome of a username lookup, as the dialog shows it.
struct LookupOutcome {
  std::string id_text;  // "482-913-053"; empty when none was found
  std::string name;     // the contact's name when id_text is set
  std::string message;  // the dialog's message otherwise
};
// found: the device IDs, nicks and names of the profiles the server
// returned; the first whose nick equals the username (Latin letters in any
// case) and that has an ID wins. typed_name goes first, then the profile's
// name, then "@username".
struct FoundProfile {
  std::uint32_t device_id = 0;
  std::string nick;
  std::string name;
};
LookupOutcome lookup_outcome(std::string_view username, std::string_view typed_name,
                             const std::vector<FoundProfile>& found);
std::string lookup_failed_text(std::string_view error);

}  // namespace zavc::ui::contacts
