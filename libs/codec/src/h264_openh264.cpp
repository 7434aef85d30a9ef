// The OpenH264 decoder: the stand-by engine when libavcodec does not open.
#include <fmt/format.h>
#include <wels/codec_api.h>

#include <cstring>
#include <limits>

#include "h264_decoders.hpp"

namespace zavc::viewer {
namespace {

// OpenH264 reports a DECODING_STATE bit set; name the bits for the log.
std::string decoder_state(long rc) {
  // The table order sets the order of the names: 0x12 holds dsRefLost (0x02) and dsNoParamSets
  // (0x10) and reads "код 0x12 (RefLost|NoParamSets)".
  static constexpr std::pair<long, const char*> k_bits[] = {{dsFramePending, "FramePending"},
                                                            {dsRefLost, "RefLost"},
                                                            {dsBitstreamError, "BitstreamError"},
                                                            {dsDepLayerLost, "DepLayerLost"},
                                                            {dsNoParamSets, "NoParamSets"},
                                                            {dsDataErrorConcealed, "DataErrorConcealed"},
                                                            {dsRefListNullPtrs, "RefListNullPtrs"},
                                                            {dsInvalidArgument, "InvalidArgument"},
                                                            {dsInitialOptExpected, "InitialOptExpected"},
                                                            {dsOutOfMemory, "OutOfMemory"},
                                                            {dsDstBufNeedExpan, "DstBufNeedExpan"}};
  std::string names;
  for (const auto& [bit, name] : k_bits) {
    if ((rc & bit) == 0) continue;
    if (!names.empty()) names += "|";
    names += name;
  }
  // A value with none of the listed bits is printed in decimal; an unlisted bit next to a listed
  // one shows only in the hex number.
  if (names.empty()) return fmt::format("код {}", rc);
  return fmt::format("код 0x{:x} ({})", rc, names);
}

// Looks for the 1 that ends a 00 00 01 start code, so four-byte start codes match as well. The
// loop bound keeps the header byte after it readable, and input under four bytes gives false. In
// 00 00 01 65, 0x65 & 0x1f is 5, an IDR slice; 0x67 gives 7, a parameter set, and the scan goes
// on.
bool has_slice(std::span<const std::uint8_t> au) {
  for (std::size_t i = 2; i + 1 < au.size(); ++i) {
    if (au[i] != 1 || au[i - 1] != 0 || au[i - 2] != 0) continue;
    const int type = au[i + 1] & 0x1f;
    if (type >= 1 && type <= 5) return true;
  }
  return false;
}

// open() must succeed before decode(), which uses dec_ unchecked. The one decoder instance carries
// its reference pictures from call to call.
class OpenH264Decoder final : public FrameDecoder::H264 {
 public:
  OpenH264Decoder() = default;
  OpenH264Decoder(const OpenH264Decoder&) = delete;
  OpenH264Decoder& operator=(const OpenH264Decoder&) = delete;
  // Also cleans up after an open() that stopped halfway: nothing created, created but not
  // initialised, or initialised with an option refused.
  ~OpenH264Decoder() override {
    if (dec_ == nullptr) return;
    if (initialised_) dec_->Uninitialize();
    WelsDestroyDecoder(dec_);
  }

  Result<void> open() {
    const long rc = WelsCreateDecoder(&dec_);
    if (rc != 0 || dec_ == nullptr) {
      dec_ = nullptr;
      return fail(fmt::format("декодер H.264 не создан: код {}", rc));
    }
    SDecodingParam params;
    std::memset(&params, 0, sizeof(params));
    // With concealment off, damaged data comes back as an error code instead of a patched-up
    // picture.
    params.eEcActiveIdc = ERROR_CON_DISABLE;
    params.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    long r = dec_->Initialize(&params);
    if (r != 0) return fail(fmt::format("декодер H.264 не создан: код {}", r));
    // Set before the options, so that a refused option still leads to Uninitialize in the
    // destructor.
    initialised_ = true;
    int trace_level = 0, threads = 0, error_concealment = 0;
    // The chain stops at the first refusal, and r keeps that call's code for the message.
    if ((r = dec_->SetOption(DECODER_OPTION_TRACE_LEVEL, &trace_level)) != 0 ||
        (r = dec_->SetOption(DECODER_OPTION_NUM_OF_THREADS, &threads)) != 0 ||
        (r = dec_->SetOption(DECODER_OPTION_ERROR_CON_IDC, &error_concealment)) != 0)
      return fail(fmt::format("декодер H.264 не создан: код {}", r));
    return {};
  }

