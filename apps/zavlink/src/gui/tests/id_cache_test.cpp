#include <gtest/gtest.h>

#include "gui/id_cache.hpp"

namespace zavc::gui {
namespace {

TEST(IdCache, OnlyForTheKeyThatWroteIt) {
  const std::string key(64, 'a');
  EXPECT_EQ(id_cache_line("482-913-053", key), "482-913-053\t" + key + "\n");
  EXPECT_EQ(parse_id_cache(id_cache_line("482-913-053", key), key), "482-913-053");
  EXPECT_EQ(parse_id_cache(id_cache_line("482-913-053", key), std::string(64, 'b')), std::nullopt);
  EXPECT_EQ(parse_id_cache("482-913-053", key), std::nullopt);
  EXPECT_EQ(parse_id_cache("48291305-xx\t" + key, key), std::nullopt);
  EXPECT_EQ(parse_id_cache("482-913-0534\t" + key, key), std::nullopt);
  EXPECT_EQ(parse_id_cache("  482-913-053 \t " + key + "\textra\n", key), "482-913-053");
  EXPECT_EQ(id_for_card("482-913-053"), "482 913 053");
}

TEST(IpAcceptText, ThreeStates) {
  EXPECT_EQ(ip_accept_text(7844, true), "включено · порт 7844");
  EXPECT_EQ(ip_accept_text(std::nullopt, true), "не включился");
  EXPECT_EQ(ip_accept_text(std::nullopt, false), "выключено");
}

}  // namespace
}  // namespace zavc::gui
