// OpenH264 screen-content encoder wrapper.
#include "zavc/codec/h264.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "h264_params.hpp"
#include "h264_stream.hpp"
#include "zavc/codec/scale.hpp"
#include "zavc/codec/yuv.hpp"

namespace zavc::codec {

// The limits apply in turn: the asked count or the processors, then k_max_slices, then the
// macroblock rows. With slices = 12 and height 40, 12 becomes 8, and (40 + 15) / 16 = 3 rows make
// it 3. Height 0 still gives 1.
std::uint32_t slice_count(const EncoderSettings& settings, std::uint32_t height) {
  std::uint32_t n =
      settings.slices != 0 ? settings.slices : std::min(static_cast<std::uint32_t>(scale::band_count()), k_max_threads);
  n = std::min(n, k_max_slices);
  // A slice holds whole macroblock rows; a thin picture cannot be cut further.
  return std::max<std::uint32_t>(1, std::min(n, (height + 15) / 16));
}

// Built on slice_count, since a thread without a slice would have nothing to code: threads = 0
// with 8 slices gives 4, threads = 6 with 2 slices gives 2.
std::uint32_t thread_count(const EncoderSettings& settings, std::uint32_t height) {
  const std::uint32_t slices = slice_count(settings, height);
  const std::uint32_t asked = settings.threads != 0 ? settings.threads : slices;
  return std::max<std::uint32_t>(1, std::min({asked, slices, k_max_threads}));
}

namespace detail {

// encode calls this for the first set-up and again for each new size, because the slice and thread
// counts depend on the height.
void apply_options(SEncParamExt& p, const EncoderSettings& s, int width, int height) {
  p.iUsageType = SCREEN_CONTENT_REAL_TIME;
  p.iRCMode = RC_BITRATE_MODE;
  // Bit rates beyond int are refused by the caller before this point.
  const int bitrate = static_cast<int>(std::min<std::uint32_t>(s.bitrate, std::numeric_limits<int>::max()));
  p.iTargetBitrate = bitrate;
  p.fMaxFrameRate = s.max_fps;
  p.iMaxQp = s.max_qp;
  // Capped by max_qp so the range cannot turn inside out: max_qp = 8 gives 8..8. best_qp() repeats
  // this expression, and the two must change together.
  p.iMinQp = std::min<int>(s.max_qp, 12);  // best_qp()
  p.iTemporalLayerNum = 1;
  p.iSpatialLayerNum = 1;
  // The encoder may drop a picture to hold the bit rate; encode then succeeds with empty data.
  p.bEnableFrameSkip = true;
  p.bEnableSceneChangeDetect = true;
  p.bEnableDenoise = false;
  p.bEnableAdaptiveQuant = false;
  p.bEnableBackgroundDetection = false;
  p.bEnableLongTermReference = false;
  p.iComplexityMode = LOW_COMPLEXITY;
  // No key frames at a fixed interval; a receiver that needs one depends on force_key_frame.
  p.uiIntraPeriod = 0;
  // The slices of a picture are coded side by side, a thread taking the
  // next slice when it is done with one.
  const auto h = static_cast<std::uint32_t>(std::max(height, 0));
  const auto slices = static_cast<int>(slice_count(s, h));
  p.iMultipleThreadIdc = static_cast<unsigned short>(thread_count(s, h));
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  p.iLtrMarkPeriod = 30;
  p.iLoopFilterDisableIdc = 0;
  p.iPicWidth = width;
  p.iPicHeight = height;
  SSpatialLayerConfig& layer = p.sSpatialLayers[0];
  layer.iVideoWidth = width;
  layer.iVideoHeight = height;
  layer.fFrameRate = s.max_fps;
  layer.iSpatialBitrate = bitrate;
  layer.iMaxSpatialBitrate = bitrate;
  layer.sSliceArgument.uiSliceMode = slices > 1 ? SM_FIXEDSLCNUM_SLICE : SM_SINGLE_SLICE;
  layer.sSliceArgument.uiSliceNum = static_cast<unsigned int>(slices);
}

}  // namespace detail

struct H264Encoder::Impl {
  std::vector<std::uint8_t> i420;
  // The size i420 is laid out for. It can differ from init_w × init_h when an encode at a new size
  // failed before the encoder took that size, so patch checks both.
  std::uint32_t buf_w = 0, buf_h = 0;
  ISVCEncoder* enc = nullptr;
  SFrameBSInfo info{};
  bool initialised = false;
  std::uint32_t init_w = 0, init_h = 0;
  // Counts pictures that gave bytes, so 0 means there is nothing yet to repeat or patch.
  std::uint64_t frames_out = 0;
  std::uint64_t frames_in = 0;
  EncoderSettings settings;
  detail::StreamState stream;
  // patch also stores its access unit here, and encode clears it once it has new bytes.
  std::vector<std::uint8_t> repeat;  // written once after each encoded picture
  // Stays set until encode produces bytes, so a skipped picture does not lose the request.
  bool key_wanted = false;

