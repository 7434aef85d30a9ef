// ViewerMsg: the viewer's control messages to the host. One tag byte (the
// kind's position, 1 to 28) and big-endian fields, no length; a reader
// refuses a tag it does not know, so the viewer only sends kinds whose host
// capability bit is set (required_cap_bit).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/wire/file_header.hpp"

namespace zavc::wire {

// One participant of a call roster: peer key text and display name.
struct CallPeer {
  std::string key;
  std::string name;
};

inline constexpr std::size_t k_max_call_peers = 16;
inline constexpr std::size_t k_max_invite_addrs = 8;
inline constexpr std::size_t k_chat_cap = 4096;  // bytes written, characters kept on reading
inline constexpr std::size_t k_items_text_cap = 1024;

namespace vm {

struct MouseMove {
  std::uint16_t x = 0;  // round(f x 65535) across the shown picture
  std::uint16_t y = 0;
  // From fractions of the picture; clamped to 0..1.
  static MouseMove at(double fx, double fy);
};
struct MouseButton {
  std::uint8_t button = 1;  // 1 left, 2 middle, 3 right
  bool pressed = false;
};
struct Scroll {
  std::int16_t dx = 0;  // whole wheel steps
  std::int16_t dy = 0;
};
struct Key {
  std::uint16_t vk = 0;  // Windows virtual-key code
  bool pressed = false;
};
struct ReleaseKeys {};
struct Clipboard {
  std::string text;  // cut to 1 MiB
};
struct SelectMonitor {
  std::uint8_t index = 0;
};
struct SetQuality {
  std::uint8_t preset = 0;  // 0..2
};
struct Chat {
  std::string text;  // 4,096 bytes written; 4,096 characters kept
};
struct ViewerCaps {
  std::uint8_t bits = 0;
};
struct KeyFrameRequest {};
struct ItemsResult {
  std::uint32_t batch = 0;
  bool ok = false;
  std::string text;  // cut to 1,024 bytes
};
struct FrameAck {
  std::uint32_t frames = 0;
};
// Tag 14 carries a wire::Offer.
struct AudioState {
  bool sound = false;  // bit 0
  bool call = false;   // bit 1
};
struct TextInput {
  std::string text;  // u16 count, cut to 1,024 bytes
};
struct ViewSize {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};
struct SetFrameRate {
  std::uint32_t rate = 0;  // frames per second, 0 automatic; above 255 is sent as 0
};
struct PictureShown {
  bool shown = true;
};
struct CallPeers {
  std::vector<CallPeer> peers;  // first 16 sent, texts cut to 64 bytes
};
struct ShareInvite {
  std::array<std::uint8_t, 32> token{};
  std::string name;                // cut to 255 bytes
  std::vector<std::string> addrs;  // first 8 sent, each cut to 64 bytes
};
struct CallNames {
  std::vector<std::string> names;  // first 16 sent, each cut to 64 bytes
};
struct RequestControl {};
struct AdminRequest {};
struct AdminLeave {};
struct CtrlAltDel {};
struct SessionLimit {
  std::uint32_t seconds = 0;  // 0 asks for no limit
};
struct ExtendSession {};

}  // namespace vm

// In tag order: the tag of a message is msg.index() + 1.
using ViewerMsg =
    std::variant<vm::MouseMove, vm::MouseButton, vm::Scroll, vm::Key, vm::ReleaseKeys, vm::Clipboard, vm::SelectMonitor,
                 vm::SetQuality, vm::Chat, vm::ViewerCaps, vm::KeyFrameRequest, vm::ItemsResult, vm::FrameAck, Offer,
                 vm::AudioState, vm::TextInput, vm::ViewSize, vm::SetFrameRate, vm::PictureShown, vm::CallPeers,
                 vm::ShareInvite, vm::CallNames, vm::RequestControl, vm::AdminRequest, vm::AdminLeave, vm::CtrlAltDel,
                 vm::SessionLimit, vm::ExtendSession>;

inline std::uint8_t viewer_msg_tag(const ViewerMsg& msg) { return static_cast<std::uint8_t>(msg.index() + 1); }

// Input commands (tags 1 to 5 and 16) go to the host's input thread.
bool is_input(const ViewerMsg& msg);

// The host capability bit a kind needs (tags 1-5 need none: nullopt).
std::optional<unsigned> required_cap_bit(const ViewerMsg& msg);
// Whether a host with these capability bits accepts the message.
bool host_accepts(std::uint32_t host_caps, const ViewerMsg& msg);

// Appends the tag and the fields, texts and lists cut to their caps. Only an
// Offer can be refused (a count the host would refuse); nothing is appended.
Result<void> encode_viewer_msg(const ViewerMsg& msg, std::vector<std::uint8_t>& out);

// One message; nullopt at a clean end before a tag byte. A tag outside 1..28
// is "неизвестное событие ввода {}"; list and text limits are checked before
// what they announce is read.
core::Task<Result<std::optional<ViewerMsg>>> read_viewer_msg(core::RecvStream& s);

}  // namespace zavc::wire
