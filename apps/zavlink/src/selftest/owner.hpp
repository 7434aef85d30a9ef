// The self-test as the owner of a viewer session: the landed session tasks
// report on one event queue, and a small demultiplexer hands each check the
// channel of the kind it reads. Every channel closes when the session ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zavc/session_calls/session_call.hpp"
#include "selftest/values.hpp"
#include "zavc/viewer/session.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"

namespace zavc::selftest {

template <class T>
using Channel = std::shared_ptr<core::MpscQueue<T>>;
template <class T>
Channel<T> make_channel() {
  return std::make_shared<core::MpscQueue<T>>();
}

struct FrameNotice {
  std::size_t width = 0;
  std::size_t height = 0;
  bool h264 = false;
};
// The host's answer to a file or batch entry this viewer sent.
struct FileResult {
  std::uint32_t id = 0;
  bool ok = false;
  std::string text;  // the saved name, or why not
};
struct BatchAnswer {
  std::uint32_t batch = 0;
  bool accepted = false;
  std::string text;
};
struct ItemNotice {
  std::uint32_t batch = 0;
  bool accepted = false;
};
struct SoundState {
  bool pc = false;
  bool excluded = false;
  std::uint8_t call = 0;
};

struct OwnerChannels {
  Channel<HostInfo> info = make_channel<HostInfo>();
  Channel<FrameNotice> frames = make_channel<FrameNotice>();
  Channel<std::string> chat = make_channel<std::string>();
  Channel<FileResult> files = make_channel<FileResult>();
  Channel<BatchAnswer> batch_answers = make_channel<BatchAnswer>();
  Channel<wire::Offer> batch_offers = make_channel<wire::Offer>();
  Channel<ItemNotice> items = make_channel<ItemNotice>();
  Channel<SoundState> sound = make_channel<SoundState>();
  Channel<bool> owner_mouse = make_channel<bool>();
  Channel<wire::hm::ShareState> share = make_channel<wire::hm::ShareState>();
  Channel<std::uint8_t> control = make_channel<std::uint8_t>();
  Channel<bool> roster = make_channel<bool>();
  Channel<std::string> closed = make_channel<std::string>();
  std::shared_ptr<std::atomic<std::uint64_t>> frame_count = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint32_t>> monitor_lists = std::make_shared<std::atomic<std::uint32_t>>(0);
  // Set while the host reports protected display for this viewer.
  std::shared_ptr<std::atomic<bool>> protected_display = std::make_shared<std::atomic<bool>>(false);
};

struct OwnerOptions {
  bool input = true;
  bool call_audio = false;  // the session's call audio on call_hub
  std::shared_ptr<calls::CallHub> call_hub;
  bool receive_items = false;  // the host's files land in the downloads folder
  bool ack = true;             // acknowledge frames (off: ZAVC_NO_ACK)
};

class SelftestViewer {
 public:
  static std::shared_ptr<SelftestViewer> start(core::Executor ex, viewer::ViewerSession session,
                                               OwnerOptions options = {});
  ~SelftestViewer();

  OwnerChannels ch;
  viewer::RunningSession running;
  std::shared_ptr<session_calls::SessionCall> call;  // with call_audio
  const viewer::PeerLink& link() const { return running.link; }
  // Ends the session's call audio, then the session from this side; the
  // channels close once it is over.
  void close();

 private:
  bool closed_ = false;
  // The helpers beside the session (the event fan-out, the call's datagram
  // pump): they end with the session's events, or are cancelled when this
  // viewer goes.
  core::TaskGroup helpers_;
};

// Waits for the next record, at most `limit`: the record; none when the
// channel closed; the runtime's time-out error when the time ran out.
template <class T>
core::Task<Result<std::optional<T>>> next_within(const Channel<T>& ch, core::Duration limit) {
  auto got = co_await core::with_timeout(core::system_clock(), limit, ch->pop());
  if (!got) co_return fail("deadline has elapsed");
  co_return std::move(*got);
}

// The same, with the channel's own text when it closed.
template <class T>
core::Task<Result<T>> next_or(const Channel<T>& ch, core::Duration limit, std::string closed_text) {
  auto got = co_await next_within(ch, limit);
  if (!got) co_return fail(std::move(got.error()));
  if (!*got) co_return fail(std::move(closed_text));
  co_return std::move(**got);
}

// Drops what is waiting.
template <class T>
std::size_t drain(const Channel<T>& ch) {
  std::size_t n = 0;
  while (ch->try_pop()) ++n;
  return n;
}

}  // namespace zavc::selftest
