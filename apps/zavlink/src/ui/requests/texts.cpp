/*
 * Turns incoming requests, calls and file offers into the finished Russian texts and flags that
 * the question windows show. Text that the other side supplies goes through peer_text before it is
 * placed in a sentence, and ids_with_spaces then runs over lines that may hold an ID. The
 * functions keep no state: each builds its result from its arguments alone.
 */
#include "ui/requests/texts.hpp"

#include <fmt/format.h>

#include "zavc/account/forms.hpp"
#include "zavc/core/text.hpp"

namespace zavc::ui::requests {
namespace {

using account::forms::ids_with_spaces;

// The result points into label. files_view passes a temporary, which is fine there because it
// lives until the format call is done.
std::string_view first_part(std::string_view label) {
  auto at = label.find(" · ");
  return at == std::string_view::npos ? label : label.substr(0, at);
}

}  // namespace

// Pads each group to three digits: 482913053 gives 482-913-053 and 7 gives 000-000-007. An ID of a
// billion or more gets a longer first group.
std::string id_text(std::uint32_t id) {
  return fmt::format("{:03}-{:03}-{:03}", id / 1000000, id / 1000 % 1000, id % 1000);
}

// Shows the first 4 of the 32 bytes as 8 hex digits: enough to compare by eye, not to identify a
// key.
std::string key_text(const std::array<std::uint8_t, 32>& key) {
  return fmt::format("{:02x}{:02x}{:02x}{:02x}", key[0], key[1], key[2], key[3]);
}

// Invalid UTF-8 is repaired before the cleaning, and trimming comes last. A name of blanks thus
// ends up empty, which request_view treats as not given.
std::string peer_text(std::string_view text) {
  return std::string(text::trim(text::sanitize_for_terminal(text::lossy_utf8(text))));
}

RequestView request_view(const net::IncomingRequest& r, std::string_view contact) {
  RequestView v;
  const std::uint32_t mode = r.requested_mode;
  // Any other mode, viewing included, reads as a wish to connect. Unless it is k_mode_full, all
  // the flags set below stay false for it.
  std::string_view action = mode == k_mode_files  ? "хочет передать файлы"
                            : mode == k_mode_call ? "звонит вам"
                                                  : "хочет подключиться";
  std::string name = peer_text(r.viewer_name);
  std::string headline;
  if (r.viewer_id != 0) {
    // The book's name is the user's own word for this ID; the claimed name is not.
    const std::string_view known = text::trim(contact);
    headline = known.empty() ? fmt::format("Компьютер {} {}", id_text(r.viewer_id), action)
                             : fmt::format("{} ({}) {}", peer_text(known), id_text(r.viewer_id), action);
    v.peer_id_text = ids_with_spaces(id_text(r.viewer_id));
  } else {
    // With no ID, the claimed name is all there is to show, so it stands in quotes and the key's
    // start takes the ID's place.
    headline = name.empty() ? fmt::format("Компьютер без ID {}", action) : fmt::format("«{}» {}", name, action);
    v.peer_id_text = ids_with_spaces("нет · ключ " + key_text(r.viewer_key));
  }
  v.headline = ids_with_spaces(headline);
  v.claimed_name = name.empty() ? "не указано" : name;
  v.route = r.direct ? "напрямую" : "через сервер Zavlink";
  v.check_code = peer_text(r.check_code);
  v.is_connection_request = mode == k_mode_full;
  v.is_file_request = mode == k_mode_files;
  v.is_call = mode == k_mode_call;
  v.can_trust = mode == k_mode_full;
  v.allow_control = mode == k_mode_full;
  v.allow_clipboard = mode == k_mode_full;
  v.allow_files = mode == k_mode_files;
  return v;
}

// Expects an ID, a name and a route: "482-913-053 · Ира · напрямую" becomes "Ира · 482-913-053".
// With fewer than three parts only the first is used, after "Компьютер".
std::string call_text(std::string_view label) {
  std::string clean = peer_text(label);
  std::vector<std::string_view> parts;
  std::string_view rest = clean;
  for (;;) {
    auto at = rest.find(" · ");
    // Without a separator this takes the whole rest, so parts[0] exists even for an empty label.
    // The views point into clean, which must outlive them.
    parts.push_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + std::string_view(" · ").size());
  }
  std::string shown =
      parts.size() >= 3 ? fmt::format("{} · {}", parts[1], parts[0]) : fmt::format("Компьютер {}", parts[0]);
  return ids_with_spaces(shown);
}

std::string control_text(std::string_view label) { return ids_with_spaces(peer_text(label)); }

FilesView files_view(const host::FilesQuestion& q, std::string save_folder) {
  FilesView v;
  v.headline = ids_with_spaces(fmt::format("Компьютер {} хочет передать файлы", first_part(peer_text(q.peer))));
  const std::size_t listed = std::min(q.items.size(), k_max_file_rows);
  std::uint64_t folders = 0;
  // Runs past the listed rows on purpose, to count folders among the items that get no row.
  for (std::size_t i = 0; i < q.items.size(); ++i) {
    const auto& item = q.items[i];
    if (item.dir) ++folders;
    if (i >= listed) continue;
    FileRowText row;
    row.name = peer_text(item.name);
    row.is_folder = item.dir;
    row.detail = item.dir ? fmt::format("{} {} · {}", item.files, text::plural(item.files, "файл", "файла", "файлов"),
                                        format_size(item.bytes))
                          : format_size(item.bytes);
    v.rows.push_back(std::move(row));
  }
  // Adds the items without a row to those the question only counts: 3 over the limit and a q.more
  // of 10 give 13.
  const std::uint64_t more = std::uint64_t{q.more} + (q.items.size() - listed);
  if (more > 0) v.more_text = fmt::format("и ещё {}", more);
  v.total_text = fmt::format("{} {}", q.files, text::plural(q.files, "файл", "файла", "файлов"));
  // When q.more is above 0 the items here are not the full set, and a folder count taken from them
  // could be too low.
  if (folders > 0 && more == 0) {
    v.total_text += fmt::format(" · {} {}", folders, text::plural(folders, "папка", "папки", "папок"));
  }
  v.total_text += " · " + format_size(q.bytes);
  v.save_folder = std::move(save_folder);
  v.peer_is_old = q.single_file;
  return v;
}

}  // namespace zavc::ui::requests
