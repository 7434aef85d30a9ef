// Address-book synchronisation: fetch the server's sealed book, merge it with
// the local one entry by entry, upload the result under the fetched version,
// and start again from the fetch when another computer uploaded in between.
#pragma once

#include <cstdint>
#include <string>

#include "zavc/account/book.hpp"
#include "zavc/account/client.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::account {

inline constexpr int k_sync_attempts = 4;
// A removal is kept while it is younger than 180 days.
inline constexpr std::uint64_t k_tombstone_max_age = 15'551'999;

// Newest change wins (strictly newer replaces; on a tie the first met, local
// before remote, stays); a removal beats an item changed in the same second
// or earlier. Items come out by (added, target), removals by target; removals
// older than 180 days at `now` (Unix seconds) are dropped.
Book merge_books(const Book& local, const Book& remote, std::uint64_t now);

// The merged book; the local files are the caller's to write. The frame's
// copy of the key is wiped when the operation ends.
core::Task<Result<Book>> sync_book(AccountClient client, std::string token, BookKey key, Book local);

}  // namespace zavc::account
