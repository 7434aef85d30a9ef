// The picture-area size the viewer tells the host.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "zavc/wire/viewer_msg.hpp"

namespace zavc::viewer {

// The picture-area size last told to the host (ViewerMsg tag 17); part of
// the viewer session's shared state.
struct ViewSizeState {
  std::optional<std::pair<std::uint16_t, std::uint16_t>> sent;
};

// Tells the host the size of the picture area when it changed and the host
// takes the message (capability bit 0x40); a size that was not sent is not
// kept, so the next call tries again. The caller holds the session's
// shared-state lock. True when a message was queued.
bool set_view_size(ViewSizeState& state, std::uint32_t host_caps, std::uint16_t width, std::uint16_t height,
                   const std::function<void(wire::ViewerMsg)>& send);

}  // namespace zavc::viewer
