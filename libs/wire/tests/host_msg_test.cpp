#include "zavc/wire/host_msg.hpp"

#include <gtest/gtest.h>

#include "records_support.hpp"
#include "zavc/wire/names.hpp"

using namespace zavc::wire;
using namespace zavc::wire::testing;
using zavc::core::MemoryRecvStream;
using zavc::test::run_task;

namespace {

using HostCodec = MsgCodec<HostMsg, &encode_host_msg, &read_host_msg>;

Bytes encoded(const HostMsg& m) { return HostCodec::encoded(m); }
auto read_host(const Bytes& b) { return HostCodec::read_one(b); }
template <class T>
T host_round_trip(const HostMsg& m) {
  return HostCodec::round_trip<T>(m);
}

// A message of a given tag with a hand-made body.
Bytes framed(std::uint8_t tag, const Bytes& body) {
  Builder b;
  b.u8(tag).u32(static_cast<std::uint32_t>(body.size()));
  b.b.insert(b.b.end(), body.begin(), body.end());
  return b.b;
}

std::vector<HostMsg> every_host_kind() {
  hm::SessionInfo info;
  info.flags = 0b10111011;
  info.monitor = 1;
  info.monitors = {{1920, 1080, true, "Встроенный"}, {70000, 1440, false, "DP-1"}};
  info.more_flags = 0b111;
  Offer offer;
  offer.batch = 77;
  offer.count = 1;
  offer.files = 1;
  offer.items = {{"отчёт.pdf", 1000, 1, false}};
  return {info,
          hm::Clipboard{"буфер"},
          hm::Chat{"ответ"},
          hm::ItemsResult{5, false, "файлы не приняты"},
          hm::OfferAnswer{6, false, "передача файлов не разрешена"},
          offer,
          hm::CallState{true, true, false, CallStatus::Running},
          hm::OwnerActive{true},
          hm::ShareState{ShareStatus::Paused, 2, 30, "Окно", "Окно свёрнуто — покажется, когда его развернут", true},
          hm::CallPeers{{{"k", "Ира"}}},
          hm::CallNames{{"Ира", "Олег"}},
          hm::ControlAnswer{ControlReply::Unavailable},
          hm::FeatureLevel{7},
          hm::InputState{InputApplied::NoControl, "управление включено"},
          hm::AdminState{AdminMode::Unavailable, "режим администратора есть только на компьютерах с Windows"},
          hm::SessionTime{0xFFFFFFFF, 0}};
}

}  // namespace

TEST(HostMsg, EveryKindRoundTripsInOneStream) {
  const auto all = every_host_kind();
  ASSERT_EQ(all.size(), std::variant_size_v<HostMsg>);
  Bytes stream;
  for (std::size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(host_msg_tag(all[i]), i + 1);
    ASSERT_TRUE(encode_host_msg(all[i], stream));
  }
  MemoryRecvStream s(stream);
  for (const HostMsg& want : all) {
    auto got = run_task(read_host_msg(s));
    ASSERT_TRUE(got && *got) << error_of(got);
    EXPECT_EQ((*got)->index(), want.index());
    EXPECT_EQ(encoded(**got), encoded(want));
  }
  auto end = run_task(read_host_msg(s));
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);

  auto info = host_round_trip<hm::SessionInfo>(all[0]);
  ASSERT_EQ(info.monitors.size(), 2u);
  EXPECT_EQ(info.monitors[1].width, 65535u) << "wider monitors are sent as 65535";
  EXPECT_EQ(info.monitors[0].name, "Встроенный");
  auto call = host_round_trip<hm::CallState>(all[6]);
  EXPECT_TRUE(call.sound && call.sound_flag && !call.muted);
  EXPECT_EQ(encoded(all[6]), (Bytes{7, 0, 0, 0, 2, 0b011, 2}));
}

