// Stand-ins for the session's worker modules (capture control, frame and
// input channels, clipboard texts) with their interfaces, until those
// modules are part of the program. Nothing here runs a thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zavc/core/sync.hpp"
#include "zavc/platform/displays.hpp"
#include "zavc/wire/frame.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::host {

// A channel from plain threads or tasks to one receiving task; ends for the
// receiver once every sender is gone.
template <class T>
class PartsChannel {
  // Held jointly by the senders and the receiver through shared_ptr, with the mutex guarding the
  // fields. A capacity of 0 means no limit. The sender count begins at 1 to cover the Sender that
  // make() builds, as that constructor does not count itself.
  struct State {
    std::mutex mutex;
    std::deque<T> items;
    std::size_t capacity = 0;
    std::size_t senders = 1;
    bool receiver_gone = false;
    core::detail::WaitSet readers;
    core::detail::WaitSet writers;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    // A copy is one more sender, so the receiver sees the end only after this one is gone too.
    Sender(const Sender& o) : s_(o.s_) {
      if (s_) {
        std::lock_guard lock(s_->mutex);
        ++s_->senders;
      }
    }
    // A move hands over the existing count unchanged; the source is left empty, and its destructor
    // then has nothing to give back.
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    // Taking the argument by value means the new share is already counted before the old one is
    // dropped. Assigning a lone sender to itself goes from 1 to 2 and back to 1, so the channel
    // never looks ended in between.
    Sender& operator=(Sender o) noexcept {
      drop();
      s_ = std::move(o.s_);
      return *this;
    }
    ~Sender() { drop(); }
    // Never waits for room: a full queue, a departed receiver or an empty Sender gives false, and
    // the value passed in is not queued.
    bool try_send(T v) {
      if (!s_) return false;
      std::lock_guard lock(s_->mutex);
      if (s_->receiver_gone || (s_->capacity && s_->items.size() >= s_->capacity)) return false;
      s_->items.push_back(std::move(v));
      s_->readers.wake_all();
      return true;
    }
    bool send(T v) { return try_send(std::move(v)); }
    // Waits for room.
    asio::awaitable<bool> send_async(T v) {
      auto ex = co_await asio::this_coro::executor;
      // A wake is only a hint: wake_all may rouse several writers for one free place, so each
      // checks the queue again under the lock.
      for (;;) {
        core::detail::WaitSet::Waiter w;
        {
          std::lock_guard lock(s_->mutex);
          if (s_->receiver_gone) co_return false;
          if (!s_->capacity || s_->items.size() < s_->capacity) {
            s_->items.push_back(std::move(v));
            s_->readers.wake_all();
            co_return true;
          }
          // Registered while the mutex is still held, so a pop cannot slip in between finding the
          // queue full and joining the waiters.
          w = s_->writers.add(ex);
        }
        co_await core::detail::wait_on(w, s_->mutex, s_->writers);
      }
    }
    bool is_closed() const {
      if (!s_) return true;
      std::lock_guard lock(s_->mutex);
      return s_->receiver_gone;
    }
    explicit operator bool() const { return s_ != nullptr; }

   private:
    friend class PartsChannel;
    explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) {}
    void drop() {
      if (!s_) return;
      std::lock_guard lock(s_->mutex);
      // The last sender wakes the waiting receiver, which would otherwise stay suspended on a
      // queue that nobody can fill.
      if (--s_->senders == 0) s_->readers.wake_all();
      s_.reset();
    }
    std::shared_ptr<State> s_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
      drop();
      s_ = std::move(o.s_);
      return *this;
    }
    ~Receiver() { drop(); }
    // Nothing here means only that the queue is empty now; it does not tell whether senders
    // remain. The receiver must hold a channel.
    std::optional<T> try_recv() {
      std::lock_guard lock(s_->mutex);
      return pop_locked();
    }
    asio::awaitable<std::optional<T>> recv_async() {
      auto ex = co_await asio::this_coro::executor;
      for (;;) {
        core::detail::WaitSet::Waiter w;
        {
          std::lock_guard lock(s_->mutex);
          // With no senders left, queued items are still handed out first; the empty result that
          // marks the end comes only once the queue has run dry.
          if (!s_->items.empty() || s_->senders == 0) co_return pop_locked();
          w = s_->readers.add(ex);
        }
        co_await core::detail::wait_on(w, s_->mutex, s_->readers);
      }
    }
    explicit operator bool() const { return s_ != nullptr; }

   private:
    friend class PartsChannel;
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    // The caller holds the mutex. Each pop wakes the writers, since it may have made room in a
    // bounded queue.
    std::optional<T> pop_locked() {
      if (s_->items.empty()) return std::nullopt;
      T v = std::move(s_->items.front());
      s_->items.pop_front();
      s_->writers.wake_all();
      return v;
    }
    void drop() {
      if (!s_) return;
      std::lock_guard lock(s_->mutex);
      // Set under the same lock that senders take, so once the queue is cleared no later send can
      // put an item in it.
      s_->receiver_gone = true;
      s_->items.clear();
      s_->writers.wake_all();
    }
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make(std::size_t capacity = 0) {
    auto s = std::make_shared<State>();
    s->capacity = capacity;
    return {Sender(s), Receiver(s)};
  }
};

