// The local time zone, for times shown to people.
#pragma once

#include <cstdint>

namespace zavc::core {

// Seconds east of UTC right now (follows daylight-saving changes); 0 when
// the local time cannot be computed.
std::int64_t local_utc_offset();

}  // namespace zavc::core
