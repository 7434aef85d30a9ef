#include "ui/contacts/contacts_logic.hpp"

#include <QString>
#include <algorithm>

#include "area/peer_label.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/text.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::ui::contacts {

namespace lists = messenger::lists;

std::string contact_name(const lists::BookItem& item, std::string_view target_display,
                         const std::optional<ProfileView>& profile) {
  const std::string_view saved = text::trim(item.name);
  if (!area::only_the_id(saved, item.target)) return std::string(saved);
  if (profile) {
    if (const std::string_view name = text::trim(profile->name); !name.empty()) return std::string(name);
    if (!profile->nick.empty()) return "@" + profile->nick;
  }
  return std::string(target_display);
}

ContactEntry contact_entry(const lists::BookItem& item, const std::vector<account::trust::TrustedDevice>& trusted,
                           const PeerLiveOf& live, const ProfileOf& profile) {
  ContactEntry e;
  const std::string key = lists::normalize_target(item.target);
  const auto id = sign::device_id::parse(key);
  e.target = qtext(item.target);
  // An ID is written with spaces as everywhere else, whichever form the book keeps.
  e.target_display = qtext(id ? messenger::profiles::format_id(id->value()) : key);
  e.target_is_id = id.has_value();
  const std::optional<ProfileView> card = id && profile ? profile(id->value()) : std::nullopt;
  const std::string name = contact_name(item, e.target_display.toStdString(), card);
  e.name = qtext(name);
  e.avatar_letter = qtext(account::forms::clean_nick(name));
  if (id) {
    e.avatar_hue = messenger::profiles::avatar_hue(id->value());
    if (live) {
      const PeerLive now = live(id->value());
      e.presence = qtext(now.presence);
      e.online = now.online && !now.presence.empty();
    }
    if (card) {
      // A nick that already is the name is not said twice.
      if (!card->nick.empty() && name != "@" + card->nick) e.nick = qtext("@" + card->nick);
      e.photo = card->photo;
      e.has_photo = !card->photo.isNull();
    }
    for (const auto& device : trusted) {
      if (device.id_text != key) continue;
      e.trusted = true;
      e.trusted_key = qtext(hex::encode(device.key));
      e.rights_control = device.input;
      e.rights_clipboard = device.clipboard;
      e.rights_files = device.files;
      break;
    }
  }
  return e;
}

bool matches_search(const ContactEntry& entry, std::string_view search) {
  const QString s = qtext(text::trim(search));
  if (s.isEmpty()) return true;
  if (entry.name.contains(s, Qt::CaseInsensitive) || entry.target.contains(s, Qt::CaseInsensitive) ||
      entry.target_display.contains(s, Qt::CaseInsensitive) || entry.nick.contains(s, Qt::CaseInsensitive))
    return true;
  // "482 913", "482913" and "482-913" all find 482-913-053.
  if (const auto digits = account::forms::collapse_spaces(s.toStdString()); digits && entry.target_is_id) {
    QString plain = entry.target_display;
    plain.remove(QLatin1Char('-')).remove(QLatin1Char(' '));
    return plain.contains(qtext(*digits));
  }
  return false;
}

std::vector<ContactEntry> contact_entries(const std::vector<lists::BookItem>& book,
                                          const std::vector<account::trust::TrustedDevice>& trusted,
                                          std::string_view search, const PeerLiveOf& live, const ProfileOf& profile) {
  std::vector<ContactEntry> out;
  for (const auto& item : book) {
    ContactEntry e = contact_entry(item, trusted, live, profile);
    if (matches_search(e, search)) out.push_back(std::move(e));
  }
  return out;
}

std::optional<std::string> username_of(std::string_view typed) {
  // check_contact_input's kind of a username.
  constexpr std::int32_t k_username = 6;
  if (account::forms::check_contact_input(typed).kind != k_username) return std::nullopt;
  std::string_view t = text::trim(typed);
  while (!t.empty() && t.front() == '@') t.remove_prefix(1);
  return text::ascii_lower(t);
}

LookupOutcome lookup_outcome(std::string_view username, std::string_view typed_name,
                             const std::vector<FoundProfile>& found) {
  for (const auto& p : found) {
    if (text::ascii_lower(p.nick) != text::ascii_lower(username)) continue;
    const auto id = sign::device_id::check(p.device_id);
    if (!id) break;
    LookupOutcome out;
    out.id_text = sign::device_id::fmt(*id);
    const std::string_view typed = text::trim(typed_name);
    if (!typed.empty())
      out.name = typed;
    else if (!text::trim(p.name).empty())
      out.name = text::trim(p.name);
    else
      out.name = "@" + std::string(username);
    return out;
  }
  return {{},
          {},
          "@" + std::string(username) + " не найден. Возможно, человек запретил поиск по нику — попросите у него ID."};
}

std::string lookup_failed_text(std::string_view error) { return "Поиск не удался: " + std::string(error); }

}  // namespace zavc::ui::contacts
