/*
 * Checks that own_name prefers its first argument, passes over null or invalid UTF-8 to the
 * second, and gives an empty name when both are null.
 */
#include <gtest/gtest.h>

#include "main/own_name.hpp"

namespace zavc::main {
namespace {

TEST(OwnName, FromComputernameThenHostname) {
  EXPECT_EQ(own_name("Рабочий", "host"), "Рабочий");
  EXPECT_EQ(own_name(nullptr, "host"), "host");
  EXPECT_EQ(own_name("\xff\xfe", "host"), "host");
  EXPECT_EQ(own_name(nullptr, nullptr), "");
}

}  // namespace
}  // namespace zavc::main
