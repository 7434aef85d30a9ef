// Received file names made safe before they touch the downloads folder, text
// from peers cleaned for the windows, and the short labels of a file offer
// and of a call peer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zavc::wire {

// Text from a peer as the windows show it: control characters, the line
// and paragraph separators and the format characters (Unicode Cf:
// bidirectional marks, embeddings, overrides and isolates, zero-width
// spaces, the byte-order mark) dropped, so no text can break a label's
// line, show its end reversed or hide characters; the zero-width joiners
// stay, which emoji and scripts need. With keep_lines, line feeds and tabs
// stay too, and the separators become line feeds (chat messages).
std::string clean_peer_text(std::string_view text, bool keep_lines = false);
// A peer's name: cleaned as above, at most max_chars characters, white
// space trimmed at both ends.
std::string clean_peer_name(std::string_view name, std::size_t max_chars);

// One safe file-name component, never empty: the part after the last "/" or
// "\", format characters (Unicode Cf) and the line and paragraph
// separators dropped, control characters and
// < > : " / \ | ? * replaced by "_", white space
// trimmed and trailing dots and spaces removed, Windows device names (CON,
// COM1, ...) and the empty name prefixed with "файл_", cut to 200 bytes at a
// character boundary.
std::string sanitize_file_name(std::string_view name);

// One listed entry of an offer, as the label needs it.
struct ItemLabel {
  std::string_view name;
  bool dir = false;
};

// «отчёт.pdf» и папка «Фото», each name cleaned as clean_peer_text does;
// more counts the entries left out of the list.
std::string items_label(std::span<const ItemLabel> items, std::uint32_t more);

// The same for an offer record (anything with items{name, dir} and more).
template <class OfferT>
std::string items_label(const OfferT& offer) {
  std::vector<ItemLabel> items;
  items.reserve(offer.items.size());
  for (const auto& item : offer.items) items.push_back(ItemLabel{item.name, static_cast<bool>(item.dir)});
  return items_label(items, offer.more);
}

// Labels of a call peer from its identity pair (name, key text).
// The name, or "~" and the key text when the name is empty.
std::string display_or_tilde(std::string_view name, std::string_view key_text);
// "{key text} ({name})" when the trimmed key text is not empty, else the name.
std::string name_with_detail(std::string_view name, std::string_view key_text);

}  // namespace zavc::wire
