#include <gtest/gtest.h>

#include <utility>
#include <variant>
#include <vector>

#include "zavc/viewer/view_size.hpp"

using namespace zavc;

TEST(ViewSize, SentOnChangeAndOnlyToAHostThatTakesIt) {
  std::vector<std::pair<int, int>> sent;
  auto send = [&](wire::ViewerMsg m) {
    const auto& s = std::get<wire::vm::ViewSize>(m);
    sent.emplace_back(s.width, s.height);
  };
  constexpr std::uint32_t k_takes = 0x40, k_older = 0x3f | 0x80;
  viewer::ViewSizeState state;
  struct Step {
    std::uint32_t caps;
    std::uint16_t w, h;
    bool queued;
  };
  const Step steps[] = {
      {k_older, 800, 600, false},  // not kept: the same size goes once the host takes it
      {k_takes, 800, 600, true},  {k_takes, 800, 600, false},  {k_takes, 800, 601, true},
      {k_takes, 65535, 64, true}, {k_older, 1024, 768, false}, {k_takes, 65535, 64, false},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(viewer::set_view_size(state, s.caps, s.w, s.h, send), s.queued) << s.w << "x" << s.h;
  }
  EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{800, 600}, {800, 601}, {65535, 64}}));
}
