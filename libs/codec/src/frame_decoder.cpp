// Viewer-side frame decoding: OpenH264 with a rebuild on the next key frame
// after any failure, then I420 → RGB24; JPEG through the wire wrapper.
#include "zavc/codec/frame_decoder.hpp"

#include <fmt/format.h>
#include <wels/codec_api.h>

#include <cstring>
#include <exception>
#include <limits>

#include "zavc/codec/h264.hpp"
#include "zavc/codec/yuv.hpp"
#include "zavc/wire/jpeg.hpp"

namespace zavc::viewer {

struct FrameDecoder::H264 {
  ISVCDecoder* dec = nullptr;
  SDecodingParam params{};
  int trace_level = 0;
  int threads = 0;
  int error_concealment = 0;

  H264() = default;
  H264(const H264&) = delete;
  H264& operator=(const H264&) = delete;
  ~H264() {
    if (dec) {
      dec->Uninitialize();
      WelsDestroyDecoder(dec);
    }
  }
};

FrameDecoder::FrameDecoder() = default;
FrameDecoder::FrameDecoder(FrameDecoder&&) noexcept = default;
FrameDecoder& FrameDecoder::operator=(FrameDecoder&&) noexcept = default;
FrameDecoder::~FrameDecoder() = default;
bool FrameDecoder::has_decoder() const { return decoder_ != nullptr; }
bool FrameDecoder::needs_key_frame() const { return needs_key_frame_; }

namespace {

using Outcome = Result<std::optional<DecodedFrame>>;

// OpenH264 reports a DECODING_STATE bit set; name the bits for the log.
std::string decoder_state(long rc) {
  static constexpr std::pair<long, const char*> k_bits[] = {
      {dsFramePending, "FramePending"},       {dsRefLost, "RefLost"},
      {dsBitstreamError, "BitstreamError"},   {dsDepLayerLost, "DepLayerLost"},
      {dsNoParamSets, "NoParamSets"},         {dsDataErrorConcealed, "DataErrorConcealed"},
      {dsRefListNullPtrs, "RefListNullPtrs"}, {dsInvalidArgument, "InvalidArgument"},
      {dsInitialOptExpected, "InitialOptExpected"}, {dsOutOfMemory, "OutOfMemory"},
      {dsDstBufNeedExpan, "DstBufNeedExpan"}};
  std::string names;
  for (const auto& [bit, name] : k_bits) {
    if ((rc & bit) == 0) continue;
    if (!names.empty()) names += "|";
    names += name;
  }
  if (names.empty()) return fmt::format("код {}", rc);
  return fmt::format("код 0x{:x} ({})", rc, names);
}

Result<std::unique_ptr<FrameDecoder::H264>> build_decoder() {
  auto h = std::make_unique<FrameDecoder::H264>();
  const long rc = WelsCreateDecoder(&h->dec);
  if (rc != 0 || h->dec == nullptr) {
    h->dec = nullptr;
    return fail(fmt::format("декодер H.264 не создан: код {}", rc));
  }
  std::memset(&h->params, 0, sizeof(h->params));
  h->params.eEcActiveIdc = ERROR_CON_DISABLE;
  h->params.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
  long r = h->dec->Initialize(&h->params);
  if (r != 0) {
    // Never initialised: destroy without Uninitialize.
    WelsDestroyDecoder(h->dec);
    h->dec = nullptr;
    return fail(fmt::format("декодер H.264 не создан: код {}", r));
  }
  if ((r = h->dec->SetOption(DECODER_OPTION_TRACE_LEVEL, &h->trace_level)) != 0 ||
      (r = h->dec->SetOption(DECODER_OPTION_NUM_OF_THREADS, &h->threads)) != 0 ||
      (r = h->dec->SetOption(DECODER_OPTION_ERROR_CON_IDC, &h->error_concealment)) != 0)
    return fail(fmt::format("декодер H.264 не создан: код {}", r));
  return h;
}

Outcome picture(const SBufferInfo& info, unsigned char* const planes[3], bool& needs_key) {
  const auto& sys = info.UsrData.sSystemBuffer;
  const int w = sys.iWidth, h = sys.iHeight;
  if (w < 1 || h < 1 || w > static_cast<int>(codec::k_max_width) || h > static_cast<int>(codec::k_max_height)) {
    needs_key = true;
    return fail(fmt::format("странный размер кадра: {}×{}", w, h));
  }
  codec::I420View view;
  view.y = planes[0];
  view.u = planes[1];
  view.v = planes[2];
  view.y_stride = static_cast<std::size_t>(sys.iStride[0]);
  view.c_stride = static_cast<std::size_t>(sys.iStride[1]);
  view.width = static_cast<std::size_t>(w);
  view.height = static_cast<std::size_t>(h);
  DecodedFrame out;
  out.rgb = codec::i420_to_rgb(view);
  out.width = view.width;
  out.height = view.height;
  out.h264 = true;
  return out;
}

Outcome frame_error(long rc, bool& needs_key, std::string_view cause = {}) {
  needs_key = true;
  if (!cause.empty()) return fail(fmt::format("кадр H.264 не распакован: {}", cause));
  return fail(fmt::format("кадр H.264 не распакован: {}", decoder_state(rc)));
}

Outcome decode_h264(FrameDecoder::H264& h, std::span<const std::uint8_t> payload, bool& needs_key) {
  if (payload.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return frame_error(0, needs_key, "кадр длиннее 2 ГБ");
  unsigned char* planes[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof(info));
  long rc = h.dec->DecodeFrameNoDelay(payload.data(), static_cast<int>(payload.size()), planes, &info);
  if (rc != 0) return frame_error(rc, needs_key);
  if (info.iBufferStatus != 0) {
    if (planes[0] && planes[1] && planes[2]) return picture(info, planes, needs_key);
    return std::optional<DecodedFrame>{};
  }
  int remaining = 0;
  rc = h.dec->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &remaining);
  if (rc != 0) return frame_error(rc, needs_key);
  if (remaining <= 0) return std::optional<DecodedFrame>{};
  planes[0] = planes[1] = planes[2] = nullptr;
  std::memset(&info, 0, sizeof(info));
  rc = h.dec->FlushFrame(planes, &info);
  if (rc != 0) return frame_error(rc, needs_key);
  if (info.iBufferStatus == 0) return frame_error(0, needs_key, "буферизованные кадры не выданы");
  if (planes[0] && planes[1] && planes[2]) return picture(info, planes, needs_key);
  return std::optional<DecodedFrame>{};
}

Outcome decode_jpeg_frame(std::span<const std::uint8_t> payload) {
  // Peer input: a header may claim a huge picture; refuse it before any buffer is sized.
  ZAVC_ASSIGN_OR_RETURN(const auto header, wire::read_jpeg_header(payload));
  if (header.width > codec::k_max_width || header.height > codec::k_max_height)
    return fail(fmt::format("странный размер кадра: {}×{}", header.width, header.height));
  ZAVC_ASSIGN_OR_RETURN(auto jpeg, wire::decode_jpeg(payload));
  DecodedFrame out;
  out.rgb = std::move(jpeg.rgb);
  out.width = jpeg.width;
  out.height = jpeg.height;
  out.h264 = false;
  return out;
}

}  // namespace

Result<std::optional<DecodedFrame>> decode_frame(FrameDecoder& state, const FrameInput& frame) {
  try {
    if (!frame.h264) {
      state.decoder_.reset();
      return decode_jpeg_frame(frame.payload);
    }
    if (!state.decoder_ || state.needs_key_frame_) {
      if (!frame.key) return std::optional<DecodedFrame>{};
      ZAVC_ASSIGN_OR_RETURN(auto fresh, build_decoder());
      state.decoder_ = std::move(fresh);
      state.needs_key_frame_ = false;
    }
    return decode_h264(*state.decoder_, frame.payload, state.needs_key_frame_);
  } catch (const std::exception& e) {
    // A decoder that threw may be half-way through a picture: start over at a key frame.
    state.decoder_.reset();
    if (frame.h264) state.needs_key_frame_ = true;
    if (!frame.h264) return fail(fmt::format("JPEG не распакован: {}", e.what()));
    return fail(fmt::format("кадр H.264 не распакован: {}", e.what()));
  }
}

}  // namespace zavc::viewer
