#include "h264_stream.hpp"

#include <algorithm>

namespace zavc::codec::detail {
namespace {

// Exp-Golomb reading of one NAL unit's payload, emulation prevention
// bytes removed. Reading past the end sets `bad`.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> nal) {
    rbsp_.reserve(nal.size());
    int zeros = 0;
    for (std::uint8_t b : nal) {
      if (zeros >= 2 && b == 3) {
        zeros = 0;
        continue;
      }
      zeros = b == 0 ? zeros + 1 : 0;
      rbsp_.push_back(b);
    }
  }
  bool bad = false;

  std::uint32_t bit() {
    if (pos_ >= rbsp_.size() * 8) {
      bad = true;
      return 0;
    }
    const std::uint32_t b = (rbsp_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
    ++pos_;
    return b;
  }
  std::uint32_t bits(std::uint32_t n) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < n; ++i) v = v << 1 | bit();
    return v;
  }
  std::uint32_t ue() {
    std::uint32_t zeros = 0;
    while (bit() == 0) {
      if (bad || ++zeros > 31) {
        bad = true;
        return 0;
      }
    }
    return ((1u << zeros) - 1) + bits(zeros);
  }
  std::int32_t se() {
    const std::uint32_t v = ue();
    return (v & 1u) != 0 ? static_cast<std::int32_t>((v + 1) / 2) : -static_cast<std::int32_t>(v / 2);
  }
  // What follows is only the stop bit and its alignment.
  bool more_data() const {
    if (pos_ >= rbsp_.size() * 8) return false;
    std::size_t last = rbsp_.size();
    while (last > 0 && rbsp_[last - 1] == 0) --last;
    if (last == 0) return false;
    const std::uint8_t tail = rbsp_[last - 1];
    int stop = 0;
    while (((tail >> stop) & 1) == 0) ++stop;
    const std::size_t stop_pos = (last - 1) * 8 + static_cast<std::size_t>(7 - stop);
    return pos_ < stop_pos;
  }

 private:
  std::vector<std::uint8_t> rbsp_;
  std::size_t pos_ = 0;
};

class BitWriter {
 public:
  void bits(std::uint32_t v, std::uint32_t n) {
    for (std::uint32_t i = n; i-- > 0;) bit((v >> i) & 1u);
  }
  void ue(std::uint32_t v) {
    const std::uint64_t x = std::uint64_t{v} + 1;
    std::uint32_t len = 0;
    while ((x >> len) > 1) ++len;
    bits(0, len);
    for (std::uint32_t i = len + 1; i-- > 0;) bit(static_cast<std::uint32_t>((x >> i) & 1u));
  }
  void se(std::int32_t v) {
    ue(v > 0 ? static_cast<std::uint32_t>(2 * v - 1) : static_cast<std::uint32_t>(-2 * static_cast<std::int64_t>(v)));
  }
  // Zero bits up to the next byte.
  void align() {
    while (n_ != 0) bit(0);
  }
  void byte(std::uint8_t b) { bits(b, 8); }
  // The stop bit, the alignment, and the bytes with emulation prevention.
  std::vector<std::uint8_t> finish() {
    bit(1);
    while (n_ != 0) bit(0);
    std::vector<std::uint8_t> out;
    int zeros = 0;
    for (std::uint8_t b : rbsp_) {
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      zeros = b == 0 ? zeros + 1 : 0;
      out.push_back(b);
    }
    return out;
  }

 private:
  void bit(std::uint32_t b) {
    cur_ = static_cast<std::uint8_t>(cur_ << 1 | (b & 1u));
    if (++n_ == 8) {
      rbsp_.push_back(cur_);
      cur_ = 0;
      n_ = 0;
    }
  }
  std::vector<std::uint8_t> rbsp_;
  std::uint8_t cur_ = 0;
  int n_ = 0;
};

bool high_profile(std::uint32_t p) {
  return p == 100 || p == 110 || p == 122 || p == 244 || p == 44 || p == 83 || p == 86 || p == 118 || p == 128 ||
         p == 138 || p == 139 || p == 134 || p == 135;
}

