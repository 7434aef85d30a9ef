// Typed readers for the property dictionaries the window list is built from.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zavc::macos {

struct DictValue;
// A window's properties by key ("kCGWindowNumber", "kCGWindowBounds", …).
using Dict = std::map<std::string, DictValue, std::less<>>;

struct DictValue {
  std::variant<double, std::string, std::shared_ptr<const Dict>> value;
  DictValue(double v) : value(v) {}  // NOLINT: values are written as literals
  DictValue(std::string v) : value(std::move(v)) {}
  DictValue(const char* v) : value(std::string(v)) {}
  DictValue(Dict v) : value(std::make_shared<const Dict>(std::move(v))) {}
};

// The number under key; nothing when absent or not a number.
std::optional<double> dict_number(const Dict& dict, std::string_view key);
// The text under key; empty when absent or not text.
std::string dict_string(const Dict& dict, std::string_view key);
// The nested dictionary under key, or null.
const Dict* dict_dict(const Dict& dict, std::string_view key);

}  // namespace zavc::macos
