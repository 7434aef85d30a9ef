#include <gtest/gtest.h>

#include "zavc/calls/link.hpp"
#include "fake_audio.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::calls;
using namespace zavc::calls::testing;

TEST(AudioDatagram, Parsing) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint8_t> code;
    std::uint16_t seq = 0;
    std::size_t packet = 0;
  };
  const std::vector<Case> cases = {
      {{1, 0x12, 0x34, 9}, 0, 0x1234, 1}, {{2, 0xff, 0xff, 9, 9}, 1, 0xffff, 2}, {{3, 0, 1, 9}, 2, 1, 1},
      {{2, 0, 1}, std::nullopt},  // no packet
      {{0, 0, 1, 9}, std::nullopt},       {{4, 0, 1, 9}, std::nullopt},          {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = parse_audio_datagram(c.bytes);
    ASSERT_EQ(d.has_value(), c.code.has_value());
    if (!d) continue;
    EXPECT_EQ(d->code, *c.code);
    EXPECT_EQ(d->seq, c.seq);
    EXPECT_EQ(d->packet.size(), c.packet);
  }
}

TEST(DatagramQueue, KeepsTheNewestWhenFullAndEndsWhenClosed) {
  auto q = std::make_shared<DatagramQueue>(3);
  for (std::uint8_t i = 0; i < 5; ++i) EXPECT_TRUE(q->push({i}));
  EXPECT_EQ(q->size(), 3u);
  EXPECT_EQ(q->dropped(), 2u);
  q->close();
  EXPECT_FALSE(q->push({9}));
  auto got = test::run_task([](std::shared_ptr<DatagramQueue> q) -> core::Task<std::vector<std::uint8_t>> {
    std::vector<std::uint8_t> out;
    while (auto d = co_await q->pop()) out.push_back((*d)[0]);
    co_return out;
  }(q));
  EXPECT_EQ(got, (std::vector<std::uint8_t>{2, 3, 4}));
}

// A leg's packets travel: audio thread → queue → pump → port → reader → the
// other side's leg.
TEST(DatagramQueue, PumpCarriesALegsVoiceToThePeer) {
  Rig host(false), viewer(true);
  auto [host_port, viewer_port] = MemoryDatagramPort::pair();
  auto out = std::make_shared<DatagramQueue>();
  auto host_leg = *add_link(host.hub, [&] {
    auto s = leg_spec("200", "Клиент", true);
    s.transport = send_audio_datagram(out);
    return s;
  }());
  auto viewer_leg = *add_link(viewer.hub, leg_spec("100", "Хост", false));

  host.io->feed_mic(tone(660, 480 + 3 * 960));
  EXPECT_EQ(out->size(), 3u);
  out->close();

  core::Runtime rt(1);
  core::block_on(rt.executor(), pump_datagrams(out, host_port));
  EXPECT_EQ(host_port->sent(), 3u);
  host_port->close();
  auto link = viewer_leg.link;
  auto ended = core::block_on(rt.executor(), read_datagrams(viewer_port, [link](std::span<const std::uint8_t> d) {
                                feed_link_datagram(*link, d);
                              }));
  EXPECT_EQ(ended.text(), "соединение закрыто");
  EXPECT_EQ(viewer_leg.link->buffered(), 3u);
  EXPECT_FALSE(host_port->send_datagram(std::vector<std::uint8_t>{2, 0, 0, 1}));
  remove_link(host_leg, LegEnd::EndedHere);
  remove_link(viewer_leg, LegEnd::EndedHere);
}
