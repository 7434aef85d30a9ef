/*
 * Parses JSON more strictly than the library does by default and reads typed fields out of the
 * result. parse_strict drives StrictSax, which builds the tree from parser events and stops at a
 * duplicate key, an integer beyond 64 bits or too deep nesting. The get_* functions look a key up
 * with find or require and pass the value to the as_* checks, so that failures carry a JsonError
 * kind and the field name.
 */
#include "zavc/core/json.hpp"

#include <vector>

#include <fmt/format.h>

namespace zavc::json {
namespace {

// stack_ holds pointers to the containers still open, outermost first. They stay valid because
// only the innermost one receives new values: when an array grows and moves its elements, those
// are all closed already.
class StrictSax {
 public:
  explicit StrictSax(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  // So 18446744073709551616, one more than 64 bits hold, is refused, while 1e3 is kept as a float,
  // which as_u64 and as_i64 then turn down.
  bool number_float(Json::number_float_t v, const Json::string_t& raw) {
    // nlohmann turns an integer literal that does not fit 64 bits into a
    // double; an integer out of range is an error here.
    if (raw.find_first_of(".eE") == std::string::npos) {
      error_ = Error(JsonError::IntegerRange, fmt::format("число {} вне допустимого диапазона", raw));
      return false;
    }
    return put(Json(v));
  }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return fail_syntax("двоичные данные"); }
  bool start_object(std::size_t) {
    if (!put(Json::object())) return false;
    return push();
  }
  // Has to check here, since storing the value later through operator[] would silently replace the
  // earlier one.
  bool key(Json::string_t& k) {
    Json* obj = stack_.back();
    if (obj->contains(k)) {
      error_ = Error(JsonError::DuplicateKey, fmt::format("повторяющийся ключ «{}»", k));
      return false;
    }
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!put(Json::array())) return false;
    return push();
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  // An error already recorded is more exact than the parser's, so it is kept.
  bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& ex) {
    if (!error_) error_ = Error(JsonError::Syntax, fmt::format("ошибка разбора в позиции {}", pos));
    return false;
  }

  Json result;
  std::optional<Error> error_;

 private:
  bool fail_syntax(std::string what) {
    error_ = Error(JsonError::Syntax, std::move(what));
    return false;
  }
  // Must follow the put of the same container, which sets last_. Scalars do not count towards the
  // depth: a limit of 1 accepts [1] and refuses [[1]].
  bool push() {
    if (stack_.size() >= max_depth_) {
      error_ = Error(JsonError::TooDeep, "слишком глубокая вложенность");
      return false;
    }
    stack_.push_back(last_);
    return true;
  }
  // An empty stack means the root value. Otherwise the value goes into the innermost open
  // container, and last_ points to where it was stored, not to the moved-from argument.
  bool put(Json v) {
    if (stack_.empty()) {
      result = std::move(v);
      last_ = &result;
    } else if (stack_.back()->is_object()) {
      Json& slot = (*stack_.back())[pending_key_];
      slot = std::move(v);
      last_ = &slot;
    } else {
      stack_.back()->push_back(std::move(v));
      last_ = &stack_.back()->back();
    }
    return true;
  }

  std::size_t max_depth_;
  std::vector<Json*> stack_;
  Json* last_ = nullptr;
  // Used by the very next put. A nested object may overwrite it freely, as the slot for the outer
  // key exists by then.
  std::string pending_key_;
};

Error field_error(std::string_view key, std::string_view expected) {
  return Error(JsonError::WrongType, fmt::format("поле «{}»: ожидалось {}", key, expected));
}

const Json* find(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  return it == obj.end() ? nullptr : &*it;
}

// A missing key and a non-object both give Missing. A null value counts as present and fails later
// as WrongType. The pointer leads into obj, so obj must outlive it unchanged.
Result<const Json*> require(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  if (v == nullptr) return fail(JsonError::Missing, fmt::format("нет поля «{}»", key));
  return v;
}

}  // namespace

Result<Json> parse_strict(std::string_view text, std::size_t max_depth) {
  StrictSax sax(max_depth);
  // The last argument makes anything but whitespace after the value an error.
  bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!ok || sax.error_) {
    Error cause = sax.error_ ? *sax.error_ : Error(JsonError::Syntax, "ошибка разбора");
    // The outer error repeats the kind of its cause, so callers can tell a duplicate key from bad
    // syntax without walking the chain. Each error StrictSax records has a JsonError kind, which
    // the dereference relies on.
    return fail(Error(*cause.kind<JsonError>(), "неверный JSON", cause));
  }
  return std::move(sax.result);
}

Result<std::string> as_string(const Json& v, std::string_view what) {
  if (!v.is_string()) return fail(field_error(what, "строка"));
  return v.get<std::string>();
}

// The parser stores non-negative integers as unsigned; the second test accepts those that code put
// in as signed. Floats are refused, even 5.0.
Result<std::uint64_t> as_u64(const Json& v, std::string_view what) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return fail(field_error(what, "целое без знака"));
}

// is_number_integer is true for unsigned values too, so they are split off and compared with the
// signed maximum: 9223372036854775808 is refused and does not wrap to a negative number.
Result<std::int64_t> as_i64(const Json& v, std::string_view what) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  return fail(field_error(what, "целое число"));
}

Result<std::string> get_string(const Json& obj, std::string_view key) {
  ZAVC_ASSIGN_OR_RETURN(const Json* v, require(obj, key));
  return as_string(*v, key);
}

Result<std::uint64_t> get_u64(const Json& obj, std::string_view key) {
  ZAVC_ASSIGN_OR_RETURN(const Json* v, require(obj, key));
  return as_u64(*v, key);
}

Result<std::int64_t> get_i64(const Json& obj, std::string_view key) {
  ZAVC_ASSIGN_OR_RETURN(const Json* v, require(obj, key));
  return as_i64(*v, key);
}

Result<bool> get_bool(const Json& obj, std::string_view key) {
  ZAVC_ASSIGN_OR_RETURN(const Json* v, require(obj, key));
  if (!v->is_boolean()) return fail(field_error(key, "true или false"));
  return v->get<bool>();
}

// Lends a pointer into obj instead of copying the array.
Result<const Json*> get_array(const Json& obj, std::string_view key) {
  ZAVC_ASSIGN_OR_RETURN(const Json* v, require(obj, key));
  if (!v->is_array()) return fail(field_error(key, "массив"));
  return v;
}

// An absent key and an explicit null both give an empty optional; a value of another type is still
// an error, as in the other get_opt_* functions.
Result<std::optional<std::string>> get_opt_string(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  ZAVC_ASSIGN_OR_RETURN(auto s, as_string(*v, key));
  return std::optional<std::string>(std::move(s));
}

Result<std::optional<std::uint64_t>> get_opt_u64(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>();
  ZAVC_ASSIGN_OR_RETURN(auto n, as_u64(*v, key));
  return std::optional<std::uint64_t>(n);
}

Result<std::optional<bool>> get_opt_bool(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  if (v == nullptr || v->is_null()) return std::optional<bool>();
  if (!v->is_boolean()) return fail(field_error(key, "true или false"));
  return std::optional<bool>(v->get<bool>());
}

// Gives one line without indentation and leaves non-ASCII characters as they are. The strict
// handler throws on a string that is not valid UTF-8.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict); }

}  // namespace zavc::json