using Monitor = macos::MonitorChoice;

struct ShareSource {
  struct Screen {
    std::uint8_t monitor = 0;
  };
  struct Window {
    std::uint64_t id = 0;
    std::string title;
  };
  // A default-made source is the first alternative, the screen with monitor index 0.
  std::variant<Screen, Window> what;
};

using FrameSender = PartsChannel<wire::EncodedFrame>::Sender;
using FrameReceiver = PartsChannel<wire::EncodedFrame>::Receiver;
// Holds one frame: while it waits to be taken, try_send refuses a second and send_async suspends
// until there is room.
inline std::pair<FrameSender, FrameReceiver> make_frame_channel() { return PartsChannel<wire::EncodedFrame>::make(1); }

using InputEvent = wire::ViewerMsg;
using InputSender = PartsChannel<InputEvent>::Sender;
using InputReceiver = PartsChannel<InputEvent>::Receiver;
// Without a limit, so an input event is refused only when the receiver is gone or the sender is
// empty.
inline std::pair<InputSender, InputReceiver> make_input_channel() { return PartsChannel<InputEvent>::make(); }

// The session's screen-sharing fields.
class CaptureControl {
 public:
  explicit CaptureControl(std::vector<Monitor> monitors = {}) : monitors_(std::move(monitors)) {}
  const std::vector<Monitor>& monitors() const { return monitors_; }

  std::atomic<std::uint8_t> monitor{0};
  // 0 stands for sharing a whole screen, with monitor then giving the index into monitors(); any
  // other value is the shared window.
  std::atomic<std::uint64_t> window_id{0};
  std::atomic<bool> sharing{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> viewer_picture_off{false};
  std::atomic<bool> secure_display{false};
  std::atomic<bool> control_enabled{false};
  std::atomic<bool> viewer_caps_received{false};
  std::atomic<bool> viewer_h264{false};
  std::atomic<bool> viewer_secure_display{false};
  std::atomic<bool> key_frame_wanted{false};
  std::atomic<std::uint8_t> quality{1};
  std::atomic<std::uint8_t> frame_rate{0};
  std::atomic<std::uint32_t> view_area{0};
  std::atomic<std::uint32_t> frames_acked{0};
  std::atomic<bool> capture_running{false};

  // Only ever raises the total, so late or repeated reports do no harm. At 10, a count of 7
  // changes nothing and 12 stores 12; if another thread stores 15 first, the failed exchange
  // reloads seen as 15 and the loop ends.
  void ack_frames(std::uint32_t count) {
    std::uint32_t seen = frames_acked.load();
    while (count > seen && !frames_acked.compare_exchange_weak(seen, count)) {
    }
  }
  std::string window_title() const {
    std::lock_guard lock(mutex_);
    return window_title_;
  }
  void set_window_title(std::string title) {
    std::lock_guard lock(mutex_);
    window_title_ = std::move(title);
  }
  std::string share_caption() const {
    std::lock_guard lock(mutex_);
    return caption_;
  }
  // The result tells whether the caption really changed, so a caller can skip work for a repeated
  // text.
  bool set_share_caption(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (caption_ == text) return false;
    caption_ = text;
    return true;
  }
  void put_frame_sender(FrameSender sender) {
    std::lock_guard lock(mutex_);
    frame_sender_.emplace(std::move(sender));
  }
  std::optional<FrameSender> take_frame_sender() {
    std::lock_guard lock(mutex_);
    std::optional<FrameSender> out = std::move(frame_sender_);
    // Moving from an optional leaves it engaged with an emptied sender, so without the reset a
    // second take would return that instead of nothing.
    frame_sender_.reset();
    return out;
  }

 private:
  const std::vector<Monitor> monitors_;
  mutable std::mutex mutex_;
  std::string window_title_;
  std::string caption_;
  std::optional<FrameSender> frame_sender_;
};

// Returns whether the caption changed, not whether the source did. A monitor index past the list
// leaves the previous source in place, though the caption is still cleared.
inline bool set_session_share_source(CaptureControl& session, const ShareSource& source) {
  if (const auto* screen = std::get_if<ShareSource::Screen>(&source.what)) {
    if (screen->monitor < session.monitors().size()) {
      session.window_id.store(0);
      session.monitor.store(screen->monitor);
    }
    return session.set_share_caption("");
  }
  const auto& window = std::get<ShareSource::Window>(source.what);
  // Stored before the id, so a thread that sees the new window id also finds its title.
  session.set_window_title(window.title);
  session.window_id.store(window.id);
  return session.set_share_caption("");
}

}  // namespace zavc::host

namespace zavc::clip {
using TextSender = host::PartsChannel<std::string>::Sender;
using TextReceiver = host::PartsChannel<std::string>::Receiver;
inline std::pair<TextSender, TextReceiver> make_text_channel() { return host::PartsChannel<std::string>::make(); }
}  // namespace zavc::clip
