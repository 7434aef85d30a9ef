// How the windows name a host session's peer: the book's name where it has
// one, IDs written with spaces.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zavc::model {
class AddressBook;
}

namespace zavc::area {

// The address book's name for an ID text; empty when none.
using BookName = std::function<std::string(std::string_view id)>;

// Names from the run's book, held in memory: no disk read; nothing once the
// book is gone or for a text that is no ID.
BookName book_names(std::weak_ptr<model::AddressBook> book);

// A host session's label ("ID · name · route", the name only when sent) as
// the windows show it: "name · ID · route" with the book's name where it has
// one, IDs written with spaces.
std::string peer_label(std::string_view label, const BookName& book_name);

}  // namespace zavc::area