// What a host writes reaches the viewer's windows cleaned as peer names are:
// no line breaks or control characters in a label, no bidirectional
// overrides anywhere; a chat message keeps its lines.
TEST(HostMsg, PeerTextArrivesCleaned) {
  const std::string dirty =
      "a\u202Egnp.sh\r\n\x07"
      "b\u2066";
  EXPECT_EQ(host_round_trip<hm::Chat>(hm::Chat{dirty + "\tc"}).text, "agnp.sh\nb\tc");
  auto share = host_round_trip<hm::ShareState>(hm::ShareState{ShareStatus::Showing, 0, 0, dirty, dirty, false});
  EXPECT_EQ(share.title, "agnp.shb");
  EXPECT_EQ(share.caption, "agnp.shb");
  auto peers = host_round_trip<hm::CallPeers>(hm::CallPeers{{{"k\n", dirty}}});
  EXPECT_EQ(peers.peers.at(0).key, "k");
  EXPECT_EQ(peers.peers.at(0).name, "agnp.shb");
  EXPECT_EQ(host_round_trip<hm::CallNames>(hm::CallNames{{dirty}}).names, std::vector<std::string>{"agnp.shb"});
  EXPECT_EQ(host_round_trip<hm::ItemsResult>(hm::ItemsResult{1, false, dirty}).text, "agnp.shb");
  EXPECT_EQ(host_round_trip<hm::AdminState>(hm::AdminState{AdminMode::Off, dirty}).text, "agnp.shb");
  Offer offer;
  offer.count = 2;
  offer.items = {{dirty, 1, 1, false}, {"папка\nвторая", 0, 0, true}};
  EXPECT_EQ(items_label(host_round_trip<Offer>(offer)), "«agnp.shb» и папка «папкавторая»");
  // The clipboard is the peer's data, not a label: it stays as it came.
  EXPECT_EQ(host_round_trip<hm::Clipboard>(hm::Clipboard{dirty}).text, dirty);
}

TEST(HostMsg, UnknownKindsAreSkipped) {
  Bytes stream = framed(17, Bytes(10, 0xEE));
  Bytes zero = framed(0, {1, 2, 3});
  stream.insert(stream.end(), zero.begin(), zero.end());
  Bytes level = encoded(hm::FeatureLevel{7});
  stream.insert(stream.end(), level.begin(), level.end());
  auto got = read_host(stream);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(std::get<hm::FeatureLevel>(**got).level, 7u);

  auto only_unknown = read_host(framed(200, {}));
  ASSERT_TRUE(only_unknown);
  EXPECT_FALSE(*only_unknown);
}

TEST(HostMsg, BodyLengthLimit) {
  MemoryRecvStream over(Builder().u8(2).u32(1048585).raw("x").b);
  EXPECT_EQ(error_of(run_task(read_host_msg(over))), "слишком длинное сообщение: 1048585");
  EXPECT_EQ(over.remaining(), 1u) << "the body is not read";

  // 1 MiB + 8: a full clipboard text with four bytes the reader ignores.
  Builder body;
  body.u32(1048576).raw(std::string(1048576, 'c')).u32(0);
  auto got = read_host(framed(2, body.b));
  ASSERT_TRUE(got && *got) << error_of(got);
  EXPECT_EQ(std::get<hm::Clipboard>(**got).text.size(), 1048576u);
}

TEST(HostMsg, OptionalTrailingBytes) {
  const Bytes monitors_only = Builder().u8(0xFF).u8(1).u8(0).u16(800).u16(600).u8(1).u8(1).raw("M").b;
  auto bare = read_host(framed(1, monitors_only));
  EXPECT_EQ(std::get<hm::SessionInfo>(**bare).more_flags, 0);
  Bytes with_more = monitors_only;
  with_more.push_back(0xFF);
  auto more = std::get<hm::SessionInfo>(**read_host(framed(1, with_more)));
  EXPECT_EQ(more.more_flags, 0b111);
  EXPECT_EQ(more.flags, 0xFF);

  const Bytes share = Builder().u8(1).u8(2).u8(0).u32(1).raw("t").u32(0).b;
  EXPECT_FALSE(std::get<hm::ShareState>(**read_host(framed(9, share))).flag);
  Bytes flagged = share;
  flagged.push_back(0x03);
  EXPECT_TRUE(std::get<hm::ShareState>(**read_host(framed(9, flagged))).flag);
  flagged.back() = 0x02;
  EXPECT_FALSE(std::get<hm::ShareState>(**read_host(framed(9, flagged))).flag) << "only bit 0 counts";
}

