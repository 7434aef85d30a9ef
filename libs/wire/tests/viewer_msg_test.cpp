/*
 * Checks the messages a viewer sends to a host: their exact bytes, the limits applied when writing
 * and reading, the cleaning of peer text, and the capability each kind needs. Most tests encode a
 * message and read it back through MsgCodec; others feed hand-built bytes, to reach reader limits
 * that the encoder would not let through. The list from every_viewer_kind is in tag order, and
 * several tests depend on that order.
 */
#include "zavc/wire/viewer_msg.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "records_support.hpp"

using namespace zavc::wire;
using namespace zavc::wire::testing;
using zavc::core::MemoryRecvStream;
using zavc::test::run_task;

namespace {

using ViewerCodec = MsgCodec<ViewerMsg, &encode_viewer_msg, &read_viewer_msg>;

Bytes encoded(const ViewerMsg& m) { return ViewerCodec::encoded(m); }
auto read_viewer(const Bytes& b) { return ViewerCodec::read_one(b); }
// T must be the kind that m holds, since std::get throws on any other.
template <class T>
T viewer_round_trip(const ViewerMsg& m) {
  return ViewerCodec::round_trip<T>(m);
}

// One message of every kind, in tag order.
std::vector<ViewerMsg> every_viewer_kind() {
  vm::ShareInvite invite;
  invite.token.fill(0xAB);
  invite.name = "Анна";
  invite.addrs = {"192.0.2.1:7844", "[2001:db8::1]:7844"};
  Offer offer;
  offer.batch = 3;
  offer.point = OfferPoint{1, 2};
  offer.count = 2;
  offer.items = {{"f", 5, 1, false}};
  // The element at index i must have tag i + 1. The capability table and the lookup at index 20
  // rely on it, so a new kind has to go in at its tag's place.
  return {vm::MouseMove{1, 65535},
          vm::MouseButton{3, true},
          vm::Scroll{-3, 50},
          vm::Key{0x41, true},
          vm::ReleaseKeys{},
          vm::Clipboard{"буфер"},
          vm::SelectMonitor{2},
          vm::SetQuality{1},
          vm::Chat{"привет"},
          vm::ViewerCaps{0x56},
          vm::KeyFrameRequest{},
          vm::ItemsResult{9, true, "принято"},
          vm::FrameAck{123456},
          offer,
          vm::AudioState{true, false},
          vm::TextInput{"набор"},
          vm::ViewSize{1280, 720},
          vm::SetFrameRate{60},
          vm::PictureShown{false},
          vm::CallPeers{{{"key1", "Пётр"}, {"key2", ""}}},
          invite,
          vm::CallNames{{"a", "b", "c"}},
          vm::RequestControl{},
          vm::AdminRequest{},
          vm::AdminLeave{},
          vm::CtrlAltDel{},
          vm::SessionLimit{3600},
          vm::ExtendSession{}};
}

// Field-by-field equality through a second encoding.
void expect_same(const ViewerMsg& a, const ViewerMsg& b) {
  // Comparing encodings needs no equality operator on the message types, but it sees only what the
  // encoder writes.
  EXPECT_EQ(a.index(), b.index());
  EXPECT_EQ(encoded(a), encoded(b));
}

}  // namespace

TEST(ViewerMsg, EveryKindRoundTripsInOneStream) {
  const auto all = every_viewer_kind();
  // Ties the list to the variant: a kind added to ViewerMsg fails here until the list has it too.
  ASSERT_EQ(all.size(), std::variant_size_v<ViewerMsg>);
  Bytes stream;
  for (std::size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(viewer_msg_tag(all[i]), i + 1);
    // All messages share one buffer back to back, so a reader that takes a byte too many or too
    // few breaks the next message.
    ASSERT_TRUE(encode_viewer_msg(all[i], stream));
  }
  MemoryRecvStream s(stream);
  for (const ViewerMsg& want : all) {
    auto got = run_task(read_viewer_msg(s));
    ASSERT_TRUE(got && *got) << error_of(got);
    expect_same(**got, want);
  }
  // Input that ends between messages is a success holding no message, not an error.
  auto end = run_task(read_viewer_msg(s));
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);

  // Compares decoded fields directly, because a field the encoder dropped would look equal in
  // expect_same.
  auto invite = std::get<vm::ShareInvite>(every_viewer_kind()[20]);
  auto back = viewer_round_trip<vm::ShareInvite>(invite);
  EXPECT_EQ(back.token, invite.token);
  EXPECT_EQ(back.addrs, invite.addrs);
  EXPECT_EQ(viewer_round_trip<vm::Scroll>(vm::Scroll{0, -3}).dy, -3);
}

