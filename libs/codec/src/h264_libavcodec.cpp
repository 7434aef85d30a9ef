// The libavcodec H.264 decoder: low delay (one access unit in, its picture
// out), slice threads, sizes checked on the headers before decoding.
#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "h264_decoders.hpp"
#include "zavc/codec/h264.hpp"
#include "zavc/codec/scale.hpp"

namespace zavc::viewer {
namespace {

// Parameter sets kept for the next picture; a real stream has a few bytes.
constexpr std::size_t k_max_pending = 64 * 1024;

std::string av_text(int rc) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, buf, sizeof(buf));
  return buf;
}

// Under slice threads libavcodec runs no error resilience and drops the
// error of a broken slice: the error line it logs is all that is left of
// it. Each decoder context has a flag the log raises.
struct LogFlags {
  std::mutex mutex;
  std::unordered_map<const void*, std::atomic<bool>*> flags;
};

LogFlags& log_flags() {
  static LogFlags* flags = new LogFlags();  // outlives decoders freed late at exit
  return *flags;
}

void on_log(void* avcl, int level, const char*, va_list) {
  if (level > AV_LOG_ERROR || avcl == nullptr) return;
  LogFlags& f = log_flags();
  std::lock_guard lock(f.mutex);
  auto it = f.flags.find(avcl);
  if (it != f.flags.end()) it->second->store(true, std::memory_order_relaxed);
}

// libavutil writes to stderr by default; a peer's broken stream is
// reported through our own errors instead.
void take_libav_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(on_log);
  });
}

struct NalScan {
  bool any = false;    // at least one start code
  bool slice = false;  // a coded slice (NAL types 1 to 5)
};

NalScan scan_nal_units(std::span<const std::uint8_t> au) {
  NalScan out;
  for (std::size_t i = 2; i + 1 < au.size(); ++i) {
    if (au[i] != 1 || au[i - 1] != 0 || au[i - 2] != 0) continue;
    out.any = true;
    const int type = au[i + 1] & 0x1f;
    if (type >= 1 && type <= 5) {
      out.slice = true;
      break;
    }
  }
  return out;
}

// Four luma bytes in the middle of every macroblock of a new picture,
// away from the edges the loop filter touches. A decoded macroblock
// overwrites them; one that still shows them was never decoded.
constexpr std::uint8_t k_mark[4] = {0x01, 0xfe, 0x03, 0xfc};
constexpr int k_mark_row = 7, k_mark_col = 6;

