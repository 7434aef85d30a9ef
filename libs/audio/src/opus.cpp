// libopus behind the call audio encoder and the jitter-buffered decoder.
#include "zavc/audio/opus.hpp"

#include <fmt/format.h>
#include <opus/opus.h>

#include <algorithm>

#include "zavc/core/log.hpp"

namespace zavc::audio {

void OpusEncoderDeleter::operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
void OpusDecoderDeleter::operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }

// Nests the failed call and libopus's reason as the cause under the readable text.
Error opus_error(std::string_view what, std::string_view call, int code) {
  return Error(std::string(what), Error(fmt::format("{}: {}", call, opus_strerror(code))));
}

namespace {

constexpr const char* k_log = "zavc_audio";

// Subtracts the smaller from the larger, since an unsigned difference would wrap.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

// Voice is mono at 40 kbit/s with in-band error correction; computer sound is stereo at 96 kbit/s
// without it. The first setting that libopus refuses ends creation with an error.
Result<Encoder> Encoder::create(bool voice) {
  constexpr std::string_view what = "кодер звука не создан";
  Encoder e;
  e.voice_ = voice;
  e.channels_ = voice ? 1 : 2;
  int err = OPUS_OK;
  e.enc_.reset(opus_encoder_create(k_rate, e.channels_, voice ? OPUS_APPLICATION_VOIP : OPUS_APPLICATION_AUDIO, &err));
  if (err != OPUS_OK || !e.enc_) return fail(opus_error(what, "opus_encoder_create", err));
  OpusEncoder* enc = e.enc_.get();
  auto ctl = [&](std::string_view name, int rc) -> Result<void> {
    if (rc != OPUS_OK) return fail(opus_error(what, fmt::format("opus_encoder_ctl({})", name), rc));
    return {};
  };
  if (voice) {
    ZAVC_TRY(ctl("OPUS_SET_BITRATE", opus_encoder_ctl(enc, OPUS_SET_BITRATE(40000))));
    ZAVC_TRY(ctl("OPUS_SET_COMPLEXITY", opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(10))));
    ZAVC_TRY(ctl("OPUS_SET_SIGNAL", opus_encoder_ctl(enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE))));
    ZAVC_TRY(ctl("OPUS_SET_MAX_BANDWIDTH", opus_encoder_ctl(enc, OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_FULLBAND))));
    ZAVC_TRY(ctl("OPUS_SET_INBAND_FEC", opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1))));
    // libopus spends bits on the correction data only when it expects loss, so the setting above
    // depends on this one.
    ZAVC_TRY(ctl("OPUS_SET_PACKET_LOSS_PERC", opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(10))));
  } else {
    ZAVC_TRY(ctl("OPUS_SET_BITRATE", opus_encoder_ctl(enc, OPUS_SET_BITRATE(96000))));
    ZAVC_TRY(ctl("OPUS_SET_COMPLEXITY", opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(8))));
  }
  e.pending_.reserve(3840);
  e.packet_.assign(k_max_opus_packet, 0);
  return e;
}

