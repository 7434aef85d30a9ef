// main() for every test program: the main thread is marked so crash lines
// name it, and tests log to standard error at the level ZAVC_LOG asks for.
#include <gtest/gtest.h>

#include "zavc/core/log_setup.hpp"
#include "zavc/core/panic.hpp"

int main(int argc, char** argv) {
  zavc::core::mark_main_thread();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
