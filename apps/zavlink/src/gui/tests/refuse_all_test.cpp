#include <gtest/gtest.h>

#include "gui/network.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::gui {
namespace {

// A run in which no area asks the person at this computer: each kind of
// request is refused at once, with no rights, not as one nobody answered,
// and without a line in the log.
TEST(RefuseAll, EveryRequestIsRefusedAtOnceAndSilently) {
  core::Runtime runtime(1);
  std::string logged;
  log::install_for_tests(*log::Filter::parse("trace"), false, &logged);
  RefuseAll handler;
  for (std::uint32_t mode : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(mode);
    net::IncomingRequest request;
    request.viewer_id = 482913053;
    request.viewer_name = "Ира";
    request.requested_mode = mode;
    request.check_code = "12 34 56";
    const net::RequestAnswer answer = core::block_on(runtime.executor(), handler.ask(request));
    EXPECT_FALSE(answer.admit);
    EXPECT_FALSE(answer.control || answer.clipboard || answer.files);
    EXPECT_FALSE(answer.unanswered);
  }
  log::uninstall_for_tests();
  EXPECT_EQ(logged, "");
}

}  // namespace
}  // namespace zavc::gui
