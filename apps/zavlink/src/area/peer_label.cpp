/*
 * Builds the texts that name a peer from a label split at " · ", whose first part is taken as the
 * ID. Both peer_label and peer_name_and_id ask the book through known_name first and fall back on
 * what the label itself carries.
 */
#include "area/peer_label.hpp"

#include <vector>

#include "model/address_book.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/text.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::area {

namespace {

constexpr std::string_view k_sep = " · ";

// The result has at least one part, even for an empty label, so callers may read parts[0]
// unchecked. The views point into the label, which must outlive them.
std::vector<std::string_view> parts_of(std::string_view label) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const auto next = label.find(k_sep, at);
    parts.push_back(label.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) break;
    at = next + k_sep.size();
  }
  return parts;
}

// The label's parts after its ID that are more than the ID again.
std::vector<std::string_view> more_than_the_id(const std::vector<std::string_view>& parts) {
  std::vector<std::string_view> out;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!only_the_id(parts[i], parts[0])) out.push_back(parts[i]);
  }
  return out;
}

std::string joined(std::string_view first, const std::vector<std::string_view>& rest) {
  std::string out(first);
  for (auto part : rest) {
    out += k_sep;
    out += part;
  }
  return out;
}

// An empty result covers three cases: no lookup function, no name in the book, or a name that only
// repeats the ID.
std::string known_name(std::string_view id, const BookName& book_name) {
  std::string known = book_name ? book_name(id) : std::string();
  return only_the_id(known, id) ? std::string() : known;
}

}  // namespace

BookName book_names(std::weak_ptr<model::AddressBook> book) {
  // The weak pointer lets this function outlive the book; the ID is parsed first so that the
  // lookup uses its value, not its spelling.
  return [book = std::move(book)](std::string_view id) {
    auto b = book.lock();
    const auto parsed = sign::device_id::parse(id);
    return b && parsed ? b->name_of(parsed->value()) : std::string();
  };
}

std::string peer_label(std::string_view label, const BookName& book_name) {
  const auto parts = parts_of(label);
  const auto rest = more_than_the_id(parts);
  const std::string known = known_name(parts[0], book_name);
  if (known.empty()) return account::forms::ids_with_spaces(joined(parts[0], rest));
  // The book's name replaces the one sent: "ID · Bob · route" with "Ann" in the book becomes "Ann
  // · ID · route", since just the last remaining part is added.
  std::string out = known + std::string(k_sep) + account::forms::ids_with_spaces(parts[0]);
  // Two parts are the ID and the route; three the ID, the name and the route.
  if (!rest.empty()) out += std::string(k_sep) + std::string(rest.back());
  return out;
}

std::string peer_name_and_id(std::string_view label, const BookName& book_name) {
  const auto parts = parts_of(label);
  const std::string id = account::forms::ids_with_spaces(text::trim(parts[0]));
  std::string name = known_name(parts[0], book_name);
  // The name a computer sent stands between its ID and the route.
  if (name.empty() && parts.size() >= 3 && !only_the_id(parts[1], parts[0])) name = text::trim(parts[1]);
  return name.empty() ? id : name + std::string(k_sep) + id;
}

}  // namespace zavc::area
