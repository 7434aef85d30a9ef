// The frame record of the session's frame stream: u32 record length
// (payload + 4), u16 width (bit 15: H.264), u16 height (bit 15: H.264 key
// frame), then the encoded picture.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/core/stream.hpp"

namespace zavc::wire {

inline constexpr std::uint32_t k_min_frame_record = 5;
inline constexpr std::uint32_t k_max_frame_record = 12582912;  // 12 MiB
inline constexpr std::size_t k_max_frame_payload = k_max_frame_record - 4;

struct EncodedFrame {
  std::vector<std::uint8_t> data;  // H.264 data of one frame, or a whole JPEG
  std::uint16_t width = 0;         // below 0x8000
  std::uint16_t height = 0;        // below 0x8000
  bool h264 = false;
  bool key = false;  // every JPEG frame reads back as a key frame
};

// One frame; nullopt at the end of the frames (the stream ended before a
// record, or inside its length). An end later in the record is an error, a
// length outside 5..12 MiB is "кадр неправильного размера: {}".
core::Task<Result<std::optional<EncodedFrame>>> read_frame(core::RecvStream& s);

// Writes header and payload (two writes). Refuses, writing nothing, what a
// reader refuses: a side of 0x8000 or more ("кадр слишком большой"), an empty
// payload or one above 12,582,908 bytes ("кадр неправильного размера: {}").
core::Task<Result<void>> write_frame(core::SendStream& s, const EncodedFrame& frame);

}  // namespace zavc::wire
