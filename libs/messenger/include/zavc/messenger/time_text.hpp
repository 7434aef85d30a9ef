// Russian time texts of the lists: "5 мин назад", "был(а) вчера в 21:40",
// "Сегодня", "5 марта 2023". Pure; the callers pass the current time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zavc::proto {
class PresenceInfo;
}

namespace zavc::messenger::time_text {

struct LocalParts {
  std::int64_t year = 1970;
  std::uint32_t month = 1;
  std::uint32_t day = 1;
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  std::uint32_t weekday = 3;  // 0 = Monday … 6 = Sunday
  bool operator==(const LocalParts&) const = default;
};

struct LastSeen {
  bool online = false;
  std::string text;
  bool operator==(const LastSeen&) const = default;
};

// Seconds east of UTC of the local time zone now; 0 when unknown.
std::int64_t current_utc_offset();

// Times in UNIX seconds.
std::string ago(std::uint64_t then_s, std::uint64_t now_s);

// The forms with utc_offset_s take the local zone's offset from the caller
// (tests); the others ask the system once per call.
LocalParts local_parts(std::uint64_t ms);
LocalParts local_parts(std::uint64_t ms, std::int64_t utc_offset_s);

std::string date(std::uint64_t ms, std::uint64_t now_ms);
std::string date(std::uint64_t ms, std::uint64_t now_ms, std::int64_t utc_offset_s);

LastSeen last_seen(const std::optional<proto::PresenceInfo>& presence, std::uint64_t now_ms);
LastSeen last_seen(const std::optional<proto::PresenceInfo>& presence, std::uint64_t now_ms, std::int64_t utc_offset_s);

}  // namespace zavc::messenger::time_text
