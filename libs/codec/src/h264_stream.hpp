// What the encoder's own stream says about itself: its parameter sets and
// the last picture's numbers, read from the access units it wrote, so a
// picture repeating the last one can be written without the encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zavc::codec::detail {

struct StreamState {
  struct Sps {
    std::uint32_t id = 0;
    std::uint32_t log2_max_frame_num = 4;
    std::uint32_t poc_type = 0;
    std::uint32_t log2_max_poc_lsb = 4;
    std::uint32_t width_mbs = 0, height_mbs = 0;
    bool usable = false;  // frames only, POC type 0 or 2
  };
  struct Pps {
    std::uint32_t id = 0;
    std::uint32_t sps_id = 0;
    int init_qp = 26;
    bool bottom_field_poc = false;
    bool deblocking_control = false;
    bool redundant_pic_cnt = false;
    bool usable = false;  // CAVLC, one slice group, no weighted prediction
  };
  struct Picture {
    std::uint32_t pps_id = 0;
    std::uint32_t frame_num = 0;
    std::uint32_t poc_lsb = 0;
    // A short-term reference the next P picture's first reference is:
    // no long-term marking, no reset of the numbering.
    bool plain_reference = false;
  };
  std::optional<Sps> sps;
  std::optional<Pps> pps;
  std::optional<Picture> last;
};

struct AccessUnitInfo {
  bool picture = false;    // at least one slice
  bool all_skip = false;   // every slice a P slice of skipped macroblocks only
  bool reference = false;  // a slice is a reference picture's
  int slice_qp = -1;       // the highest QP a slice was coded at
};

// Reads the access unit into the state. Anything it does not follow leaves
// no last picture, so no repeat is written until the stream is understood.
AccessUnitInfo follow(StreamState& state, std::span<const std::uint8_t> au);

// One macroblock's samples: 16 × 16 luma, 8 × 8 of each chroma plane.
struct PatchMacroblock {
  std::uint32_t index = 0;  // in raster order
  const std::uint8_t* y = nullptr;
  const std::uint8_t* u = nullptr;
  const std::uint8_t* v = nullptr;
  std::size_t y_stride = 0, c_stride = 0;
};

// A non-reference P picture of the last picture with these macroblocks
// (in rising order) carried uncompressed and every other one skipped.
// Empty when the state does not allow one.
std::vector<std::uint8_t> patch_picture(const StreamState& state, std::span<const PatchMacroblock> blocks);

// A non-reference P picture of skipped macroblocks only: it decodes to the
// last picture and leaves the numbering of the encoder's next picture
// valid. Empty when the state does not allow one.
std::vector<std::uint8_t> repeat_picture(const StreamState& state);

}  // namespace zavc::codec::detail
