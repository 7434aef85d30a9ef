// The console's viewer: the session tasks every viewer runs, then a wait on
// the calling thread until enough pictures were decoded. It draws nothing
// and reads no keyboard; the only input it sends is the release of held keys.
#pragma once

#include <functional>
#include <optional>

#include "console/prompts.hpp"
#include "viewer/connect.hpp"
#include "viewer/frame_loop.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::console {

inline constexpr auto k_frame_poll = std::chrono::milliseconds(50);
inline constexpr auto k_frames_silence = std::chrono::seconds(30);
inline constexpr auto k_end_pause = std::chrono::milliseconds(200);

// Polls until `frames` reaches the target: an error "сессия закрылась" once
// `live` is cleared, "кадры не пришли" after 30 s without a new picture.
// nap waits one poll interval (50 ms of the thread's sleep; tests advance a
// manual clock instead).
Result<void> wait_for_frames(viewer::FrameTally& tally, const std::atomic<bool>& live, std::size_t target,
                             core::Clock& clock, const std::function<void()>& nap);

struct ViewerOptions {
  bool control_allowed = false;
  std::optional<core::Duration> time_limit;
  core::Clock* clock = nullptr;  // nullptr: the system clock
  std::function<void()> nap;     // empty: the thread sleeps 50 ms
};

// Blocks the calling thread, which must not be a worker of ex, for the
// whole session. Prints "получено кадров: N, последний W×H" on success.
Result<void> run_viewer(core::Executor ex, viewer::ViewerSession session, ViewerOptions options, Printer out);

}  // namespace zavc::console
