// Where the host's session panel stands: sized by its layout, put at the
// place the person chose (a drag), else where it opened, which keeps off
// the call view's buttons; dragged by its body, put back on the screens
// when they change and it is no longer on one. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "ui/panel/panel_core.hpp"

namespace zavc::ui::panel {

class PanelPlacement {
 public:
  explicit PanelPlacement(PanelCore& core) : core_(core) {}

  // The window just made: sized and placed, followed as it moves (the frame
  // of a shared area keeps off it) and as the screens change.
  void attach();
  // The window went.
  void detach();
  // Sized by its layout and put where it stands: the chosen place, else
  // where it opened. A new layout or drop-down does not move it elsewhere.
  void fit_and_place();

  // A press on the body: whether a drag may start (not right after remote
  // input); then the pointer's moves, and the release.
  bool begin_drag();
  void drag_moved();
  void drag_finished();
  // A double click: back to the default place, the chosen one forgotten.
  void reset_position();

 private:
  void follow_screens();

  PanelCore& core_;
  // Where the drag began: the window's place and the pointer's, on screen.
  std::optional<std::pair<Point, Point>> drag_start_;
  // The top centre of the window where it was placed: a resize keeps it.
  std::optional<Point> kept_;
  std::uint64_t screens_seen_ = 0;  // the screens' change count it was placed for
};

}  // namespace zavc::ui::panel
