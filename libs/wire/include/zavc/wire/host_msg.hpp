// HostMsg: the host's control messages to the viewer. Tag (1 to 16), u32
// body length, body. A reader skips kinds it does not know and ignores body
// bytes after the fields it knows, so newer hosts can add kinds and fields.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/wire/file_header.hpp"
#include "zavc/wire/session_codes.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::wire {

inline constexpr std::uint32_t k_max_host_body = 1048584;  // 1 MiB + 8
inline constexpr std::size_t k_max_monitors = 255;
inline constexpr std::size_t k_monitor_name = 64;    // raw bytes, may split a character
inline constexpr std::size_t k_host_note_cap = 512;  // ShareState, InputState, AdminState texts

struct MonitorInfo {
  std::uint32_t width = 0;  // sent as 65535 when larger
  std::uint32_t height = 0;
  bool primary = false;
  std::string name;
};

namespace hm {

struct SessionInfo {
  std::uint8_t flags = 0;  // 0 input taken, 1 clipboard, 2 files, 3..7 capability bits
  std::uint8_t monitor = 0;
  std::vector<MonitorInfo> monitors;  // first 255 sent
  std::uint8_t more_flags = 0;        // bits 0..2; 0 when the body ends after the monitors
};
struct Clipboard {
  std::string text;
};
struct Chat {
  std::string text;  // 4,096 bytes written; 4,096 characters kept
};
struct ItemsResult {
  std::uint32_t batch = 0;
  bool ok = false;
  std::string text;  // cut to 1,024 bytes
};
struct OfferAnswer {
  std::uint32_t batch = 0;
  bool accepted = false;
  std::string text;  // cut to 1,024 bytes
};
// Tag 6 carries a wire::Offer.
struct CallState {
  bool sound = false;       // bit 0: computer sound goes to this viewer
  bool sound_flag = false;  // bit 1
  bool muted = false;       // bit 2: host microphone muted
  CallStatus status = CallStatus::NoCall;
};
struct OwnerActive {
  bool active = false;
};
struct ShareState {
  ShareStatus status = ShareStatus::Showing;
  std::uint8_t quality = 0;
  std::uint8_t frame_rate = 0;
  std::string title;    // cut to 512 bytes
  std::string caption;  // cut to 512 bytes
  bool flag = false;    // secure display; false when the body ends after caption
};
struct CallPeers {
  std::vector<CallPeer> peers;  // first 16 sent, texts cut to 64 bytes
};
struct CallNames {
  std::vector<std::string> names;
};
struct ControlAnswer {
  ControlReply state = ControlReply::Asked;
};
struct FeatureLevel {
  std::uint32_t level = 0;
};
struct InputState {
  InputApplied applied = InputApplied::Applied;
  std::string text;  // cut to 512 bytes
};
struct AdminState {
  AdminMode state = AdminMode::Unavailable;
  std::string text;  // cut to 512 bytes
};
struct SessionTime {
  std::uint32_t left = 0;   // 0xFFFFFFFF without a limit
  std::uint32_t limit = 0;  // 0 without a limit
};

}  // namespace hm

// In tag order: the tag of a message is msg.index() + 1.
using HostMsg = std::variant<hm::SessionInfo, hm::Clipboard, hm::Chat, hm::ItemsResult, hm::OfferAnswer, Offer,
                             hm::CallState, hm::OwnerActive, hm::ShareState, hm::CallPeers, hm::CallNames,
                             hm::ControlAnswer, hm::FeatureLevel, hm::InputState, hm::AdminState, hm::SessionTime>;

inline std::uint8_t host_msg_tag(const HostMsg& msg) { return static_cast<std::uint8_t>(msg.index() + 1); }

// Appends tag, u32 body length and body, texts and lists cut to their caps.
// Only an Offer can be refused (a count the viewer would refuse).
Result<void> encode_host_msg(const HostMsg& msg, std::vector<std::uint8_t>& out);

// The body of a kind; nullopt for a tag outside 1..16 (skipped by readers).
Result<std::optional<HostMsg>> parse_host_msg(std::uint8_t tag, std::span<const std::uint8_t> body);

// The next message of a known kind; nullopt at a clean end before a tag
// byte. A body above 1 MiB + 8 is "слишком длинное сообщение: {}" before
// it is read.
core::Task<Result<std::optional<HostMsg>>> read_host_msg(core::RecvStream& s);

// Host capability bits, as the viewer keeps them (which ViewerMsg kinds the
// host accepts). Bit 9 is set by FeatureLevel.
inline constexpr std::uint32_t k_cap_feature_level = 1u << 9;
// Recomputed on every SessionInfo: bit 0 always; bits 1..5 from flags
// bits 3..7; bits 6..8 from more_flags bits 0..2; bit 9 kept from before.
std::uint32_t host_caps_from(const hm::SessionInfo& info, std::uint32_t previous);

}  // namespace zavc::wire