class LibavcodecDecoder final : public FrameDecoder::H264 {
 public:
  LibavcodecDecoder() = default;
  LibavcodecDecoder(const LibavcodecDecoder&) = delete;
  LibavcodecDecoder& operator=(const LibavcodecDecoder&) = delete;
  ~LibavcodecDecoder() override {
    if (ctx_ != nullptr) {
      std::lock_guard lock(log_flags().mutex);
      log_flags().flags.erase(ctx_);
    }
    if (parser_ != nullptr) av_parser_close(parser_);
    avcodec_free_context(&parser_ctx_);
    avcodec_free_context(&ctx_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
  }

  Result<void> open() {
    take_libav_log();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) return fail("декодер H.264 не создан: в libavcodec нет H.264");
    ctx_ = avcodec_alloc_context3(codec);
    parser_ctx_ = avcodec_alloc_context3(codec);
    parser_ = av_parser_init(AV_CODEC_ID_H264);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!ctx_ || !parser_ctx_ || !parser_ || !packet_ || !frame_) return fail("декодер H.264 не создан: нет памяти");
    // No reordering delay and no frame threads: the picture of an access
    // unit comes out of the call that took it.
    ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    ctx_->thread_type = FF_THREAD_SLICE;
    ctx_->thread_count = static_cast<int>(codec::scale::band_count());
    // A failed slice fails the picture, so the stream restarts at a key frame.
    ctx_->err_recognition |= AV_EF_EXPLODE;
    ctx_->max_pixels = std::int64_t{codec::k_max_width} * codec::k_max_height;
    ctx_->opaque = this;
    ctx_->get_buffer2 = &LibavcodecDecoder::get_buffer;
    parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    {
      std::lock_guard lock(log_flags().mutex);
      log_flags().flags[ctx_] = &broken_;
    }
    const int rc = avcodec_open2(ctx_, codec, nullptr);
    if (rc < 0) return fail(fmt::format("декодер H.264 не создан: {}", av_text(rc)));
    return {};
  }

  H264Engine engine() const override { return H264Engine::libavcodec; }

  Outcome decode(std::span<const std::uint8_t> payload, bool& needs_key) override {
    if (payload.size() >
        static_cast<std::size_t>(std::numeric_limits<int>::max()) - k_max_pending - AV_INPUT_BUFFER_PADDING_SIZE)
      return h264_error(needs_key, "кадр длиннее 2 ГБ");
    // libavcodec reports parameter sets without a picture as an error; keep
    // them for the picture that follows instead.
    const NalScan nal = scan_nal_units(payload);
    if (!nal.any) return h264_error(needs_key, "в кадре нет блоков NAL");
    if (!nal.slice) {
      if (pending_.size() + payload.size() > k_max_pending) {
        pending_.clear();
        return h264_error(needs_key, "параметры без кадра");
      }
      pending_.insert(pending_.end(), payload.begin(), payload.end());
      return std::optional<DecodedFrame>{};
    }
    // The decoder reads past the end in wide loads: the padding is zero.
    data_.assign(pending_.begin(), pending_.end());
    pending_.clear();
    data_.insert(data_.end(), payload.begin(), payload.end());
    const int size = static_cast<int>(data_.size());
    data_.resize(data_.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);

    ZAVC_TRY(check_headers(size, needs_key));

    packet_->data = data_.data();
    packet_->size = size;
    broken_.store(false, std::memory_order_relaxed);
    marked_ = {};
    int rc = avcodec_send_packet(ctx_, packet_);
    packet_->data = nullptr;
    packet_->size = 0;
    if (rc < 0) return h264_error(needs_key, av_text(rc));
    std::optional<DecodedFrame> out;
    for (;;) {
      rc = avcodec_receive_frame(ctx_, frame_);
      if (rc == AVERROR(EAGAIN)) break;
      if (rc < 0) return h264_error(needs_key, av_text(rc));
      auto pic = picture(needs_key);
      av_frame_unref(frame_);
      if (!pic) return std::unexpected(pic.error());
      out = std::move(*pic);
    }
    if (broken_.load(std::memory_order_relaxed)) return h264_error(needs_key, "в кадре ошибки");
    return out;
  }

 private:
  // The parser reads the parameter sets and the slice header only: a size
  // we never send is refused before the decoder sizes anything for it.
  Result<void> check_headers(int size, bool& needs_key) {
    std::uint8_t* unused = nullptr;
    int unused_size = 0;
    av_parser_parse2(parser_, parser_ctx_, &unused, &unused_size, data_.data(), size, AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                     0);
    if (parser_->width <= 0 && parser_->coded_width <= 0) return {};
    if (auto ok = check_picture_size(parser_->width, parser_->height); !ok) {
      needs_key = true;
      return ok;
    }
    if (auto ok = check_picture_size(parser_->coded_width, parser_->coded_height); !ok) {
      needs_key = true;
      return ok;
    }
    return {};
  }

  Result<DecodedFrame> picture(bool& needs_key) {
    auto refuse = [&](std::string_view cause) -> Result<DecodedFrame> {
      return std::unexpected(h264_failure(needs_key, cause));
    };
    // The slice threads have finished with the picture once it is handed out.
    if (broken_.load(std::memory_order_relaxed) || frame_->decode_error_flags != 0 ||
        (frame_->flags & AV_FRAME_FLAG_CORRUPT) != 0)
      return refuse("в кадре ошибки");
    if (!all_decoded()) return refuse("в кадре не хватает частей");
    if (auto ok = check_picture_size(frame_->width, frame_->height); !ok) {
      needs_key = true;
      return std::unexpected(ok.error());
    }
    if (frame_->format != AV_PIX_FMT_YUV420P && frame_->format != AV_PIX_FMT_YUVJ420P)
      return refuse(fmt::format("формат пикселей {} не поддержан", frame_->format));
    const bool full_range = frame_->format == AV_PIX_FMT_YUVJ420P || frame_->color_range == AVCOL_RANGE_JPEG;
    auto rgb = rgb_.convert(frame_->data, frame_->linesize, frame_->width, frame_->height, full_range);
    if (!rgb) return refuse(rgb.error().full());
    DecodedFrame out;
    out.rgb32 = std::move(*rgb);
    out.width = static_cast<std::size_t>(frame_->width);
    out.height = static_cast<std::size_t>(frame_->height);
    out.h264 = true;
    return out;
  }

  // Under slice threads libavcodec does not notice macroblocks no slice
  // covered (a slice left out or cut at a macroblock's end): the marks do.
  static int get_buffer(AVCodecContext* ctx, AVFrame* frame, int flags) {
    const int rc = avcodec_default_get_buffer2(ctx, frame, flags);
    if (rc < 0 || (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P)) return rc;
    auto* self = static_cast<LibavcodecDecoder*>(ctx->opaque);
    Marked& m = self->marked_;
    m.base = frame->data[0];
    m.stride = frame->linesize[0];
    m.mbs_x = frame->width / 16;
    m.mbs_y = frame->height / 16;
    for (int y = 0; y < m.mbs_y; ++y)
      for (int x = 0; x < m.mbs_x; ++x) std::memcpy(m.at(x, y), k_mark, sizeof(k_mark));
    return rc;
  }

  bool all_decoded() const {
    const Marked& m = marked_;
    // Only the picture marked in this call is checked; one libavcodec
    // cropped at the top or left has moved its planes and is let be.
    if (m.base == nullptr || frame_->data[0] != m.base || frame_->linesize[0] != m.stride) return true;
    for (int y = 0; y < m.mbs_y; ++y)
      for (int x = 0; x < m.mbs_x; ++x)
        if (std::memcmp(m.at(x, y), k_mark, sizeof(k_mark)) == 0) return false;
    return true;
  }

  struct Marked {
    std::uint8_t* base = nullptr;
    int stride = 0;
    int mbs_x = 0, mbs_y = 0;
    std::uint8_t* at(int x, int y) const {
      return base + static_cast<std::ptrdiff_t>(y * 16 + k_mark_row) * stride + x * 16 + k_mark_col;
    }
  };

  AVCodecContext* ctx_ = nullptr;
  AVCodecContext* parser_ctx_ = nullptr;
  Marked marked_;
  AVCodecParserContext* parser_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::atomic<bool> broken_{false};
  std::vector<std::uint8_t> pending_;
  std::vector<std::uint8_t> data_;
  Rgb32Converter rgb_;
};

}  // namespace

Result<std::unique_ptr<FrameDecoder::H264>> open_libavcodec() {
  auto d = std::make_unique<LibavcodecDecoder>();
  ZAVC_TRY(d->open());
  return std::unique_ptr<FrameDecoder::H264>(std::move(d));
}

}  // namespace zavc::viewer
