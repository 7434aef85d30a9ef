/*
 * Writes a byte count as text: whole numbers below 1024 * 1024 bytes, one decimal with a comma
 * above that.
 */
#include "area/byte_size.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zavc::area {

namespace {

std::string one_decimal(double value, const char* unit) {
  std::string text = fmt::format("{:.1f}", value);
  std::replace(text.begin(), text.end(), '.', ',');
  return text + " " + unit;
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  constexpr std::uint64_t k = 1024, m = k * 1024, g = m * 1024;
  if (bytes < k) return fmt::format("{} Б", bytes);
  // Integer division drops the remainder, so 2047 bytes still give "1 КБ".
  if (bytes < m) return fmt::format("{} КБ", bytes / k);
  if (bytes < g) return one_decimal(static_cast<double>(bytes) / static_cast<double>(m), "МБ");
  return one_decimal(static_cast<double>(bytes) / static_cast<double>(g), "ГБ");
}

}  // namespace zavc::area
