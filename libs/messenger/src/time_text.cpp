// Russian time texts.
#include "zavc/messenger/time_text.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <string_view>

#include "zavc/core/local_time.hpp"
#include "zavc/proto/messages.hpp"

namespace zavc::messenger::time_text {
namespace {

// Turns timestamps into Russian phrases for chats and contact status. The calendar-based texts go
// through local_parts, which shifts a UTC time by an offset in seconds and splits it into date,
// time and weekday; two moments share a day when those parts match. The overloads without an
// offset read the current one once and apply it to both the past moment and now, so the two are
// compared on the same clock. Nothing here keeps state.
constexpr std::uint64_t k_day_ms = 86'400'000;
constexpr std::array<std::string_view, 12> k_months{"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                                    "июля",   "августа", "сентября", "октября", "ноября", "декабря"};

// Rounds down where C++ division truncates toward zero. With time 0 and an offset of -3600,
// floor_div(-3600, 86400) is -1, so the moment falls at 23:00 on the day before 1970-01-01.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool same_day(const LocalParts& a, const LocalParts& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Stops at 0 instead of wrapping. Under one fixed offset every day has 86,400,000 ms, so this
// lands on the previous calendar day.
std::uint64_t day_before(std::uint64_t ms) { return ms > k_day_ms ? ms - k_day_ms : 0; }

}  // namespace

std::int64_t current_utc_offset() { return core::local_utc_offset(); }

// Takes seconds, not milliseconds. A moment in the future counts as zero age, and units round
// down: 3599 s gives 59 minutes. "Вчера" here means 24 to 48 hours ago, not the previous calendar
// day.
std::string ago(std::uint64_t then_s, std::uint64_t now_s) {
  const std::uint64_t d = now_s > then_s ? now_s - then_s : 0;
  if (d < 60) return "только что";
  if (d < 3'600) return fmt::format("{} мин назад", d / 60);
  if (d < 86'400) return fmt::format("{} ч назад", d / 3'600);
  if (d < 172'800) return "вчера";
  return fmt::format("{} дн. назад", d / 86'400);
}

LocalParts local_parts(std::uint64_t ms, std::int64_t utc_offset_s) {
  // ms / 1000 is below 2^54, so adding any real offset stays in range.
  const std::int64_t s = static_cast<std::int64_t>(ms / 1000) + utc_offset_s;
  const std::int64_t days = floor_div(s, 86'400);
  const std::int64_t second_of_day = s - days * 86'400;
  LocalParts p;
  p.hour = static_cast<std::uint32_t>(second_of_day / 3'600);
  p.minute = static_cast<std::uint32_t>(second_of_day % 3'600 / 60);
  // Civil date from days since 1970-01-01 (400-year eras of 146,097 days).
  const std::int64_t z = days + 719'468;
  // Years are counted from 1 March, so a leap day comes last in its year. For days = 0: z =
  // 719468, era = 4, doe = 135080, yoe = 369, doy = 306 and mp = 10, which gives day 1, month 1,
  // year 1970.
  const std::int64_t era = floor_div(z, 146'097);
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  p.day = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  p.month = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next civil one.
  p.year = yoe + era * 400 + (p.month <= 2 ? 1 : 0);
  // 0 is Monday: day 0 was a Thursday and gives 3. The second modulo keeps days before 1970 in
  // 0..6.
  p.weekday = static_cast<std::uint32_t>(((days + 3) % 7 + 7) % 7);
  return p;
}

LocalParts local_parts(std::uint64_t ms) { return local_parts(ms, current_utc_offset()); }

std::string date(std::uint64_t ms, std::uint64_t now_ms, std::int64_t utc_offset_s) {
  const LocalParts when = local_parts(ms, utc_offset_s);
  const LocalParts now = local_parts(now_ms, utc_offset_s);
  if (same_day(when, now)) return "Сегодня";
  if (same_day(when, local_parts(day_before(now_ms), utc_offset_s))) return "Вчера";
  const std::string_view month = k_months[when.month - 1];
  if (when.year == now.year) return fmt::format("{} {}", when.day, month);
  return fmt::format("{} {} {}", when.day, month, when.year);
}

std::string date(std::uint64_t ms, std::uint64_t now_ms) { return date(ms, now_ms, current_utc_offset()); }

LastSeen last_seen(const std::optional<proto::PresenceInfo>& presence, std::uint64_t now_ms,
                   std::int64_t utc_offset_s) {
  if (!presence) return {};
  // An approximate answer from 1 to 4 wins over the online flag and the exact time.
  switch (presence->approx()) {
    case 1:
      return {false, "был(а) недавно"};
    case 2:
      return {false, "был(а) на этой неделе"};
    case 3:
      return {false, "был(а) в этом месяце"};
    case 4:
      return {false, "был(а) давно"};
    default:
      break;
  }
  if (presence->online()) return {true, "в сети"};
  const std::uint64_t seen_s = presence->last_seen_unix();
  if (seen_s == 0) return {};
  // Saturates, since a huge seconds value would wrap when multiplied by 1000.
  const std::uint64_t seen_ms = seen_s > std::numeric_limits<std::uint64_t>::max() / 1000
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : seen_s * 1000;
  // A last-seen time ahead of our clock counts as just now. Age under an hour is checked before
  // the calendar, so 23:50 seen at 00:10 reads as 20 minutes ago, not yesterday.
  const std::uint64_t age = now_ms > seen_ms ? now_ms - seen_ms : 0;
  if (age < 60'000) return {false, "был(а) только что"};
  if (age < 3'600'000) return {false, fmt::format("был(а) {} мин назад", age / 60'000)};
  const LocalParts seen = local_parts(seen_ms, utc_offset_s);
  if (same_day(seen, local_parts(now_ms, utc_offset_s)))
    return {false, fmt::format("был(а) сегодня в {:02}:{:02}", seen.hour, seen.minute)};
  if (same_day(seen, local_parts(day_before(now_ms), utc_offset_s)))
    return {false, fmt::format("был(а) вчера в {:02}:{:02}", seen.hour, seen.minute)};
  return {false, fmt::format("был(а) {}", date(seen_ms, now_ms, utc_offset_s))};
}

LastSeen last_seen(const std::optional<proto::PresenceInfo>& presence, std::uint64_t now_ms) {
  return last_seen(presence, now_ms, current_utc_offset());
}

}  // namespace zavc::messenger::time_text
