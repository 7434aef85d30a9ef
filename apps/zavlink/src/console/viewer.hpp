// The console's viewer: the session tasks every viewer runs, then a wait on
// the calling thread until enough pictures were decoded. It draws nothing
// and reads no keyboard; the only input it sends is the release of held keys.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "console/prompts.hpp"
#include "console/texts.hpp"
#include "zavc/viewer/connect.hpp"
#include "zavc/viewer/frame_loop.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/wire/host_msg.hpp"

namespace zavc::console {

inline constexpr auto k_frame_poll = std::chrono::milliseconds(50);
inline constexpr auto k_frames_silence = std::chrono::seconds(30);
// How long the end of a run waits for the session's tasks.
inline constexpr auto k_end_wait = std::chrono::seconds(5);

// Polls until the stored pictures reach the target: an error "сессия закрылась" once
// `live` is cleared, "кадры не пришли" after 30 s without a new picture.
// nap waits one poll interval (50 ms of the thread's sleep; tests advance a
// manual clock instead). Once `stopped` says so the wait ends with success.
Result<void> wait_for_frames(viewer::FrameTally& tally, const std::atomic<bool>& live, std::size_t target,
                             core::Clock& clock, const std::function<void()>& nap,
                             const std::function<bool()>& stopped = {});

// Why the session ended, for "Сессия прервалась: …": "хост завершил
// сессию" when the host closed it, "связь с компьютером потеряна" when the
// link died, "сессия закрылась" otherwise.
std::string close_text(const std::optional<p2p::CloseReason>& reason);

// What the console shows of a host's share state: the host's note on why
// there is no picture; empty when there is none.
std::string share_note(const wire::hm::ShareState& state);

struct ViewerOptions {
  bool control_allowed = false;
  std::size_t frame_target = k_default_frames;      // pictures to wait for (ZAVC_FRAMES)
  std::optional<std::filesystem::path> send_file;   // sent once the session is up (ZAVC_TEST_SEND)
  std::optional<std::filesystem::path> click_file;  // where to drop it (ZAVC_TEST_CLICK_FILE)
  bool ack = true;                                  // acknowledge frames (off: ZAVC_NO_ACK)
  std::optional<core::Duration> time_limit;
  core::Clock* clock = nullptr;   // nullptr: the system clock
  std::function<void()> nap;      // empty: the thread sleeps 50 ms
  std::function<bool()> stopped;  // true: the user asked to quit
};

// Blocks the calling thread, which must not be a worker of ex, for the
// whole session. Prints "получено кадров: N, последний W×H" on success.
Result<void> run_viewer(core::Executor ex, viewer::ViewerSession session, ViewerOptions options, Printer out);

}  // namespace zavc::console