  // Uninitialize has to come before the encoder is destroyed, and only when InitializeExt has
  // succeeded.
  ~Impl() {
    if (enc) {
      if (initialised) enc->Uninitialize();
      WelsDestroySVCEncoder(enc);
    }
  }
};

namespace {

Error not_compressed(int rc) { return Error(fmt::format("кадр не сжат: код OpenH264 {}", rc)); }

}  // namespace

H264Encoder::H264Encoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
H264Encoder::H264Encoder(H264Encoder&&) noexcept = default;
H264Encoder& H264Encoder::operator=(H264Encoder&&) noexcept = default;
H264Encoder::~H264Encoder() = default;

// The encoder is only allocated here: the picture size is not known yet, so the parameters are
// applied, and the bit rate checked, in the first encode.
Result<H264Encoder> H264Encoder::create(const EncoderSettings& settings) {
  if (settings.max_qp > 51)
    return fail(fmt::format("кодер H.264 не создан: квантователь {} больше 51", settings.max_qp));
  auto impl = std::make_unique<Impl>();
  const int rc = WelsCreateSVCEncoder(&impl->enc);
  if (rc != 0 || impl->enc == nullptr) {
    // Keeps ~Impl from destroying an encoder that was never created.
    impl->enc = nullptr;
    return fail(fmt::format("кодер H.264 не создан: код OpenH264 {}", rc));
  }
  impl->settings = settings;
  return H264Encoder(std::move(impl));
}

void H264Encoder::force_key_frame() {
  impl_->enc->ForceIntraFrame(true);
  impl_->key_wanted = true;
}

int H264Encoder::best_qp() const { return std::min<int>(impl_->settings.max_qp, 12); }

EncodedH264 H264Encoder::repeat() {
  Impl& m = *impl_;
  EncodedH264 out;
  if (m.key_wanted || m.frames_out == 0) return out;
  // Built at the first call after an encode and kept, so further repeats of a still screen only
  // copy the bytes.
  if (m.repeat.empty()) m.repeat = detail::repeat_picture(m.stream);
  out.data = m.repeat;
  out.unchanged = !out.data.empty();
  return out;
}
// Marks the touched macroblocks, converts just those and has patch_picture write them against the
// stream state. The encoder and both frame counters are left alone.
EncodedH264 H264Encoder::patch(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                               std::span<const PictureArea> areas) {
  Impl& m = *impl_;
  EncodedH264 out;
  if (m.key_wanted || m.frames_out == 0 || !m.initialised || width != m.init_w || height != m.init_h ||
      m.buf_w != width || m.buf_h != height || rgba.size() != std::size_t{4} * width * height)
    return out;
  const std::uint32_t cols = (width + 15) / 16, rows = (height + 15) / 16;
  std::vector<bool> touched(std::size_t{cols} * rows, false);
  std::size_t count = 0;
  for (const PictureArea& a : areas) {
    // Areas that start outside are dropped first, so width - a.x below cannot wrap. Adding the
    // clamped width also avoids overflow: at width 1920, x = 1910 with a huge width gives x1 =
    // 1920.
    if (a.width == 0 || a.height == 0 || a.x >= width || a.y >= height) continue;
    const std::uint32_t x1 = std::min(width, a.x + std::min(a.width, width - a.x));
    const std::uint32_t y1 = std::min(height, a.y + std::min(a.height, height - a.y));
    // x1 and y1 are exclusive, hence the - 1: an area 16 wide at x = 0 touches column 0 only, one
    // 17 wide also column 1.
    for (std::uint32_t my = a.y / 16; my <= (y1 - 1) / 16; ++my) {
      for (std::uint32_t mx = a.x / 16; mx <= (x1 - 1) / 16; ++mx) {
        auto at = std::size_t{my} * cols + mx;
        // Overlapping areas count a macroblock once.
        if (touched[at]) continue;
        touched[at] = true;
        // Gives up at the 129th block, before the planes or the stored repeat are changed.
        if (++count > k_max_patch_macroblocks) return out;
      }
    }
  }
  // The changed blocks into the picture's planes, then each block's samples
  // (rows and columns past the picture's edge repeat its last ones).
  const std::size_t cw = width / 2, ch = height / 2;
  // The size equals init_w × init_h, which encode accepts only when even and at least 16, so the
  // chroma planes halve exactly. At 1920×1080, U starts at byte 2073600 and V at 2592000.
  std::uint8_t* yp = m.i420.data();
  std::uint8_t* up = yp + std::size_t{width} * height;
  std::uint8_t* vp = up + cw * ch;
  std::vector<std::array<std::uint8_t, 384>> samples;
  // blocks keeps pointers into these elements, so samples must not reallocate while it grows;
  // count is exactly the number of touched macroblocks.
  samples.reserve(count);
  std::vector<detail::PatchMacroblock> blocks;
  blocks.reserve(count);
  for (std::uint32_t i = 0; i < touched.size(); ++i) {
    if (!touched[i]) continue;
    // Macroblocks are numbered row by row: at 120 columns, i = 130 is column 10 of row 1, so x =
    // 160, y = 16.
    const std::uint32_t x = i % cols * 16, y = i / cols * 16;
    rgba_to_i420_area(rgba.data(), width, height, m.i420.data(), x, y, 16, 16);
    auto& s = samples.emplace_back();
    for (std::uint32_t r = 0; r < 16; ++r) {
      // At height 1080 the last macroblock row starts at 1072, and its rows 1080 to 1087 take row
      // 1079.
      const std::size_t sy = std::min(y + r, height - 1);
      for (std::uint32_t c = 0; c < 16; ++c) s[r * 16 + c] = yp[sy * width + std::min(x + c, width - 1)];
    }
    for (std::uint32_t r = 0; r < 8; ++r) {
      const std::size_t sy = std::min<std::size_t>(y / 2 + r, ch - 1);
      for (std::uint32_t c = 0; c < 8; ++c) {
        const std::size_t sx = std::min<std::size_t>(x / 2 + c, cw - 1);
        // Each block's 384 bytes are 256 of Y, then 64 of U, then 64 of V, matching the pointers
        // and strides pushed below.
        s[256 + r * 8 + c] = up[sy * cw + sx];
        s[320 + r * 8 + c] = vp[sy * cw + sx];
      }
    }
    blocks.push_back({i, s.data(), s.data() + 256, s.data() + 320, 16, 8});
  }
  out.data = detail::patch_picture(m.stream, blocks);
  // On failure the stored repeat stays, so repeat() still gives the picture before.
  if (out.data.empty()) return out;
  out.qp = 0;
  // A repeat built from the stream would show the reference picture and so undo the patch on
  // screen.
  m.repeat = out.data;
  return out;
}

std::uint64_t H264Encoder::frames_in() const { return impl_->frames_in; }
std::uint64_t H264Encoder::frames_out() const { return impl_->frames_out; }

Result<EncodedH264> H264Encoder::encode(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  Impl& m = *impl_;
  if (width < k_min_side || height < k_min_side) return fail(fmt::format("кадр слишком мал: {}×{}", width, height));
  if (width % 2 != 0 || height % 2 != 0) return fail(fmt::format("нечётный размер кадра: {}×{}", width, height));
  if (width > k_max_width || height > k_max_height)
    return fail(fmt::format("кадр больше 3840×2160: {}×{}", width, height));
  if (rgba.size() != std::size_t{4} * width * height) return fail("длина кадра не совпадает с размером");

  // The old contents need not survive: the conversion below rewrites the whole picture.
  if (m.buf_w != width || m.buf_h != height || m.i420.empty()) {
    m.i420.assign(std::size_t{width} * height * 3 / 2, 0);
    m.buf_w = width;
    m.buf_h = height;
  }
  rgba_to_i420_bands(rgba.data(), width, height, m.i420.data(), scale::band_count());

  const auto fps = static_cast<double>(std::max(m.settings.max_fps, 1.0f));
  // Milliseconds from the picture count, not from a clock: at 30 fps picture 3 gets 100. The count
  // rises even when the encoder then skips or fails, so a timestamp is not used twice.
  const auto timestamp = static_cast<long long>(static_cast<double>(m.frames_in) * 1000.0 / fps);
  m.frames_in += 1;

  if (!m.initialised || m.init_w != width || m.init_h != height) {
    // apply_options narrows the bit rate to int, so a larger one is refused first.
    if (m.settings.bitrate > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
      return fail("кадр не сжат: битрейт больше 2147483647");
    SEncParamExt params;
    std::memset(&params, 0, sizeof(params));
    int rc = m.enc->GetDefaultParams(&params);
    if (rc != 0) return std::unexpected(not_compressed(rc));
    detail::apply_options(params, m.settings, static_cast<int>(width), static_cast<int>(height));
    if (!m.initialised) {
      rc = m.enc->InitializeExt(&params);
      if (rc != 0) return std::unexpected(not_compressed(rc));
      m.initialised = true;
      int trace = 0;
      int format = videoFormatI420;
      if ((rc = m.enc->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace)) != 0 ||
          (rc = m.enc->SetOption(ENCODER_OPTION_DATAFORMAT, &format)) != 0) {
        // Back to the uninitialised state, so the next encode runs the whole set-up again.
        m.enc->Uninitialize();
        m.initialised = false;
        return std::unexpected(not_compressed(rc));
      }
    } else {
      rc = m.enc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &params);
      if (rc != 0) return std::unexpected(not_compressed(rc));
      // Pictures of the new size cannot be predicted from those of the old one.
      m.enc->ForceIntraFrame(true);
    }
    // Recorded only after the encoder took the size; after a failure the next encode tries the
    // switch again.
    m.init_w = width;
    m.init_h = height;
  }

