// Strict JSON: duplicate keys, integers out of range and trailing text are
// errors at parse time; typed getters refuse wrong types, negative values
// for unsigned fields and fractions for integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zavc/core/error.hpp"

namespace zavc::json {

using Json = nlohmann::ordered_json;

enum class JsonError { Syntax, DuplicateKey, IntegerRange, TooDeep, Missing, WrongType };

Result<Json> parse_strict(std::string_view text, std::size_t max_depth = 64);

// Each getter names the field in its error: "поле «size»: ожидалось целое без знака".
Result<std::string> get_string(const Json& obj, std::string_view key);
Result<std::uint64_t> get_u64(const Json& obj, std::string_view key);
Result<std::int64_t> get_i64(const Json& obj, std::string_view key);
Result<bool> get_bool(const Json& obj, std::string_view key);
Result<const Json*> get_array(const Json& obj, std::string_view key);

// Absent or null gives nullopt; a present value of the wrong type is an error.
Result<std::optional<std::string>> get_opt_string(const Json& obj, std::string_view key);
Result<std::optional<std::uint64_t>> get_opt_u64(const Json& obj, std::string_view key);
Result<std::optional<bool>> get_opt_bool(const Json& obj, std::string_view key);

// Value conversions for array elements.
Result<std::string> as_string(const Json& v, std::string_view what);
Result<std::uint64_t> as_u64(const Json& v, std::string_view what);
Result<std::int64_t> as_i64(const Json& v, std::string_view what);

// Compact text in key order, UTF-8 kept as is.
std::string dump(const Json& j);

}  // namespace zavc::json
