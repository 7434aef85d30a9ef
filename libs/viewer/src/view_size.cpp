// The picture-area size the viewer tells the host.
#include "zavc/viewer/view_size.hpp"

namespace zavc::viewer {

bool set_view_size(ViewSizeState& state, std::uint32_t host_caps, std::uint16_t width, std::uint16_t height,
                   const std::function<void(wire::ViewerMsg)>& send) {
  const wire::ViewerMsg msg = wire::vm::ViewSize{width, height};
  if (state.sent == std::pair{width, height} || !wire::host_accepts(host_caps, msg) || !send) return false;
  state.sent = std::pair{width, height};
  send(msg);
  return true;
}

}  // namespace zavc::viewer