  H264Engine engine() const override { return H264Engine::openh264; }

  Outcome decode(std::span<const std::uint8_t> payload, bool& needs_key) override {
    // The decoder takes the length as an int; the cast below must not overflow.
    if (payload.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
      return h264_error(needs_key, "кадр длиннее 2 ГБ");
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info;
    std::memset(&info, 0, sizeof(info));
    long rc = dec_->DecodeFrameNoDelay(payload.data(), static_cast<int>(payload.size()), planes, &info);
    if (rc != 0) return h264_error(needs_key, decoder_state(rc));
    if (info.iBufferStatus != 0) {
      // A ready status without all three planes counts as no picture, not as a failure, and
      // needs_key stays as it was.
      if (planes[0] && planes[1] && planes[2]) return picture(info, planes, needs_key);
      return std::optional<DecodedFrame>{};
    }
    // No picture and no error: the decoder may be holding one back, so ask before deciding that
    // the access unit gave nothing.
    int remaining = 0;
    rc = dec_->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &remaining);
    if (rc != 0) return h264_error(needs_key, decoder_state(rc));
    if (remaining <= 0) {
      // Without delay a whole picture comes out of the call that took it:
      // a slice with none is a picture cut short, so wait for a key frame.
      if (has_slice(payload)) return h264_error(needs_key, "кадр не собран");
      return std::optional<DecodedFrame>{};
    }
    // Cleared so that what is read next can only come from the flush.
    planes[0] = planes[1] = planes[2] = nullptr;
    std::memset(&info, 0, sizeof(info));
    rc = dec_->FlushFrame(planes, &info);
    if (rc != 0) return h264_error(needs_key, decoder_state(rc));
    if (info.iBufferStatus == 0) return h264_error(needs_key, "буферизованные кадры не выданы");
    if (planes[0] && planes[1] && planes[2]) return picture(info, planes, needs_key);
    return std::optional<DecodedFrame>{};
  }

 private:
  Outcome picture(const SBufferInfo& info, unsigned char* const planes[3], bool& needs_key) {
    const auto& sys = info.UsrData.sSystemBuffer;
    // The size check does not touch needs_key, so it is raised here. It runs before the converter
    // sizes its output from these numbers.
    if (auto ok = check_picture_size(sys.iWidth, sys.iHeight); !ok) {
      needs_key = true;
      return std::unexpected(ok.error());
    }
    const std::uint8_t* const src[3] = {planes[0], planes[1], planes[2]};
    // Both chroma planes share the second stride.
    const int strides[3] = {sys.iStride[0], sys.iStride[1], sys.iStride[1]};
    // The planes are the decoder's own memory, reused by later calls, so the pixels are converted
    // before decode() returns. The samples are always taken as limited range.
    auto rgb = rgb_.convert(src, strides, sys.iWidth, sys.iHeight, false);
    if (!rgb) return h264_error(needs_key, rgb.error().full());
    DecodedFrame out;
    out.rgb32 = std::move(*rgb);
    out.width = static_cast<std::size_t>(sys.iWidth);
    out.height = static_cast<std::size_t>(sys.iHeight);
    out.h264 = true;
    return out;
  }

  ISVCDecoder* dec_ = nullptr;
  bool initialised_ = false;
  Rgb32Converter rgb_;
};

}  // namespace

Result<std::unique_ptr<FrameDecoder::H264>> open_openh264() {
  auto d = std::make_unique<OpenH264Decoder>();
  // On failure the error is returned and d's destructor releases whatever was opened.
  ZAVC_TRY(d->open());
  return std::unique_ptr<FrameDecoder::H264>(std::move(d));
}

}  // namespace zavc::viewer
