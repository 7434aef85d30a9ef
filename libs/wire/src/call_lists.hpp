// Call rosters and name lists, written the same way in both directions:
// a u8 count (at most 16 sent) and short texts cut to 64 bytes.
#pragma once

#include <string>
#include <vector>

#include "zavc/wire/viewer_msg.hpp"

namespace zavc::wire::detail {

void put_call_peers(std::vector<std::uint8_t>& out, const std::vector<CallPeer>& peers);
void put_call_names(std::vector<std::uint8_t>& out, const std::vector<std::string>& names);
// "слишком много участников: {}" for a count above 16.
Result<void> check_call_count(unsigned n);

}  // namespace zavc::wire::detail