// What a viewer writes reaches the host's windows cleaned: names and
// labels without control or bidirectional formatting characters, a chat
// message with its lines; typed text and the clipboard stay as they came.
TEST(ViewerMsg, PeerTextArrivesCleaned) {
  // Mixes two direction marks, a line break and an escape character. Only the escape itself is
  // removed, so the harmless "[2J" after it stays in the cleaned text.
  const std::string dirty = "Ир\u202Eа\n\x1b[2J\u200F";
  EXPECT_EQ(viewer_round_trip<vm::Chat>(vm::Chat{dirty}).text, "Ира\n[2J");
  vm::ShareInvite invite;
  invite.name = dirty;
  EXPECT_EQ(viewer_round_trip<vm::ShareInvite>(invite).name, "Ира[2J");
  auto peers = viewer_round_trip<vm::CallPeers>(vm::CallPeers{{{"k", dirty}}});
  EXPECT_EQ(peers.peers.at(0).name, "Ира[2J");
  EXPECT_EQ(viewer_round_trip<vm::CallNames>(vm::CallNames{{dirty}}).names, std::vector<std::string>{"Ира[2J"});
  EXPECT_EQ(viewer_round_trip<vm::ItemsResult>(vm::ItemsResult{1, true, dirty}).text, "Ира[2J");
  EXPECT_EQ(viewer_round_trip<vm::TextInput>(vm::TextInput{"a\nb"}).text, "a\nb");
  EXPECT_EQ(viewer_round_trip<vm::Clipboard>(vm::Clipboard{dirty}).text, dirty);
}

TEST(ViewerMsg, ExactBytes) {
  // The second flag alone is 0x02.
  EXPECT_EQ(encoded(vm::AudioState{false, true}), (Bytes{15, 0x02}));
  // Both deltas are 16-bit, high byte first; -3 in two's complement is 0xFFFD.
  EXPECT_EQ(encoded(vm::Scroll{0, -3}), (Bytes{3, 0, 0, 0xFF, 0xFD}));
  EXPECT_EQ(encoded(vm::Key{0x1B, true}), (Bytes{4, 0, 0x1B, 1}));
  EXPECT_EQ(encoded(vm::ReleaseKeys{}), (Bytes{5}));
  // 300 does not fit the single byte; plain truncation would have sent 44.
  EXPECT_EQ(encoded(vm::SetFrameRate{300}), (Bytes{18, 0})) << "above 255 is automatic";
  EXPECT_EQ(encoded(vm::SessionLimit{0x01020304}), (Bytes{27, 1, 2, 3, 4}));

  // Fractions from 0 to 1 are scaled to 0 to 65535, and values outside are clamped. 0.5 gives
  // 32767.5, rounded up to 32768, and NaN becomes 0.
  auto edge = vm::MouseMove::at(1.0, 0.0);
  EXPECT_EQ(edge.x, 65535);
  EXPECT_EQ(edge.y, 0);
  auto beyond = vm::MouseMove::at(1.7, -0.2);
  EXPECT_EQ(beyond.x, 65535);
  EXPECT_EQ(beyond.y, 0);
  EXPECT_EQ(vm::MouseMove::at(0.5, std::nan("")).x, 32768);
  EXPECT_EQ(vm::MouseMove::at(0.5, std::nan("")).y, 0);
}

TEST(ViewerMsg, TextCapsOnBothSides) {
  // The writer cuts at a character boundary; the reader keeps 4,096 characters.
  EXPECT_EQ(viewer_round_trip<vm::Chat>(vm::Chat{std::string(5000, 'a')}).text.size(), 4096u);
  // The writer's limit is 4096 bytes, so 3000 two-byte letters shrink to 2048.
  auto cyr = viewer_round_trip<vm::Chat>(vm::Chat{repeat("ж", 3000)});
  EXPECT_EQ(cyr.text, repeat("ж", 2048));
  // Hand-built messages skip the writer's cut. The reader takes the whole text and then keeps 4096
  // characters, which for the Cyrillic one below is 8192 bytes.
  auto foreign_ascii = read_viewer(Builder().u8(9).u32(6000).raw(std::string(6000, 'b')).b);
  EXPECT_EQ(std::get<vm::Chat>(**foreign_ascii).text.size(), 4096u);
  auto foreign_cyr = read_viewer(Builder().u8(9).u32(10000).raw(repeat("ж", 5000)).b);
  EXPECT_EQ(std::get<vm::Chat>(**foreign_cyr).text, repeat("ж", 4096));

  // This limit counts bytes on the reading side too: "x" and 511 letters make 1023, and one more
  // letter would pass 1024.
  auto items = read_viewer(Builder().u8(12).u32(1).u8(1).u32(2001).raw("x" + repeat("ж", 1000)).b);
  ASSERT_TRUE(items && *items);
  EXPECT_EQ(std::get<vm::ItemsResult>(**items).text.size(), 1023u);

  EXPECT_EQ(viewer_round_trip<vm::Clipboard>(vm::Clipboard{std::string(1048576, 'c')}).text.size(), 1048576u);
  // The writer cuts the extra byte, whereas the reader below refuses a count that is one too high.
  // No text follows that count, so the error shows the limit is checked first.
  EXPECT_EQ(viewer_round_trip<vm::Clipboard>(vm::Clipboard{std::string(1048577, 'c')}).text.size(), 1048576u);
  EXPECT_EQ(error_of(read_viewer(Builder().u8(6).u32(1048577).b)), "слишком длинный текст: 1048577");

  EXPECT_EQ(viewer_round_trip<vm::TextInput>(vm::TextInput{std::string(1500, 't')}).text.size(), 1024u);
  EXPECT_EQ(error_of(read_viewer(Builder().u8(16).u16(1025).b)), "слишком длинный текст: 1025");
  EXPECT_TRUE(read_viewer(Builder().u8(16).u16(1024).raw(std::string(1024, 't')).b));
}

