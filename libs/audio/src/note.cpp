/*
 * Encodes a mono voice note into a run of records, each a two-byte big-endian length followed by
 * an Opus packet, and decodes such a run back into samples. The encoder gathers input into 20 ms
 * frames and notes the level of each one. Finishing turns those levels into a 48-bar waveform and
 * the frame count into a duration.
 */
#include "zavc/audio/note.hpp"

#include <fmt/format.h>
#include <opus/opus.h>

#include <algorithm>
#include <cmath>

#include "zavc/core/log.hpp"

namespace zavc::audio::note {
namespace {

constexpr const char* k_log = "zavc_audio::note";
constexpr std::size_t k_longest_frame = 5760;  // 120 ms, the longest Opus frame

}  // namespace

Result<NoteEncoder> NoteEncoder::create() {
  constexpr std::string_view what = "кодер голосового не создан";
  NoteEncoder n;
  int err = OPUS_OK;
  n.enc_.reset(opus_encoder_create(k_rate, 1, OPUS_APPLICATION_VOIP, &err));
  if (err != OPUS_OK || !n.enc_) return fail(opus_error(what, "opus_encoder_create", err));
  OpusEncoder* enc = n.enc_.get();
  auto ctl = [&](std::string_view name, int rc) -> Result<void> {
    if (rc != OPUS_OK) return fail(opus_error(what, fmt::format("opus_encoder_ctl({})", name), rc));
    return {};
  };
  ZAVC_TRY(ctl("OPUS_SET_BITRATE", opus_encoder_ctl(enc, OPUS_SET_BITRATE(16000))));
  ZAVC_TRY(ctl("OPUS_SET_COMPLEXITY", opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(10))));
  ZAVC_TRY(ctl("OPUS_SET_SIGNAL", opus_encoder_ctl(enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE))));
  ZAVC_TRY(ctl("OPUS_SET_VBR", opus_encoder_ctl(enc, OPUS_SET_VBR(1))));
  n.pending_.reserve(3840);
  n.packet_.assign(k_max_opus_packet, 0);
  return n;
}

// Input may have any length: whole frames are encoded and the remainder waits in pending_. Once
// full() holds, further input is ignored.
void NoteEncoder::push(std::span<const float> samples) {
  if (full()) return;
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  std::size_t at = 0;
  for (; !full() && pending_.size() - at >= k_frame; at += k_frame) {
    const float* frame = pending_.data() + at;
    double sum = 0;
    for (std::size_t i = 0; i < k_frame; ++i) sum += double(frame[i]) * double(frame[i]);
    // The RMS level is stored before encoding, so a frame that Opus rejects still shows in the
    // waveform but adds no record and no duration.
    levels_.push_back(static_cast<float>(std::sqrt(sum / double(k_frame))));
    const int n = opus_encode_float(enc_.get(), frame, static_cast<int>(k_frame), packet_.data(),
                                    static_cast<opus_int32>(packet_.size()));
    if (n < 0) continue;
    // High byte first, as decode_note reads it: a 300-byte packet is written as 1, 44.
    data_.push_back(static_cast<std::uint8_t>(n >> 8));
    data_.push_back(static_cast<std::uint8_t>(n));
    data_.insert(data_.end(), packet_.begin(), packet_.begin() + n);
    frames_ += 1;
  }
  if (full()) {
    // Nothing more will be encoded, so the leftover samples are let go.
    pending_.clear();
  } else {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
  }
}

// Each bar shows the peak level of its slice, relative to the loudest bar. The square root lifts
// quiet parts: a quarter of the maximum gives 128 of 255. No levels gives all zeros.
std::array<std::uint8_t, 48> waveform(std::span<const float> levels) {
  std::array<std::uint8_t, 48> out{};
  const std::size_t n = levels.size();
  if (n == 0) return out;
  std::array<float, 48> peak{};
  for (std::size_t b = 0; b < 48; ++b) {
    const std::size_t start = b * n / 48;
    // Guarantees at least one level per bar when there are fewer than 48. With 3 levels, each one
    // fills 16 bars.
    const std::size_t end = std::min(std::max((b + 1) * n / 48, start + 1), n);
    float p = 0;
    for (std::size_t i = start; i < end; ++i)
      if (!std::isnan(levels[i])) p = std::max(p, levels[i]);
    peak[b] = p;
  }
  float m = 0;
  for (float p : peak) m = std::max(m, p);
  // The floor avoids dividing by zero on silence.
  m = std::max(m, 0.0001f);
  for (std::size_t b = 0; b < 48; ++b) {
    const double v = std::round(std::sqrt(double(peak[b]) / double(m)) * 255.0);
    out[b] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
  }
  return out;
}

// Consumes the encoder: the data is moved out and the Opus state freed, so it cannot be used
// again. Samples short of a whole frame in pending_ are left out. 250 frames give 5000 ms.
EncodedNote NoteEncoder::finish() && {
  EncodedNote note;
  note.waveform = waveform(levels_);
  note.duration_ms = static_cast<std::uint32_t>(frames_ * 20);
  note.data = std::move(data_);
  enc_.reset();
  return note;
}

Result<std::vector<float>> decode_note(std::span<const std::uint8_t> data) {
  int err = OPUS_OK;
  OpusDecoderPtr dec(opus_decoder_create(k_rate, 1, &err));
  if (err != OPUS_OK || !dec) return fail(opus_error("декодер голосового не создан", "opus_decoder_create", err));
  std::vector<float> samples;
  std::vector<float> buf(k_longest_frame);
  std::size_t o = 0;
  while (data.size() - o >= 2 && samples.size() < k_max_decoded) {
    const std::size_t len = std::size_t{data[o]} << 8 | data[o + 1];
    // A record cut off at the end stops decoding, and what was decoded so far is still returned.
    if (o + 2 + len > data.size()) break;
    const std::uint8_t* packet = data.data() + o + 2;
    // Advanced before decoding, so that skipping a bad packet moves on to the next record.
    o += 2 + len;
    // A lost record is 20 ms of concealment, not the 120 ms buffer.
    const int cap = len == 0 ? static_cast<int>(k_frame) : static_cast<int>(k_longest_frame);
    const int n =
        opus_decode_float(dec.get(), len == 0 ? nullptr : packet, static_cast<opus_int32>(len), buf.data(), cap, 0);
    if (n < 0) {
      ZLOG_DEBUG(k_log, "кадр голосового не распакован", log::kv("error", opus_strerror(n)));
      continue;
    }
    // Trims the last packet so the result does not exceed k_max_decoded, whatever the input holds.
    const std::size_t take = std::min(static_cast<std::size_t>(n), k_max_decoded - samples.size());
    samples.insert(samples.end(), buf.begin(), buf.begin() + static_cast<long>(take));
  }
  return samples;
}

}  // namespace zavc::audio::note