std::optional<StreamState::Sps> read_sps(BitReader& r) {
  StreamState::Sps s;
  const std::uint32_t profile = r.bits(8);
  r.bits(16);  // constraint flags, level
  s.id = r.ue();
  bool usable = true;
  if (high_profile(profile)) {
    const std::uint32_t chroma = r.ue();
    if (chroma == 3) r.bit();
    r.ue();
    r.ue();
    r.bit();
    if (r.bit() != 0) return std::nullopt;  // scaling matrices: never written by our encoder
    usable = chroma == 1;
  }
  s.log2_max_frame_num = r.ue() + 4;
  s.poc_type = r.ue();
  if (s.poc_type == 0) {
    s.log2_max_poc_lsb = r.ue() + 4;
  } else if (s.poc_type == 1) {
    usable = false;
    r.bit();
    r.se();
    r.se();
    const std::uint32_t cycle = r.ue();
    if (cycle > 255) return std::nullopt;
    for (std::uint32_t i = 0; i < cycle; ++i) r.se();
  }
  r.ue();   // reference frames
  r.bit();  // gaps in frame_num allowed
  s.width_mbs = r.ue() + 1;
  s.height_mbs = r.ue() + 1;
  const bool frames_only = r.bit() != 0;
  if (r.bad || s.id > 31 || s.log2_max_frame_num > 16 || s.log2_max_poc_lsb > 16 || s.poc_type > 2) return std::nullopt;
  s.usable = usable && frames_only;
  return s;
}

std::optional<StreamState::Pps> read_pps(BitReader& r) {
  StreamState::Pps p;
  p.id = r.ue();
  p.sps_id = r.ue();
  const bool cabac = r.bit() != 0;
  p.bottom_field_poc = r.bit() != 0;
  const std::uint32_t slice_groups = r.ue() + 1;
  if (slice_groups != 1) return std::nullopt;
  r.ue();
  r.ue();
  const bool weighted = r.bit() != 0;
  r.bits(2);
  p.init_qp = 26 + r.se();
  r.se();
  r.se();
  p.deblocking_control = r.bit() != 0;
  r.bit();
  p.redundant_pic_cnt = r.bit() != 0;
  if (r.bad || p.id > 255) return std::nullopt;
  p.usable = !cabac && !weighted;
  return p;
}

struct Slice {
  bool all_skip = false;
  int qp = 0;
};

// One slice header of the stream's active parameter sets; the picture's
// numbers go to `pic`. None when the slice is beyond what is followed.
std::optional<Slice> read_slice(BitReader& r, int nal_ref_idc, bool idr, const StreamState& st,
                                StreamState::Picture& pic) {
  if (!st.sps || !st.pps || !st.sps->usable || !st.pps->usable) return std::nullopt;
  const auto& sps = *st.sps;
  const auto& pps = *st.pps;
  const std::uint32_t first_mb = r.ue();
  const std::uint32_t type = r.ue() % 5;
  const std::uint32_t pps_id = r.ue();
  if (pps_id != pps.id || pps.sps_id != sps.id || type > 2) return std::nullopt;
  pic.pps_id = pps_id;
  pic.frame_num = r.bits(sps.log2_max_frame_num);
  if (idr) r.ue();
  if (sps.poc_type == 0) {
    pic.poc_lsb = r.bits(sps.log2_max_poc_lsb);
    if (pps.bottom_field_poc) r.se();
  }
  if (pps.redundant_pic_cnt) r.ue();
  if (type == 1) r.bit();  // B: direct prediction
  if (type != 2 && r.bit() != 0) {
    r.ue();
    if (type == 1) r.ue();
  }
  for (int list = 0; list < (type == 1 ? 2 : type == 0 ? 1 : 0); ++list) {
    if (r.bit() == 0) continue;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t idc = r.ue();
      if (idc == 3 || r.bad) break;
      r.ue();
    }
  }
  pic.plain_reference = nal_ref_idc != 0;
  if (nal_ref_idc != 0) {
    if (idr) {
      r.bit();
      if (r.bit() != 0) pic.plain_reference = false;  // marked long-term
    } else if (r.bit() != 0) {
      for (int i = 0; i < 64; ++i) {
        const std::uint32_t op = r.ue();
        if (op == 0 || r.bad) break;
        if (op == 5 || op == 6) pic.plain_reference = false;
        if (op == 1 || op == 3) r.ue();
        if (op == 2) r.ue();
        if (op == 3 || op == 6) r.ue();
        if (op == 4) r.ue();
      }
    }
  }
  const int qp = pps.init_qp + r.se();
  if (pps.deblocking_control && r.ue() != 1) {
    r.se();
    r.se();
  }
  Slice out;
  out.qp = qp;
  if (type == 0) {
    const std::uint32_t run = r.ue();
    out.all_skip = !r.bad && run > 0 && !r.more_data();
    (void)first_mb;
  }
  if (r.bad) return std::nullopt;
  return out;
}

}  // namespace