TEST(ViewerMsg, ListCapsOnBothSides) {
  vm::CallPeers peers;
  // One peer more than the 16 allowed, with a key over 64 bytes and a name of 80 bytes, which is
  // cut to 32 two-byte letters.
  for (int i = 0; i < 17; ++i) peers.peers.push_back({std::string(100, 'k'), repeat("ж", 40)});
  auto sent = viewer_round_trip<vm::CallPeers>(peers);
  ASSERT_EQ(sent.peers.size(), 16u);
  EXPECT_EQ(sent.peers[0].key.size(), 64u);
  EXPECT_EQ(sent.peers[0].name, repeat("ж", 32));
  // The count is refused before any entry is read; otherwise the missing entries would give an
  // unexpected end.
  EXPECT_EQ(error_of(read_viewer(Builder().u8(20).u8(17).b)), "слишком много участников: 17");
  EXPECT_EQ(error_of(read_viewer(Builder().u8(22).u8(17).b)), "слишком много участников: 17");

  vm::ShareInvite invite;
  for (int i = 0; i < 9; ++i) invite.addrs.push_back("10.0.0." + std::to_string(i) + ":7844");
  invite.name = std::string(300, 'n');
  auto inv = viewer_round_trip<vm::ShareInvite>(invite);
  EXPECT_EQ(inv.addrs.size(), 8u);
  // 255 is the most that the name's one-byte count can express.
  EXPECT_EQ(inv.name.size(), 255u);
  Builder nine;
  // In order: the tag, a 32-byte token, an empty name and the address count.
  nine.u8(21).raw(std::string(32, 't')).u8(0).u8(9);
  EXPECT_EQ(error_of(read_viewer(nine.b)), "слишком много адресов: 9");

  vm::CallNames names;
  names.names.assign(20, "n");
  EXPECT_EQ(viewer_round_trip<vm::CallNames>(names).names.size(), 16u);

  Offer huge;
  huge.count = 100001;
  // The byte already in the buffer shows that a refused offer leaves earlier output untouched.
  // Unlike the lists above, an oversized offer is an error and is not shortened.
  Bytes out{7};
  EXPECT_EQ(error_of(encode_viewer_msg(huge, out)), "слишком много файлов: 100001");
  EXPECT_EQ(out, Bytes{7}) << "nothing is appended";
}

TEST(ViewerMsg, TagsAndEnds) {
  // Tags run from 1 to 28, so 29 and 0 are the nearest values outside.
  EXPECT_EQ(error_of(read_viewer({29})), "неизвестное событие ввода 29");
  EXPECT_EQ(error_of(read_viewer({0})), "неизвестное событие ввода 0");
  // Each of these kinds has a payload, so input that ends right after the tag is an error, unlike
  // an end before any tag.
  for (std::uint8_t tag : {1, 6, 14, 21}) {
    auto r = read_viewer({tag});
    ASSERT_FALSE(r) << int(tag);
    EXPECT_TRUE(r.error().is(zavc::core::StreamError::UnexpectedEnd));
  }
  MemoryRecvStream s(Bytes{5});
  auto release = run_task(read_viewer_msg(s));
  ASSERT_TRUE(release && *release);
  EXPECT_TRUE(std::holds_alternative<vm::ReleaseKeys>(**release));
  auto end = run_task(read_viewer_msg(s));
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

// Entry i of the table belongs to tag i + 1: chat, tag 9, needs bit 1. Tags 1 to 5 need no bit, so
// even a host that reports no capabilities accepts them.
TEST(ViewerMsg, CapabilityTable) {
  // Required host capability bit per tag (-1: none).
  const int want[] = {-1, -1, -1, -1, -1, 0, 0, 0, 1, 2, 2, 2, 2, 3, 4, 5, 6, 6, 6, 6, 6, 7, 8, 9, 9, 9, 9, 9};
  const auto all = every_viewer_kind();
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i + 1);
    auto bit = required_cap_bit(all[i]);
    EXPECT_EQ(bit ? static_cast<int>(*bit) : -1, want[i]);
    EXPECT_EQ(host_accepts(0, all[i]), want[i] < 0);
    // 0x3FF sets bits 0 to 9, every bit named in the table.
    EXPECT_TRUE(host_accepts(0x3FF, all[i]));
    if (want[i] >= 0) {
      // Clears only the required bit, for instance 0x3F7 for bit 3, to show that the other nine
      // cannot stand in for it.
      EXPECT_FALSE(host_accepts(0x3FF & ~(1u << want[i]), all[i]));
    }
    // Input means tags 1 to 5 and typed text, tag 16, although typed text needs a capability bit
    // and the others do not.
    EXPECT_EQ(is_input(all[i]), i + 1 <= 5 || i + 1 == 16);
  }
}
