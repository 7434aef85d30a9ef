/*
 * Turns typed text or a raw number into a DeviceId, and an ID back into its grouped text. Typed
 * text passes through parse, which gathers nine digits and hands the number to check, so the range
 * and Damm rules live in one place. The same digit walk serves checking, over nine digits, and
 * issuing, over eight.
 */
#include "zavc/sign/device_id.hpp"

#include <fmt/format.h>

#include "zavc/core/text.hpp"

namespace zavc::sign::device_id {

namespace {

// The totally anti-symmetric quasigroup of order 10 that Damm published:
// row = interim digit, column = next digit.
constexpr std::uint8_t k_damm[10][10] = {
    {0, 3, 1, 7, 5, 9, 8, 6, 4, 2}, {7, 0, 9, 2, 1, 5, 4, 8, 6, 3}, {4, 2, 0, 6, 8, 7, 1, 3, 5, 9},
    {1, 7, 5, 0, 9, 8, 3, 4, 2, 6}, {6, 1, 2, 3, 0, 4, 5, 9, 7, 8}, {3, 6, 7, 4, 2, 0, 9, 5, 8, 1},
    {5, 8, 6, 9, 7, 2, 0, 1, 3, 4}, {8, 9, 4, 5, 3, 6, 2, 0, 1, 7}, {9, 4, 3, 8, 6, 1, 7, 2, 0, 5},
    {2, 5, 8, 1, 4, 3, 6, 7, 9, 0},
};

// Interim digit after the given number of decimal digits of n, most significant first.
std::uint8_t damm_interim(std::uint32_t n, int digits) {
  // Digits must match the width of n, since div starts at the top digit's power of ten:
  // 100,000,000 for nine digits. For 482913053 the interim runs 5, 8, 3, 6, 8, 8, 9, 3 and ends at
  // 0, which is a pass.
  std::uint32_t div = 1;
  for (int i = 1; i < digits; ++i) div *= 10;
  std::uint8_t interim = 0;
  for (; div > 0; div /= 10) interim = k_damm[interim][n / div % 10];
  return interim;
}

bool is_separator(char32_t c) {
  return c == U' ' || c == U'-' || c == U'.' || c == U'\u00A0' || (c >= U'\u2010' && c <= U'\u2013');
}

}  // namespace

std::string_view text(IdError e) {
  switch (e) {
    case IdError::Empty:
      return "ID не введён";
    case IdError::InvalidChar:
      return "В ID допустимы только цифры";
    case IdError::WrongLength:
      return "В ID должно быть 9 цифр";
    case IdError::LeadingZero:
      return "ID не может начинаться с нуля";
    case IdError::Checksum:
      return "Проверьте ID — похоже, опечатка";
  }
  return "некорректный ID";
}

Error error(IdError e) { return Error(e, std::string(text(e))); }

Result<DeviceId> check(std::uint32_t number) {
  if (number == 0) return std::unexpected(error(IdError::Empty));
  if (number < 100'000'000) return std::unexpected(error(IdError::LeadingZero));
  if (number > 999'999'999) return std::unexpected(error(IdError::WrongLength));
  if (damm_interim(number, 9) != 0) return std::unexpected(error(IdError::Checksum));
  return DeviceId(number);
}

Result<DeviceId> parse(std::string_view s) {
  if (s.empty()) return std::unexpected(error(IdError::Empty));
  std::uint32_t value = 0;
  int digits = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = text::decode_one(s, i);
    if (c >= U'0' && c <= U'9') {
      // Refusing the tenth digit before it is added keeps value at or below 999,999,999, so the
      // 32-bit sum cannot overflow.
      if (++digits > 9) return std::unexpected(error(IdError::WrongLength));
      value = value * 10 + static_cast<std::uint32_t>(c - U'0');
    } else if (!is_separator(c)) {
      return std::unexpected(error(IdError::InvalidChar));
    }
  }
  // Text made only of separators, such as "- -", ends here.
  if (digits == 0) return std::unexpected(error(IdError::Empty));
  if (digits != 9) return std::unexpected(error(IdError::WrongLength));
  // A leading zero is lost in value but still counted in digits: "012345678" arrives as 12,345,678
  // and gets LeadingZero, while nine zeros give Empty.
  return check(value);
}

std::string fmt(DeviceId id) { return fmt(id.value()); }

std::string fmt(std::uint32_t v) {
  return ::fmt::format("{:03}-{:03}-{:03}", v / 1'000'000, v / 1'000 % 1'000, v % 1'000);
}

std::string spaced(DeviceId id) {
  const std::uint32_t v = id.value();
  return ::fmt::format("{:03} {:03} {:03}", v / 1'000'000, v / 1'000 % 1'000, v % 1'000);
}

std::uint8_t damm_digit(std::uint32_t first_eight) {
  // Only the low eight decimal digits count. For 48291305 the interim is 3, and row 3 has its zero
  // in column 3, so the ID ends in 3.
  std::uint8_t interim = damm_interim(first_eight % 100'000'000, 8);
  // Row `interim` has its single zero in the column of the completing digit.
  for (std::uint8_t d = 0; d < 10; ++d) {
    if (k_damm[interim][d] == 0) return d;
  }
  return 0;
}

}  // namespace zavc::sign::device_id
