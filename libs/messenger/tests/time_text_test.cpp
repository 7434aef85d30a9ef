#include "zavc/messenger/time_text.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include "zavc/proto/messages.hpp"

using namespace zavc::messenger::time_text;

namespace {

constexpr std::int64_t k_msk = 3 * 3600;  // a fixed zone: UTC+3

// UNIX milliseconds of a local wall-clock time in a zone offset_s east of UTC.
std::uint64_t local_ms(int y, int mon, int d, int h, int min, int s = 0, std::int64_t offset_s = k_msk) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = min;
  tm.tm_sec = s;
  return static_cast<std::uint64_t>(timegm(&tm) - offset_s) * 1000;
}

zavc::proto::PresenceInfo presence(bool online, std::uint64_t last_seen_unix, int approx = 0) {
  zavc::proto::PresenceInfo p;
  p.set_online(online);
  p.set_last_seen_unix(last_seen_unix);
  p.set_approx(static_cast<zavc::proto::PresenceInfo_PresenceApprox>(approx));
  return p;
}

}  // namespace

TEST(TimeTextAgo, Boundaries) {
  const std::uint64_t now = 1'700'000'000;
  struct Case {
    std::uint64_t d;
    const char* text;
  } cases[] = {
      {0, "только что"},        {59, "только что"},       {60, "1 мин назад"},      {3'599, "59 мин назад"},
      {3'600, "1 ч назад"},     {86'399, "23 ч назад"},   {86'400, "вчера"},        {172'799, "вчера"},
      {172'800, "2 дн. назад"}, {863'999, "9 дн. назад"}, {now, "19675 дн. назад"},
  };
  for (const auto& c : cases) EXPECT_EQ(ago(now - c.d, now), c.text) << c.d;
  EXPECT_EQ(ago(now + 500, now), "только что");  // a time in the future
}

TEST(TimeTextLocalParts, CivilDatesAndWeekdays) {
  EXPECT_EQ(local_parts(0, 0), (LocalParts{1970, 1, 1, 0, 0, 3}));
  // A negative offset at the epoch lands on the evening before (Wednesday).
  EXPECT_EQ(local_parts(0, -3600), (LocalParts{1969, 12, 31, 23, 0, 2}));
  EXPECT_EQ(local_parts(local_ms(2024, 2, 29, 23, 59), k_msk), (LocalParts{2024, 2, 29, 23, 59, 3}));
  EXPECT_EQ(local_parts(local_ms(2024, 3, 1, 0, 0), k_msk), (LocalParts{2024, 3, 1, 0, 0, 4}));
  EXPECT_EQ(local_parts(local_ms(2000, 12, 31, 12, 5), k_msk), (LocalParts{2000, 12, 31, 12, 5, 6}));
  EXPECT_EQ(local_parts(local_ms(2100, 3, 1, 7, 30), k_msk), (LocalParts{2100, 3, 1, 7, 30, 0}));
  // The offset moves the same instant across midnight.
  const std::uint64_t utc_late = local_ms(2024, 3, 9, 22, 30, 0, 0);
  EXPECT_EQ(local_parts(utc_late, 0).day, 9u);
  EXPECT_EQ(local_parts(utc_late, k_msk).day, 10u);
  EXPECT_EQ(local_parts(utc_late, k_msk).hour, 1u);
}

TEST(TimeTextDate, TodayYesterdayAndDates) {
  const std::uint64_t now = local_ms(2024, 3, 10, 0, 30);
  struct Case {
    std::uint64_t ms;
    const char* text;
  } cases[] = {
      {local_ms(2024, 3, 10, 0, 0), "Сегодня"},
      {local_ms(2024, 3, 10, 23, 59), "Сегодня"},  // later today, in the future
      {local_ms(2024, 3, 9, 23, 59, 59), "Вчера"},
      {local_ms(2024, 3, 9, 0, 0), "Вчера"},
      {local_ms(2024, 3, 8, 23, 59, 59), "8 марта"},
      {local_ms(2024, 3, 5, 12, 0), "5 марта"},
      {local_ms(2024, 1, 1, 0, 0), "1 января"},
      {local_ms(2023, 12, 31, 23, 59), "31 декабря 2023"},
      {local_ms(2023, 3, 5, 12, 0), "5 марта 2023"},
      {local_ms(2024, 5, 5, 12, 0), "5 мая"},  // a future date of this year
  };
  for (const auto& c : cases) EXPECT_EQ(date(c.ms, now, k_msk), c.text) << c.ms;
}

TEST(TimeTextDate, OffsetDecidesTheDay) {
  // 22:30 UTC on 9 March is already 10 March in a UTC+3 zone.
  const std::uint64_t when = local_ms(2024, 3, 9, 22, 30, 0, 0);
  const std::uint64_t now = local_ms(2024, 3, 10, 12, 0, 0, 0);
  EXPECT_EQ(date(when, now, 0), "Вчера");
  EXPECT_EQ(date(when, now, k_msk), "Сегодня");
  // Near the epoch the day before clamps at 0 instead of wrapping.
  EXPECT_EQ(date(0, 1000, 0), "Сегодня");
}

TEST(TimeTextLastSeen, Table) {
  const std::uint64_t now = local_ms(2024, 3, 10, 11, 6);
  const std::uint64_t now_s = now / 1000;
  struct Case {
    std::optional<zavc::proto::PresenceInfo> p;
    std::uint64_t now_ms;
    LastSeen want;
  } cases[] = {
      {std::nullopt, now, {false, ""}},
      {presence(true, now_s, 1), now, {false, "был(а) недавно"}},
      {presence(true, 0, 2), now, {false, "был(а) на этой неделе"}},  // rough classes win over online
      {presence(false, 0, 3), now, {false, "был(а) в этом месяце"}},
      {presence(false, 0, 4), now, {false, "был(а) давно"}},
      {presence(true, 0), now, {true, "в сети"}},
      {presence(true, 0, 9), now, {true, "в сети"}},  // an unknown class means an exact time
      {presence(false, 0), now, {false, ""}},
      {presence(false, now_s - 59), now, {false, "был(а) только что"}},
      {presence(false, now_s + 3600), now, {false, "был(а) только что"}},  // seen in the future
      {presence(false, now_s - 60), now, {false, "был(а) 1 мин назад"}},
      {presence(false, now_s - 3599), now, {false, "был(а) 59 мин назад"}},
      {presence(false, local_ms(2024, 3, 10, 10, 5) / 1000),
       local_ms(2024, 3, 10, 11, 6),
       {false, "был(а) сегодня в 10:05"}},
      {presence(false, local_ms(2024, 3, 10, 0, 0) / 1000), now, {false, "был(а) сегодня в 00:00"}},
      // Under an hour is told in minutes even across midnight.
      {presence(false, local_ms(2024, 3, 9, 23, 50) / 1000),
       local_ms(2024, 3, 10, 0, 20),
       {false, "был(а) 30 мин назад"}},
      {presence(false, local_ms(2024, 3, 9, 21, 40) / 1000), now, {false, "был(а) вчера в 21:40"}},
      {presence(false, local_ms(2024, 3, 9, 0, 0) / 1000), now, {false, "был(а) вчера в 00:00"}},
      {presence(false, local_ms(2024, 3, 8, 23, 59) / 1000), now, {false, "был(а) 8 марта"}},
      {presence(false, local_ms(2023, 3, 5, 9, 0) / 1000), now, {false, "был(а) 5 марта 2023"}},
      // A time too large for milliseconds saturates and counts as "now".
      {presence(false, UINT64_MAX), now, {false, "был(а) только что"}},
  };
  for (const auto& c : cases) {
    const LastSeen got = last_seen(c.p, c.now_ms, k_msk);
    EXPECT_EQ(got, c.want) << c.want.text;
  }
}
