// The viewer's picture path: the frame stream read record by record, each
// frame decoded on the blocking pool and handed to the owner's sink, key
// frames asked for after H.264 errors, frames acknowledged, and the
// connection closed with "video" when the frame stream goes away.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "zavc/viewer/peer_link.hpp"
#include "zavc/viewer/records.hpp"
#include "zavc/codec/frame_decoder.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/wire/frame.hpp"
#include "zavc/wire/session_codes.hpp"

namespace zavc::viewer {

// The host (the QUIC server) opens its first unidirectional stream as the
// frame stream: server-initiated unidirectional IDs are 3, 7, 11, …
inline constexpr std::int64_t k_frame_stream_id = 3;
// Grace for the host to close the connection itself after the frame stream ended.
inline constexpr auto k_video_grace = std::chrono::milliseconds(800);
// At most one key-frame request in this interval.
inline constexpr auto k_key_frame_interval = std::chrono::seconds(1);
inline constexpr std::uint64_t k_close_video_code = wire::code(wire::CloseCode::Bye);
inline constexpr std::string_view k_close_video_reason = "video";

// The decoder state of one frame stream; one decode at a time.
struct DecoderHolder {
  std::mutex mutex;
  FrameDecoder decoder;
};

struct FrameLoopSetup {
  p2p::Connection conn;
  PeerLink link;  // KeyFrameRequest and FrameAck go straight on its queue
  std::shared_ptr<RecvCounters> counters;
  FrameSink sink;                // empty: pictures are dropped (the call leg)
  ItemAcceptor items;            // empty: refuse_item_streams
  bool ack = true;               // acknowledge frames (off with ZAVC_NO_ACK)
  core::Clock* clock = nullptr;  // nullptr: the system clock
};

core::Task<void> frame_loop(FrameLoopSetup setup);

// Decodes one frame and hands a picture to the sink; runs on the blocking
// pool. True when the frame was H.264 and failed: a key frame is needed.
bool decode_task(const wire::EncodedFrame& frame, DecoderHolder& holder, const FrameSink& sink);

// A window's latest-picture slot: the decode task puts, the UI thread
// takes. A picture put while a redraw is pending replaces the waiting one,
// so a slow UI never builds a backlog.
template <class Image>
class PictureSlot {
 public:
  // True when the caller must post a redraw (none was pending).
  bool put(Image image, bool h264) {
    {
      std::lock_guard lock(mutex_);
      picture_.emplace(std::move(image), h264);
    }
    return !redraw_pending_.exchange(true, std::memory_order_acq_rel);
  }
  // On the UI thread: clears the pending flag and takes the newest picture.
  std::optional<std::pair<Image, bool>> take() {
    redraw_pending_.store(false, std::memory_order_release);
    std::lock_guard lock(mutex_);
    auto out = std::move(picture_);
    picture_.reset();
    return out;
  }

 private:
  std::mutex mutex_;
  std::optional<std::pair<Image, bool>> picture_;
  std::atomic<bool> redraw_pending_{false};
};

// The console's newest picture, one word 0x00RRGGBB per pixel.
struct ConsolePicture {
  std::vector<std::uint32_t> pixels;
  std::size_t width = 0;
  std::size_t height = 0;
  std::uint64_t number = 0;  // the value of `frames` after this picture
};
// The console's picture sink: counts pictures and keeps the newest.
struct FrameTally {
  std::mutex mutex;
  std::shared_ptr<const ConsolePicture> picture;
  std::atomic<std::uint64_t> frames{0};

  std::shared_ptr<const ConsolePicture> newest() {
    std::lock_guard lock(mutex);
    return picture;
  }
};
FrameSink tally_sink(std::shared_ptr<FrameTally> tally);

}  // namespace zavc::viewer