TEST(HostMsg, WriterCapsAndReaderLimits) {
  hm::SessionInfo info;
  for (int i = 0; i < 300; ++i) info.monitors.push_back({100, 100, false, std::string(70, 'm')});
  auto many = host_round_trip<hm::SessionInfo>(info);
  EXPECT_EQ(many.monitors.size(), 255u);
  EXPECT_EQ(many.monitors[0].name, std::string(64, 'm'));
  hm::SessionInfo split;
  split.monitors.push_back({1, 1, false, "x" + repeat("ж", 40)});  // byte 64 is half a letter
  EXPECT_EQ(host_round_trip<hm::SessionInfo>(split).monitors[0].name, "x" + repeat("ж", 31) + "\xEF\xBF\xBD");

  Builder chat;
  chat.u32(6000).raw(std::string(6000, 'a')).raw("extra");
  EXPECT_EQ(std::get<hm::Chat>(**read_host(framed(3, chat.b))).text.size(), 4096u);
  EXPECT_EQ(host_round_trip<hm::Chat>(hm::Chat{repeat("ж", 3000)}).text, repeat("ж", 2048));

  hm::ShareState notes;
  notes.title = std::string(600, 't');
  notes.caption = repeat("ж", 300);
  auto cut = host_round_trip<hm::ShareState>(notes);
  EXPECT_EQ(cut.title.size(), 512u);
  EXPECT_EQ(cut.caption.size(), 512u);
  EXPECT_EQ(host_round_trip<hm::InputState>(hm::InputState{InputApplied::Applied, std::string(600, 'i')}).text.size(),
            512u);

  hm::CallPeers roster;
  roster.peers.assign(17, {"k", "n"});
  EXPECT_EQ(host_round_trip<hm::CallPeers>(roster).peers.size(), 16u);
  EXPECT_EQ(error_of(read_host(framed(10, {17}))), "слишком много участников: 17");
  EXPECT_EQ(error_of(read_host(framed(11, {17}))), "слишком много участников: 17");

  Builder offer_body;
  offer_body.u32(16385);
  EXPECT_EQ(error_of(read_host(framed(6, offer_body.b))), "слишком длинное описание файлов: 16385");
}

TEST(HostMsg, EndsAndShortBodies) {
  auto cut_len = read_host({3, 0, 0});
  ASSERT_FALSE(cut_len);
  EXPECT_TRUE(cut_len.error().is(zavc::core::StreamError::UnexpectedEnd));
  auto cut_body = read_host(Builder().u8(13).u32(4).u8(1).b);
  EXPECT_TRUE(cut_body.error().is(zavc::core::StreamError::UnexpectedEnd));
  auto short_body = read_host(framed(16, {0, 0, 0, 1}));  // SessionTime needs eight bytes
  ASSERT_FALSE(short_body);
  EXPECT_TRUE(short_body.error().is(zavc::core::StreamError::UnexpectedEnd));
}

TEST(HostMsg, CapabilityMapping) {
  hm::SessionInfo info;
  info.flags = 0b11111000;
  info.more_flags = 0b111;
  EXPECT_EQ(host_caps_from(info, 0), 0x1FFu);
  info.flags = 0b00000111;  // rights, not capabilities
  info.more_flags = 0;
  EXPECT_EQ(host_caps_from(info, 0), 1u);
  EXPECT_EQ(host_caps_from(info, 0x3FE), 1u | k_cap_feature_level) << "only bit 9 is kept";
  info.flags = 0b10111000;  // this host: 3, 4, 5, 7 (no sound)
  info.more_flags = 0b111;
  EXPECT_EQ(host_caps_from(info, 0), 0b111101111u);
}
