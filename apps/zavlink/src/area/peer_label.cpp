#include "area/peer_label.hpp"

#include <vector>

#include "model/address_book.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::area {

BookName book_names(std::weak_ptr<model::AddressBook> book) {
  return [book = std::move(book)](std::string_view id) {
    auto b = book.lock();
    const auto parsed = sign::device_id::parse(id);
    return b && parsed ? b->name_of(parsed->value()) : std::string();
  };
}

std::string peer_label(std::string_view label, const BookName& book_name) {
  constexpr std::string_view sep = " · ";
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const auto next = label.find(sep, at);
    parts.push_back(label.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) break;
    at = next + sep.size();
  }
  const std::string id = account::forms::ids_with_spaces(parts[0]);
  const std::string known = book_name ? book_name(parts[0]) : std::string();
  if (known.empty()) return account::forms::ids_with_spaces(label);
  std::string out = known + std::string(sep) + id;
  // Two parts are the ID and the route; three the ID, the name and the route.
  if (parts.size() >= 2) out += std::string(sep) + std::string(parts.back());
  return out;
}

}  // namespace zavc::area