  SSourcePicture pic;
  std::memset(&pic, 0, sizeof(pic));
  pic.iColorFormat = videoFormatI420;
  pic.iPicWidth = static_cast<int>(width);
  pic.iPicHeight = static_cast<int>(height);
  pic.iStride[0] = static_cast<int>(width);
  pic.iStride[1] = pic.iStride[2] = static_cast<int>(width / 2);
  pic.pData[0] = m.i420.data();
  pic.pData[1] = pic.pData[0] + std::size_t{width} * height;
  pic.pData[2] = pic.pData[1] + std::size_t{width / 2} * (height / 2);
  pic.uiTimeStamp = timestamp;
  std::memset(&m.info, 0, sizeof(m.info));
  const int rc = m.enc->EncodeFrame(&pic, &m.info);
  if (rc != 0) return std::unexpected(not_compressed(rc));

  EncodedH264 out;
  const EVideoFrameType type = m.info.eFrameType;
  // Other types, such as a skipped picture, leave out.data empty, which is not an error.
  if (type == videoFrameTypeIDR || type == videoFrameTypeI || type == videoFrameTypeP ||
      type == videoFrameTypeIPMixed) {
    const int layers = std::min(m.info.iLayerNum, 128);
    std::size_t total = 0;
    for (int l = 0; l < layers; ++l) {
      const SLayerBSInfo& layer = m.info.sLayerInfo[l];
      for (int n = 0; n < layer.iNalCount; ++n) total += static_cast<std::size_t>(layer.pNalLengthInByte[n]);
    }
    out.data.reserve(total);
    for (int l = 0; l < layers; ++l) {
      const SLayerBSInfo& layer = m.info.sLayerInfo[l];
      std::size_t len = 0;
      for (int n = 0; n < layer.iNalCount; ++n) len += static_cast<std::size_t>(layer.pNalLengthInByte[n]);
      // A layer's NAL units lie back to back in pBsBuf, so their summed lengths cover it. The
      // bytes are copied because the buffer belongs to the encoder.
      out.data.insert(out.data.end(), layer.pBsBuf, layer.pBsBuf + len);
    }
  }
  // Must be read before frames_out is raised below, or the first picture would lose its mark.
  out.key = m.frames_out == 0 || type == videoFrameTypeIDR || type == videoFrameTypeI;
  if (!out.data.empty()) {
    m.frames_out += 1;
    m.key_wanted = false;
    m.repeat.clear();
    // repeat and patch write against this state, so every access unit the encoder emits has to
    // pass through here in order.
    const detail::AccessUnitInfo au = detail::follow(m.stream, out.data);
    out.unchanged = au.all_skip;
    out.qp = au.slice_qp;
  }
  return out;
}

}  // namespace zavc::codec
