/*
 * Pins how unseal sorts its input: bytes that begin with the six-byte marker are refused with a
 * fixed message, and other content comes back unchanged.
 */
#include <gtest/gtest.h>

#include "zavc/sign/sealed.hpp"

using namespace zavc::sign;

TEST(Sealed, MarkerTable) {
  const std::string marker("ZLDP1\n");
  // The marker counts only when complete, in exact case and at offset 0, so "{}" in front of it is
  // enough to let the bytes through.
  struct Case {
    const char* what;
    std::string bytes;
    bool refused;
  } cases[] = {
      {"the marker alone", marker, true},
      {"the marker and content", marker + "\x01\x02 sealed", true},
      {"five marker bytes", "ZLDP1", false},
      {"sixth byte not a line feed", "ZLDP1\r", false},
      {"another digit", "ZLDP2\n", false},
      {"lower case", "zldp1\n", false},
      {"empty", "", false},
      {"a device key", std::string(32, '\x5a'), false},
      {"marker later in the file", "{}" + marker, false},
  };
  for (const auto& c : cases) {
    auto r = sealed::unseal(c.bytes);
    if (c.refused) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().text(), "файл запечатан DPAPI Windows — на этой системе его не раскрыть");
    } else {
      ASSERT_TRUE(r) << c.what;
      EXPECT_EQ(*r, c.bytes) << c.what;
    }
  }
}
