// How the windows name a host session's peer: the book's name where it has
// one and IDs written with spaces. The host's labels already leave out a
// name that is only the ID again (host/texts.hpp); a book's name that only
// repeats the ID is not shown either.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/texts.hpp"

namespace zavc::model {
class AddressBook;
}

namespace zavc::area {

// The address book's name for an ID text; empty when none.
using BookName = std::function<std::string(std::string_view id)>;

// Names from the run's book, held in memory: no disk read; nothing once the
// book is gone or for a text that is no ID.
BookName book_names(std::weak_ptr<model::AddressBook> book);

using host::only_the_id;
using host::without_repeated_id;

// A host session's label as the windows show it: "name · ID · route" with
// the book's name where it has one, else "ID · name · route"; IDs written
// with spaces, a name that only repeats the ID left out.
std::string peer_label(std::string_view label, const BookName& book_name);

// One peer as "name · ID" (the book's name, else the one its computer
// sent), or the ID alone when neither says more; the ID with spaces.
std::string peer_name_and_id(std::string_view label, const BookName& book_name);

}  // namespace zavc::area
