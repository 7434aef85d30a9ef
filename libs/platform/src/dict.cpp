#include "zavc/platform/dict.hpp"

namespace zavc::macos {

std::optional<double> dict_number(const Dict& dict, std::string_view key) {
  auto it = dict.find(key);
  if (it == dict.end()) return std::nullopt;
  if (const double* v = std::get_if<double>(&it->second.value)) return *v;
  return std::nullopt;
}

std::string dict_string(const Dict& dict, std::string_view key) {
  auto it = dict.find(key);
  if (it == dict.end()) return {};
  if (const std::string* v = std::get_if<std::string>(&it->second.value)) return *v;
  return {};
}

const Dict* dict_dict(const Dict& dict, std::string_view key) {
  auto it = dict.find(key);
  if (it == dict.end()) return nullptr;
  if (const auto* v = std::get_if<std::shared_ptr<const Dict>>(&it->second.value)) return v->get();
  return nullptr;
}

}  // namespace zavc::macos
