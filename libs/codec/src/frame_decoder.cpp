// Viewer-side frame decoding: H.264 through libavcodec (OpenH264 when it
// does not open), rebuilt on the next key frame after any failure; JPEG
// through the wire wrapper.
#include "zavc/codec/frame_decoder.hpp"

#include <fmt/format.h>

#include <atomic>
#include <exception>

#include "h264_decoders.hpp"
#include "h264_stream.hpp"
#include "zavc/codec/h264.hpp"
#include "zavc/core/log.hpp"
#include "zavc/wire/jpeg.hpp"

namespace zavc::viewer {

// What the last picture shown was, to tell a picture that shows it again.
struct FrameDecoder::Shown {
  codec::detail::StreamState stream;
  // The last picture was the stream's reference picture itself, or a
  // picture of skipped blocks over it: it shows the reference.
  bool reference = false;
  // The last access unit, when it held non-reference pictures only.
  std::vector<std::uint8_t> non_reference;
};

FrameDecoder::FrameDecoder(H264Engine preferred) : shown_(std::make_unique<Shown>()), preferred_(preferred) {}
FrameDecoder::FrameDecoder(FrameDecoder&&) noexcept = default;
FrameDecoder& FrameDecoder::operator=(FrameDecoder&&) noexcept = default;
FrameDecoder::~FrameDecoder() = default;
bool FrameDecoder::has_decoder() const { return decoder_ != nullptr; }
bool FrameDecoder::needs_key_frame() const { return needs_key_frame_; }
std::optional<H264Engine> FrameDecoder::engine() const {
  if (!decoder_) return std::nullopt;
  return decoder_->engine();
}

Result<void> check_picture_size(long width, long height) {
  if (width < 1 || height < 1 || width > static_cast<long>(codec::k_max_width) ||
      height > static_cast<long>(codec::k_max_height))
    return fail(fmt::format("странный размер кадра: {}×{}", width, height));
  return {};
}

Error h264_failure(bool& needs_key, std::string_view cause) {
  needs_key = true;
  return Error(fmt::format("кадр H.264 не распакован: {}", cause));
}

Outcome h264_error(bool& needs_key, std::string_view cause) { return std::unexpected(h264_failure(needs_key, cause)); }

EngineOpener& libavcodec_opener() {
  static EngineOpener opener = &open_libavcodec;
  return opener;
}

namespace {

constexpr std::string_view k_log = "zavlink_poc::viewer";

Result<std::unique_ptr<FrameDecoder::H264>> build_decoder(H264Engine preferred) {
  if (preferred == H264Engine::openh264) return open_openh264();
  auto av = libavcodec_opener()();
  if (av) return av;
  // Said once: every key frame builds a decoder again.
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    ZLOG_WARN(k_log, "libavcodec не открылся, кадры распаковывает OpenH264", log::kv("error", av.error().full()));
  return open_openh264();
}

Outcome decode_jpeg_frame(std::span<const std::uint8_t> payload) {
  // Peer input: a header may claim a huge picture; refuse it before any buffer is sized.
  ZAVC_ASSIGN_OR_RETURN(const auto header, wire::read_jpeg_header(payload));
  if (header.width > codec::k_max_width || header.height > codec::k_max_height)
    return fail(fmt::format("странный размер кадра: {}×{}", header.width, header.height));
  ZAVC_ASSIGN_OR_RETURN(auto jpeg, wire::decode_jpeg(payload));
  DecodedFrame out;
  out.width = jpeg.width;
  out.height = jpeg.height;
  out.rgb32.resize(jpeg.width * jpeg.height);
  if (jpeg.rgb.size() < out.rgb32.size() * 3) return fail("JPEG короче заявленного");
  const std::uint8_t* p = jpeg.rgb.data();
  for (auto& px : out.rgb32) {
    px = 0xff000000u | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    p += 3;
  }
  out.h264 = false;
  return out;
}

// Follows what each picture shows. A non-reference picture changes no later
// picture: the same bytes again show the same picture, and one of skipped
// blocks only shows the reference, which is what was shown when the picture
// before was the reference.
void mark_same(FrameDecoder::Shown& shown, std::span<const std::uint8_t> au, Outcome& out) {
  const bool repeated = !shown.non_reference.empty() &&
                        std::equal(au.begin(), au.end(), shown.non_reference.begin(), shown.non_reference.end());
  const bool showed_reference = shown.reference;
  const codec::detail::AccessUnitInfo info = codec::detail::follow(shown.stream, au);
  if (!out || !*out) {
    shown.reference = false;
    shown.non_reference.clear();
    return;
  }
  const bool skips_over_reference = info.all_skip && !info.reference && showed_reference;
  (*out)->same = repeated || skips_over_reference;
  shown.reference = info.picture && (info.reference || skips_over_reference);
  if (info.picture && !info.reference) {
    if (!repeated) shown.non_reference.assign(au.begin(), au.end());
  } else {
    shown.non_reference.clear();
  }
}

}  // namespace

Result<std::optional<DecodedFrame>> decode_frame(FrameDecoder& state, const FrameInput& frame) {
  try {
    if (!frame.h264) {
      state.decoder_.reset();
      *state.shown_ = {};
      return decode_jpeg_frame(frame.payload);
    }
    if (!state.decoder_ || state.needs_key_frame_) {
      if (!frame.key) return std::optional<DecodedFrame>{};
      // A new decoder first, so a failed build leaves no half-broken one behind.
      state.decoder_.reset();
      ZAVC_ASSIGN_OR_RETURN(auto fresh, build_decoder(state.preferred_));
      state.decoder_ = std::move(fresh);
      state.needs_key_frame_ = false;
      *state.shown_ = {};
    }
    auto out = state.decoder_->decode(frame.payload, state.needs_key_frame_);
    mark_same(*state.shown_, frame.payload, out);
    return out;
  } catch (const std::exception& e) {
    // A decoder that threw may be half-way through a picture: start over at a key frame.
    state.decoder_.reset();
    if (frame.h264) state.needs_key_frame_ = true;
    if (!frame.h264) return fail(fmt::format("JPEG не распакован: {}", e.what()));
    return fail(fmt::format("кадр H.264 не распакован: {}", e.what()));
  }
}

}  // namespace zavc::viewer
