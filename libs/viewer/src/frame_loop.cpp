#include "zavc/viewer/frame_loop.hpp"

#include <cstdlib>
#include <exception>

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/core/log.hpp"

namespace zavc::viewer {

namespace {

constexpr std::string_view k_log = "zavlink_poc::viewer";

// Takes the host's first unidirectional stream (ID 3), even when the data of
// a later one arrived first. The connection hands streams out in ID order,
// so nothing comes before it; anything that did would be stopped.
core::Task<Result<p2p::RecvStream>> take_frame_stream(p2p::Connection& conn) {
  for (;;) {
    auto s = co_await conn.accept_uni();
    if (!s) co_return fail(std::move(s).error());
    if (s->id() == k_frame_stream_id) co_return std::move(*s);
    ZLOG_DEBUG(k_log, "поток до потока кадров остановлен", log::kv("id", s->id()));
  }
}

// Waits for the host to close the connection; closes it with "video" when
// the host has not done so within the grace.
core::Task<void> close_after_grace(p2p::Connection& conn, core::Clock& clock) {
  using namespace asio::experimental::awaitable_operators;
  if (conn.close_reason()) co_return;
  auto r = co_await (conn.closed() || clock.sleep(k_video_grace));
  if (r.index() == 1 && !conn.close_reason()) conn.close(k_close_video_code, k_close_video_reason);
}

}  // namespace

bool decode_task(const wire::EncodedFrame& frame, DecoderHolder& holder, const FrameSink& sink) {
  Result<std::optional<DecodedFrame>> r;
  {
    std::lock_guard lock(holder.mutex);
    r = decode_frame(holder.decoder, FrameInput{frame.data, frame.h264, frame.key});
  }
  if (!r) {
    ZLOG_DEBUG(k_log, "кадр не распакован", log::kv("error", r.error().full()));
    return frame.h264;
  }
  if (*r && sink) sink(std::move(**r));
  return false;
}

namespace {

// Decodes the frame stream until it ends, then leaves the connection to the
// host or closes it after the grace.
core::Task<void> read_frames(p2p::RecvStream taken, FrameLoopSetup& setup, core::Clock& clock) {
  std::optional<Error> error;
  {
    p2p::RecvStream stream = std::move(taken);
    auto holder = std::make_shared<DecoderHolder>();
    auto sink = std::make_shared<const FrameSink>(std::move(setup.sink));
    std::optional<core::SteadyTime> last_request;
    std::uint32_t processed = 0;
    for (;;) {
      auto read = co_await wire::read_frame(stream);
      if (!read) {
        error = std::move(read).error();
        break;
      }
      if (!*read) break;  // the host finished the frame stream
      const std::size_t record = (*read)->data.size() + 8;
      setup.counters->frames_received.fetch_add(1, std::memory_order_relaxed);
      setup.counters->bytes_received.fetch_add(record, std::memory_order_relaxed);

      // One decode in flight and no reading ahead: a slow decode leaves
      // the next frames in the stream, and flow control holds the host.
      auto job = [frame = std::move(**read), holder, sink] { return decode_task(frame, *holder, *sink); };
      bool key_needed = false;
      try {
        key_needed = co_await core::spawn_blocking(job);
      } catch (const std::exception& e) {
        error = Error("распаковка кадра сорвалась", Error(e.what()));
        break;
      }

      if (key_needed) {
        const auto now = clock.now();
        if (!last_request || now - *last_request > k_key_frame_interval) {
          last_request = now;
          setup.link.push(wire::vm::KeyFrameRequest{});
        }
      }
      ++processed;
      if (setup.ack && (setup.link.caps() & 0x004) != 0) setup.link.push(wire::vm::FrameAck{processed});
    }
  }  // the frame stream and the decoder go here

  if (error) ZLOG_DEBUG(k_log, "поток кадров закрыт", log::kv("error", error->full()));
  co_await close_after_grace(setup.conn, clock);
}

}  // namespace

core::Task<void> frame_loop(FrameLoopSetup setup) {
  using namespace asio::experimental::awaitable_operators;
  core::Clock& clock = setup.clock ? *setup.clock : core::system_clock();
  auto taken = co_await take_frame_stream(setup.conn);
  if (!taken) {
    ZLOG_DEBUG(k_log, "поток кадров закрыт", log::kv("error", taken.error().full()));
    co_await close_after_grace(setup.conn, clock);
    co_return;
  }
  // The item streams are accepted beside the frames, until the connection ends.
  ItemAcceptor items = setup.items ? std::move(setup.items) : refuse_item_streams();
  auto accepting = items(setup.conn);
  auto frames = read_frames(std::move(*taken), setup, clock);
  co_await (std::move(frames) && std::move(accepting));
}

FrameSink tally_sink(std::shared_ptr<FrameTally> tally) {
  return [tally = std::move(tally)](DecodedFrame&& f) {
    auto pic = std::make_shared<ConsolePicture>();
    pic->width = f.width;
    pic->height = f.height;
    pic->pixels.assign(f.rgb32.begin(), f.rgb32.end());
    pic->pixels.resize(f.width * f.height);
    for (auto& px : pic->pixels) px &= 0x00ffffffu;
    pic->number = tally->frames.fetch_add(1, std::memory_order_acq_rel) + 1;
    std::lock_guard lock(tally->mutex);
    tally->picture = std::move(pic);
  };
}

}  // namespace zavc::viewer
