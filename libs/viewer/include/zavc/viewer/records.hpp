// The shared records of one viewer session that its tasks and its owner
// (session window, call leg, console, self-test) pass between them: the
// owner's events, the receive counters, the picture sink, and the seams to
// call audio and to the item streams.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "zavc/codec/frame_decoder.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/p2p/stream.hpp"
#include "zavc/wire/host_msg.hpp"

namespace zavc::viewer {

// Result of one single file the host sent (event 4).
struct FileReceived {
  std::string name;   // saved name; empty on failure
  std::string error;  // empty on success
  std::uint64_t size = 0;
  bool ok = false;
};
// The call roster changed (event 10).
struct RosterChanged {};
// Result of one batch entry the host sent (event 16).
struct EntryReceived {
  std::uint64_t size = 0;
  std::uint32_t batch = 0;
  bool ok = false;
};
// The connection ended (event 17): the text for the user, none when this
// side closed it.
struct Closed {
  std::optional<std::string> text;
  // The link was lost: neither side ended the session (nor a call in it).
  bool lost = false;
};

// What the session tells its owner. The index is the event's kind number;
// host messages arrive with their fields unchanged.
using ViewerEvent = std::variant<wire::hm::SessionInfo,    // 0
                                 wire::hm::Clipboard,      // 1
                                 wire::hm::Chat,           // 2
                                 wire::hm::ItemsResult,    // 3
                                 FileReceived,             // 4
                                 wire::hm::OfferAnswer,    // 5
                                 wire::Offer,              // 6 files the host sends
                                 wire::hm::CallState,      // 7
                                 wire::hm::OwnerActive,    // 8
                                 wire::hm::ShareState,     // 9
                                 RosterChanged,            // 10
                                 wire::hm::ControlAnswer,  // 11
                                 wire::hm::FeatureLevel,   // 12
                                 wire::hm::InputState,     // 13
                                 wire::hm::AdminState,     // 14
                                 wire::hm::SessionTime,    // 15
                                 EntryReceived,            // 16
                                 Closed>;                  // 17

// Takes one event by value on the task that produced it; may drop it. The
// session window posts it to the UI thread, the call leg and the console
// push it on their queue.
using EventSink = std::function<void(ViewerEvent)>;

// A sink that pushes onto an owner's queue; a closed queue drops the event.
EventSink queue_sink(std::shared_ptr<core::MpscQueue<ViewerEvent>> queue);

// Counted by the frame loop on arrival, before decoding; the owner reads
// them for its frames-per-second and bit-rate lines.
struct RecvCounters {
  std::atomic<std::uint64_t> frames_received{0};
  std::atomic<std::uint64_t> bytes_received{0};  // record sizes, 8-byte header included
};

// What the owner does with a decoded picture; called on a blocking-pool
// thread, one picture at a time per session, in stream order.
using FrameSink = std::function<void(DecodedFrame&&)>;

// The item-stream acceptor, made once the frame stream is taken: every
// further unidirectional stream of the host on `conn` is an item stream.
// The frame loop runs the task beside its frames until the connection ends.
using ItemAcceptor = std::function<core::Task<void>(p2p::Connection conn)>;

// The stand-in acceptor while nobody receives items: every item stream is
// taken and stopped at once, so the host's stream credit comes back.
ItemAcceptor refuse_item_streams();

}  // namespace zavc::viewer
