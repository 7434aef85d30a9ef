#include "zavc/wire/names.hpp"

#include <fmt/format.h>

#include "zavc/core/text.hpp"

namespace zavc::wire {

namespace {

constexpr std::size_t k_max_name_bytes = 200;

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Format characters of shown text, all but the joiners: emoji sequences
// (a family, a flag) and several scripts need those, and they hide nothing
// but the join itself. The bidirectional marks, embeddings, overrides and
// isolates are among them, and zero-width spaces and the byte-order mark.
bool is_dropped_format(char32_t c) { return c != 0x200C && c != 0x200D && text::is_format_char(c); }

bool is_replaced(char32_t c) {
  if (is_control(c)) return true;
  return std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 as the whole part before the first dot.
bool is_reserved(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem) c = ascii_upper(c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9';
}

// Names handed in as the peer sent them are cleaned here too.
std::string item_text(const ItemLabel& item) {
  const std::string name = clean_peer_text(item.name);
  return item.dir ? fmt::format("папка «{}»", name) : fmt::format("«{}»", name);
}

}  // namespace

std::string clean_peer_text(std::string_view text, bool keep_lines) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = text::decode_one(text, i);
    // A chat's one line break is the line feed.
    if (text::is_line_separator(c)) {
      if (!keep_lines) continue;
      c = U'\n';
    }
    if (is_dropped_format(c) || (is_control(c) && !(keep_lines && (c == U'\n' || c == U'\t')))) continue;
    text::append_utf8(out, c);
  }
  return out;
}

std::string clean_peer_name(std::string_view name, std::size_t max_chars) {
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < name.size() && kept < max_chars;) {
    const char32_t c = text::decode_one(name, i);
    if (is_dropped_format(c) || is_control(c) || text::is_line_separator(c)) continue;
    text::append_utf8(out, c);
    ++kept;
  }
  return std::string(text::trim(out));
}

std::string sanitize_file_name(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);

  // Character by character, so a broken UTF-8 sequence comes out as U+FFFD.
  std::string replaced;
  replaced.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = text::decode_one(name, i);
    // Dropped, not replaced: "photo\u202Egnp.sh" is the shell script it is,
    // and "a\u200Bb.txt" must not pass for "ab.txt". A name keeps no
    // format character at all, nor a line break.
    if (text::is_format_char(c) || text::is_line_separator(c)) continue;
    text::append_utf8(replaced, is_replaced(c) ? U'_' : c);
  }

  std::string_view trimmed = text::trim(replaced);
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.remove_suffix(1);

  std::string out = trimmed.empty() || is_reserved(trimmed) ? fmt::format("файл_{}", trimmed) : std::string(trimmed);
  out.resize(text::cut_utf8(out, k_max_name_bytes).size());
  return out;
}

std::string items_label(std::span<const ItemLabel> items, std::uint32_t more) {
  if (items.empty()) return "файлы";
  if (items.size() == 1) return item_text(items[0]);
  if (items.size() == 2 && more == 0) return fmt::format("{} и {}", item_text(items[0]), item_text(items[1]));
  // Counted in 64 bits so a huge `more` from a peer cannot wrap around.
  std::uint64_t rest = static_cast<std::uint64_t>(items.size() - 2) + more;
  return fmt::format("{}, {} и ещё {}", item_text(items[0]), item_text(items[1]), rest);
}

std::string display_or_tilde(std::string_view name, std::string_view key_text) {
  return name.empty() ? fmt::format("~{}", key_text) : std::string(name);
}

std::string name_with_detail(std::string_view name, std::string_view key_text) {
  std::string_view key = text::trim(key_text);
  return key.empty() ? std::string(name) : fmt::format("{} ({})", key, name);
}

}  // namespace zavc::wire
