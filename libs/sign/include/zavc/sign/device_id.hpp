// The 9-digit device ID that the service's server issues: its check (last
// digit a Damm check digit), the parsing of typed text and the display form.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "zavc/core/error.hpp"

namespace zavc::sign {

enum class IdError : std::uint8_t {
  Empty = 0,        // "ID не введён"
  InvalidChar = 1,  // "В ID допустимы только цифры"
  WrongLength = 2,  // "В ID должно быть 9 цифр"
  LeadingZero = 3,  // "ID не может начинаться с нуля"
  Checksum = 4,     // "Проверьте ID — похоже, опечатка"
};

class DeviceId;
namespace device_id {
// For numbers from the network or from storage: 0 Empty, below 10^8
// LeadingZero, above 999,999,999 WrongLength, a failed Damm check Checksum.
Result<DeviceId> check(std::uint32_t number);
}  // namespace device_id

// A number from 100,000,000 to 999,999,999 whose digits pass the Damm check;
// only device_id::check and device_id::parse make one.
class DeviceId {
 public:
  constexpr std::uint32_t value() const { return v_; }
  auto operator<=>(const DeviceId&) const = default;

 private:
  friend Result<DeviceId> device_id::check(std::uint32_t);
  explicit constexpr DeviceId(std::uint32_t v) : v_(v) {}
  std::uint32_t v_;
};

namespace device_id {

std::string_view text(IdError e);
// An Error of kind IdError with its text.
Error error(IdError e);

// For what a person typed: ASCII digits, with space, "-", ".", U+00A0 and
// U+2010..U+2013 skipped; any other character is InvalidChar, a tenth digit
// WrongLength at once. Does not trim.
Result<DeviceId> parse(std::string_view text);

// "482-913-053"; the number form is for values not (yet) checked. The
// stored and logged form: keys of the lists, id.txt, log fields.
std::string fmt(DeviceId id);
std::string fmt(std::uint32_t number);
// "482 913 053": the one form every window shows an ID in.
std::string spaced(DeviceId id);

// The Damm check digit that completes eight leading digits (for the service
// server, which issues IDs, and for tests).
std::uint8_t damm_digit(std::uint32_t first_eight);

}  // namespace device_id
}  // namespace zavc::sign

template <>
struct std::hash<zavc::sign::DeviceId> {
  std::size_t operator()(zavc::sign::DeviceId id) const noexcept { return std::hash<std::uint32_t>()(id.value()); }
};
