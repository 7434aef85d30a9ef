/*
 * Holds the JSON layer to strict rules: what parse_strict refuses and with which error kind, how
 * the typed getters tell missing, null and wrong types apart, and that writing keeps the order of
 * keys.
 */
#include <gtest/gtest.h>

#include "zavc/core/json.hpp"

using namespace zavc;
using namespace zavc::json;

TEST(StrictJson, RefusalTable) {
  // The two range cases lie one past the ends: 2^64 is one above the largest unsigned value, and
  // the negative one is one below the smallest signed value.
  struct Case {
    const char* text;
    JsonError kind;
  } cases[] = {
      {R"({"a":1,"a":2})", JsonError::DuplicateKey},
      {R"({"o":{"b":1,"b":1}})", JsonError::DuplicateKey},
      {R"({"a":1} x)", JsonError::Syntax},
      {R"({"a":1}{})", JsonError::Syntax},
      {R"({"a":18446744073709551616})", JsonError::IntegerRange},
      {R"({"a":-9223372036854775809})", JsonError::IntegerRange},
      {"{\"a\":\"\xff\"}", JsonError::Syntax},
      {R"({"a":)", JsonError::Syntax},
      {"", JsonError::Syntax},
  };
  for (const auto& c : cases) {
    auto r = parse_strict(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().is(c.kind)) << c.text << " -> " << r.error().full();
  }
}

TEST(StrictJson, DepthLimit) {
  // 65 open arrays are one too many; 64 still pass.
  std::string deep(65, '[');
  deep += std::string(65, ']');
  auto r = parse_strict(deep);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(JsonError::TooDeep));
  std::string ok(64, '[');
  ok += std::string(64, ']');
  EXPECT_TRUE(parse_strict(ok));
}

TEST(StrictJson, TypedGetters) {
  auto j = parse_strict(R"({"u":18446744073709551615,"neg":-1,"f":1.5,"s":"да","b":true,"n":null,"big":1e3})");
  ASSERT_TRUE(j) << j.error().full();
  // This is 2^64 - 1, which a detour through double would round up.
  EXPECT_EQ(*get_u64(*j, "u"), 18446744073709551615ull);
  EXPECT_FALSE(get_u64(*j, "neg"));
  EXPECT_FALSE(get_u64(*j, "f"));
  // 1e3 equals 1000, but its exponent makes it a floating-point number, so it is refused.
  EXPECT_FALSE(get_u64(*j, "big"));
  EXPECT_EQ(*get_i64(*j, "neg"), -1);
  EXPECT_FALSE(get_i64(*j, "u"));
  EXPECT_EQ(*get_string(*j, "s"), "да");
  EXPECT_FALSE(get_string(*j, "b"));
  EXPECT_TRUE(*get_bool(*j, "b"));
  auto missing = get_string(*j, "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(JsonError::Missing));
  EXPECT_EQ(missing.error().full(), "нет поля «nope»");
  // Null and absent both succeed with an empty optional; a value of another type is an error.
  EXPECT_FALSE(get_opt_string(*j, "n")->has_value());
  EXPECT_FALSE(get_opt_string(*j, "absent")->has_value());
  EXPECT_FALSE(get_opt_string(*j, "b"));
  EXPECT_EQ(get_u64(*j, "s").error().full(), "поле «s»: ожидалось целое без знака");
}

TEST(StrictJson, KeyOrderKeptOnWrite) {
  Json j;
  j["zeta"] = 1;
  j["alpha"] = "Привет";
  // A sorted map would put "alpha" first.
  EXPECT_EQ(dump(j), R"({"zeta":1,"alpha":"Привет"})");
  auto back = parse_strict(dump(j));
  ASSERT_TRUE(back);
  EXPECT_EQ(dump(*back), dump(j));
}