// Returns one packet per whole frame, possibly none, and keeps the remainder for the next call.
// Each packet starts with the kind and the sequence number, high byte first.
std::vector<std::vector<std::uint8_t>> Encoder::encode_frame(std::span<const float> samples) {
  std::vector<std::vector<std::uint8_t>> packets;
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  // Counts interleaved floats, while libopus is given k_frame, the samples per channel.
  const std::size_t f = k_frame * channels_;
  std::size_t at = 0;
  for (; pending_.size() - at >= f; at += f) {
    const int n = opus_encode_float(enc_.get(), pending_.data() + at, static_cast<int>(k_frame), packet_.data(),
                                    static_cast<opus_int32>(packet_.size()));
    if (n < 0) {
      ZLOG_DEBUG(k_log, "кадр звука не сжат", log::kv("error", opus_strerror(n)));
      // A failed frame takes no sequence number, so the receiver sees no gap for it.
      continue;
    }
    std::vector<std::uint8_t> p;
    p.reserve(k_header + static_cast<std::size_t>(n));
    p.push_back(voice_ ? k_kind_voice : k_kind_computer);
    p.push_back(static_cast<std::uint8_t>(seq_ >> 8));
    p.push_back(static_cast<std::uint8_t>(seq_));
    p.insert(p.end(), packet_.begin(), packet_.begin() + n);
    packets.push_back(std::move(p));
    seq_ = static_cast<std::uint16_t>(seq_ + 1);
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
  return packets;
}

Result<Decoder> Decoder::create(bool voice) {
  Decoder d;
  d.voice_ = voice;
  d.channels_ = voice ? 1 : 2;
  int err = OPUS_OK;
  d.dec_.reset(opus_decoder_create(k_rate, d.channels_, &err));
  if (err != OPUS_OK || !d.dec_) return fail(opus_error("декодер звука не создан", "opus_decoder_create", err));
  d.out_.assign(k_frame * d.channels_, 0.0f);
  return d;
}

// Widens the 16-bit number to a 64-bit key by choosing the candidate nearest to the highest key so
// far, so order survives wraparound. With highest 131071 (seq 65535), seq 0 could be 0, 65536 or
// 131072, and 131072 wins. A duplicate still in the buffer is overwritten.
void Decoder::push_packet(std::uint16_t seq, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> copy(payload.begin(), payload.end());
  std::uint64_t key = 0;
  if (!highest_) {
    key = std::uint64_t{seq} + 65536;
    highest_ = key;
  } else {
    const std::uint64_t h = *highest_;
    const std::uint64_t base = h & ~std::uint64_t{0xffff};
    // base ≥ 65536 always: the first key is at least 65536 and highest only grows.
    const std::uint64_t lower = base + seq - 65536, middle = base + seq, upper = base + seq + 65536;
    key = distance(lower, h) <= distance(middle, h) ? lower : middle;
    if (distance(upper, h) < distance(key, h)) key = upper;
    if (key > h) highest_ = key;
  }
  // Its turn has passed, so playing it now would break the order. While next_ is unset, before
  // playout starts or after it runs dry, this check is off.
  if (next_ && key < *next_) {
    dropped_ += 1;
    return;
  }
  buffer_[key] = std::move(copy);
  // A sender that runs ahead of playout (or a flood of made-up numbers)
  // must not grow the buffer: the oldest packets would be dropped by the
  // next playout anyway.
  while (buffer_.size() > k_push_cap) {
    buffer_.erase(buffer_.begin());
    dropped_ += 1;
  }
}

// Decodes one frame into out_; null or empty data asks libopus to conceal a loss. The returned
// view is valid until the next decode. With fec set, data is the packet after the lost one.
std::optional<std::span<const float>> Decoder::decode(const std::vector<std::uint8_t>* data, bool fec) {
  const bool lost = data == nullptr || data->empty();
  const int n =
      opus_decode_float(dec_.get(), lost ? nullptr : data->data(), lost ? 0 : static_cast<opus_int32>(data->size()),
                        out_.data(), static_cast<int>(k_frame), fec ? 1 : 0);
  if (n < 0) {
    ZLOG_DEBUG(k_log, "кадр звука не распакован", log::kv("error", opus_strerror(n)));
    return std::nullopt;
  }
  // out_ still holds old samples past n, so a short frame is refused rather than returned with
  // them.
  if (static_cast<std::size_t>(n) != k_frame) {
    ZLOG_DEBUG(k_log, "кадр звука неожиданной длины", log::kv("n", n));
    return std::nullopt;
  }
  return std::span<const float>(out_);
}

// Plays one frame per call in key order. Playout begins once k_prebuffer packets are waiting,
// which must be at least 1 because the first key is read straight away.
std::optional<std::span<const float>> Decoder::next_frame() {
  std::uint64_t p = 0;
  if (!next_) {
    if (buffer_.size() < k_prebuffer) return std::nullopt;
    p = buffer_.begin()->first;
  } else {
    p = *next_;
  }
  // A long gap is skipped rather than concealed frame by frame. Expecting 100 with 111 as the
  // oldest packet jumps to 111; with 110 it conceals.
  if (!buffer_.empty() && buffer_.begin()->first > p + 10) p = buffer_.begin()->first;
  while (buffer_.size() > k_max_buffered) {
    const std::uint64_t k = buffer_.begin()->first;
    buffer_.erase(buffer_.begin());
    dropped_ += 1;
    // Moves playout past the discarded packet, which keeps the delay bounded and avoids concealing
    // frames thrown away on purpose.
    p = std::max(p, k + 1);
  }
  auto it = buffer_.find(p);
  if (it != buffer_.end()) {
    const std::vector<std::uint8_t> data = std::move(it->second);
    buffer_.erase(it);
    // Set before decoding, so a damaged packet costs one frame and playout goes on.
    next_ = p + 1;
    return decode(&data, false);
  }
  if (buffer_.empty()) {
    // The buffer ran dry, so playout stops without concealment and waits for a fresh prebuffer.
    next_.reset();
    return std::nullopt;
  }
  concealed_ += 1;
  next_ = p + 1;
  auto following = buffer_.find(p + 1);
  // The next packet may carry a coarse copy of the lost frame. It stays in the buffer, as it is
  // still due for its own turn.
  if (following != buffer_.end()) return decode(&following->second, true);
  return decode(nullptr, false);
}

}  // namespace zavc::audio
