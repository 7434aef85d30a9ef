/*
 * Tests nine-digit device IDs, whose last digit is a Damm check digit: parsing typed text,
 * checking plain numbers, and formatting. The tables also fix which error wins when several could
 * apply, since each one has its own message for the user.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "zavc/sign/device_id.hpp"

using namespace zavc::sign;

TEST(DeviceIdParse, Table) {
  // Every accepted spelling stands for the same ID, so the loop needs no expected value per row.
  // Nine zeros count as Empty, not LeadingZero, in agreement with check(0) below.
  struct Case {
    std::string text;
    std::optional<IdError> want;  // none: 482-913-053
  } cases[] = {
      {"482-913-053", std::nullopt},
      {"482 913 053", std::nullopt},
      {"482.913.053", std::nullopt},
      {"482913053", std::nullopt},
      {"482\u00A0913\u00A0053", std::nullopt},
      {"482\u2013913\u2013053", std::nullopt},
      {"482\u2010913\u2011053", std::nullopt},
      {"482\u2012913-.053", std::nullopt},
      {"-482-913-053-", std::nullopt},
      {"482-913-054", IdError::Checksum},
      {"482-913-035", IdError::Checksum},
      {"482-913-0531", IdError::WrongLength},
      {"4829130531x", IdError::WrongLength},  // the tenth digit stops it before the letter
      {"48291305x31", IdError::InvalidChar},  // a letter before the tenth digit
      {"48291305", IdError::WrongLength},
      {"", IdError::Empty},
      {" - . ", IdError::Empty},
      {"000000000", IdError::Empty},
      {"082-913-053", IdError::LeadingZero},
      {"482\u2014913\u2014053", IdError::InvalidChar},  // em dash
      {"48291305\uFF13", IdError::InvalidChar},         // full-width digit
      {"482\t913\t053", IdError::InvalidChar},
      {"482-913-05\xFF", IdError::InvalidChar},  // broken UTF-8
      {" 482913053", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = device_id::parse(c.text);
    if (!c.want) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().text();
      EXPECT_EQ(device_id::fmt(*r), "482-913-053");
      EXPECT_EQ(r->value(), 482913053u);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_TRUE(r.error().is(*c.want)) << c.text << ": " << r.error().text();
    }
  }
}

TEST(DeviceIdCheck, Table) {
  // A number carries no length, so 99'999'999 is taken as nine digits with a leading zero; the
  // text "48291305" in the table above is WrongLength instead.
  struct Case {
    std::uint32_t n;
    std::optional<IdError> want;
  } cases[] = {
      {482913053, std::nullopt},
      {105007002, std::nullopt},
      {0, IdError::Empty},
      {99'999'999, IdError::LeadingZero},
      {1, IdError::LeadingZero},
      {1'000'000'000, IdError::WrongLength},
      {4'294'967'295u, IdError::WrongLength},
      {482913054, IdError::Checksum},
  };
  for (const auto& c : cases) {
    auto r = device_id::check(c.n);
    if (!c.want) {
      EXPECT_TRUE(r) << c.n;
    } else {
      ASSERT_FALSE(r) << c.n;
      EXPECT_TRUE(r.error().is(*c.want)) << c.n;
    }
  }
}

// Tries each possible single-digit error and each swap of unequal neighbours on five IDs. Both
// kinds are what a Damm digit is built to catch, so a wrong entry in its table is likely to show
// up here.
TEST(DeviceIdCheck, DammCatchesEverySingleDigitAndAdjacentSwap) {
  for (std::uint32_t first8 : {10500700u, 48291305u, 12345678u, 99999999u, 10000000u}) {
    // Appends the check digit: 48291305 gives 3 and so 482913053. The largest result, 999'999'999
    // at most, fits in 32 bits.
    std::uint32_t good = first8 * 10 + device_id::damm_digit(first8);
    ASSERT_TRUE(device_id::check(good)) << good;
    std::string digits = std::to_string(good);
    for (int pos = 0; pos < 9; ++pos) {
      for (char d = '0'; d <= '9'; ++d) {
        // Skips the digit already there, which is no typo, and a leading zero, which fails as
        // LeadingZero before the checksum matters. That leaves 8 + 8 * 9 = 80 typos for each ID.
        if (d == digits[pos] || (pos == 0 && d == '0')) continue;
        std::string typo = digits;
        typo[pos] = d;
        EXPECT_TRUE(device_id::check(std::stoul(typo)).error().is(IdError::Checksum)) << typo;
      }
      // Swapping equal digits changes nothing, and 105007002 with its first two swapped would
      // start with 0, again a LeadingZero.
      if (pos < 8 && digits[pos] != digits[pos + 1] && !(pos == 0 && digits[1] == '0')) {
        std::string swapped = digits;
        std::swap(swapped[pos], swapped[pos + 1]);
        EXPECT_TRUE(device_id::check(std::stoul(swapped)).error().is(IdError::Checksum)) << swapped;
      }
    }
  }
}

TEST(DeviceIdFormat, ZeroPaddedGroupsAndTexts) {
  EXPECT_EQ(device_id::fmt(*device_id::check(105007002)), "105-007-002");
  // The overload for a plain number only pads and groups; it accepts values that check() would
  // refuse.
  EXPECT_EQ(device_id::fmt(7'002u), "000-007-002");
  EXPECT_EQ(device_id::spaced(*device_id::check(105007002)), "105 007 002");
  EXPECT_EQ(device_id::text(IdError::Empty), "ID не введён");
  EXPECT_EQ(device_id::text(IdError::InvalidChar), "В ID допустимы только цифры");
  EXPECT_EQ(device_id::text(IdError::WrongLength), "В ID должно быть 9 цифр");
  EXPECT_EQ(device_id::text(IdError::LeadingZero), "ID не может начинаться с нуля");
  EXPECT_EQ(device_id::text(IdError::Checksum), "Проверьте ID — похоже, опечатка");
  EXPECT_EQ(device_id::parse("x").error().text(), "В ID допустимы только цифры");

  // One ID is inserted twice, so a size of 2 shows that hash and equality agree.
  std::unordered_set<DeviceId> ids{*device_id::check(105007002), *device_id::check(482913053),
                                   *device_id::check(105007002)};
  EXPECT_EQ(ids.size(), 2u);
}