AccessUnitInfo follow(StreamState& state, std::span<const std::uint8_t> au) {
  AccessUnitInfo info;
  bool all_skip = true;
  bool understood = true;
  StreamState::Picture pic;
  // Start codes split the unit; a NAL unit runs to the next one.
  std::vector<std::pair<std::size_t, std::size_t>> nals;
  constexpr std::size_t k_none = static_cast<std::size_t>(-1);
  std::size_t start = k_none;
  for (std::size_t i = 0; i + 2 < au.size(); ++i) {
    if (au[i] != 0 || au[i + 1] != 0 || au[i + 2] != 1) continue;
    if (start != k_none) {
      std::size_t end = i;
      while (end > start && au[end - 1] == 0) --end;
      nals.emplace_back(start, end);
    }
    start = i + 3;
    i += 2;
  }
  if (start != k_none && start < au.size()) nals.emplace_back(start, au.size());

  for (auto [b, e] : nals) {
    if (b >= e) continue;
    const std::uint8_t header = au[b];
    const int type = header & 0x1f;
    const int ref_idc = (header >> 5) & 3;
    BitReader r(au.subspan(b + 1, e - b - 1));
    if (type == 7) {
      state.sps = read_sps(r);
      state.last.reset();
    } else if (type == 8) {
      auto pps = read_pps(r);
      // The PPS of a parameter-set pair the stream rewrites with every key frame.
      state.pps = pps;
      if (!pps) state.last.reset();
    } else if (type == 1 || type == 5) {
      info.picture = true;
      info.reference = info.reference || ref_idc != 0;
      StreamState::Picture slice_pic;
      auto slice = read_slice(r, ref_idc, type == 5, state, slice_pic);
      if (!slice) {
        understood = false;
        all_skip = false;
        continue;
      }
      pic = slice_pic;
      all_skip = all_skip && slice->all_skip;
      info.slice_qp = std::max(info.slice_qp, slice->qp);
    }
  }
  info.all_skip = info.picture && all_skip;
  if (info.picture) {
    if (understood) {
      state.last = pic;
    } else {
      state.last.reset();
    }
  }
  return info;
}

std::vector<std::uint8_t> patch_picture(const StreamState& state, std::span<const PatchMacroblock> blocks) {
  if (!state.sps || !state.pps || !state.last || !state.sps->usable || !state.pps->usable ||
      !state.last->plain_reference)
    return {};
  const auto& sps = *state.sps;
  const auto& pps = *state.pps;
  const auto& last = *state.last;
  const std::uint32_t total = sps.width_mbs * sps.height_mbs;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].index >= total || (i > 0 && blocks[i].index <= blocks[i - 1].index)) return {};
  }
  BitWriter w;
  w.ue(0);  // first macroblock
  w.ue(0);  // P slice
  w.ue(pps.id);
  // A non-reference picture numbers itself one past the last reference;
  // the encoder's next picture takes that number too, as it would after
  // any non-reference picture.
  w.bits((last.frame_num + 1) & ((1u << sps.log2_max_frame_num) - 1), sps.log2_max_frame_num);
  if (sps.poc_type == 0) {
    // Between the last picture and the encoder's next.
    w.bits((last.poc_lsb + 1) & ((1u << sps.log2_max_poc_lsb) - 1), sps.log2_max_poc_lsb);
    if (pps.bottom_field_poc) w.se(0);
  }
  if (pps.redundant_pic_cnt) w.ue(0);
  w.bits(1, 1);  // one reference: the last picture
  w.ue(0);
  w.bits(0, 1);  // the default reference list
  // No residual to scale. Uncompressed blocks filter at the average of
  // their quantiser 0 and the slice's: below 16 the filter does nothing, so
  // where the filter cannot be turned off the slice takes at most 30.
  w.se(pps.deblocking_control ? 0 : std::min(0, 30 - pps.init_qp));
  if (pps.deblocking_control) w.ue(1);  // nothing to filter
  // Skipped macroblocks copy the last picture (their predicted motion is 0:
  // every coded neighbour is intra), uncompressed ones (I_PCM) carry their
  // samples.
  std::uint32_t next = 0;
  for (const PatchMacroblock& b : blocks) {
    w.ue(b.index - next);
    w.ue(5 + 25);  // I_PCM in a P slice
    w.align();
    for (int row = 0; row < 16; ++row) {
      for (int col = 0; col < 16; ++col) w.byte(b.y[row * b.y_stride + col]);
    }
    for (const std::uint8_t* plane : {b.u, b.v}) {
      for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) w.byte(plane[row * b.c_stride + col]);
      }
    }
    next = b.index + 1;
  }
  if (next < total) w.ue(total - next);
  std::vector<std::uint8_t> out = {0, 0, 0, 1, 0x01};  // nal_ref_idc 0, non-IDR slice
  const auto body = w.finish();
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<std::uint8_t> repeat_picture(const StreamState& state) { return patch_picture(state, {}); }

}  // namespace zavc::codec::detail
