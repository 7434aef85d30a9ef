// Reading what the host sends on the control stream. The loop owns the
// record of what the host accepts, answers the host's first message with
// this viewer's abilities, and turns each message into an event.
#pragma once

#include <cstdint>
#include <memory>

#include "zavc/viewer/call_state.hpp"
#include "zavc/viewer/peer_link.hpp"
#include "zavc/viewer/records.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/p2p/connection.hpp"

namespace zavc::viewer {

// The process-wide JPEG-only switch (--jpeg; the self-test turns it on and
// off around one check): the viewer then declares no H.264.
void set_jpeg_only(bool on);
bool jpeg_only();

// The ViewerCaps byte: 0x02 files, 0x04 folder batches, 0x10 share state and
// rosters, 0x40 administrator and session-limit messages always; 0x01 H.264
// unless JPEG-only; 0x08 with call audio. Bit 5 (secure display) stays
// clear: windows on X11 cannot be kept out of another program's capture.
std::uint8_t viewer_caps_byte(bool jpeg_only, bool has_audio);

struct HostMessageSetup {
  p2p::Connection conn;                    // held while the loop runs
  std::unique_ptr<core::RecvStream> recv;  // the control stream's receiving half
  PeerLink link;
  std::shared_ptr<ViewerCallState> call;  // empty: no call audio
  EventSink sink;                         // empty: events are dropped
};

// Ends silently at the end of the control stream, with the debug line
// "сообщения хоста закрыты" on a read error.
core::Task<void> host_message_loop(HostMessageSetup setup);

}  // namespace zavc::viewer
