// What every window area runs the work that is not its own through: blocking
// work on the pool, the way back to the UI thread, single-shot timers, the
// clock, and the desktop's file dialog, folders and notices. The run makes
// the desktop's (desktop_services); tests hand in their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::area {

class Services {
 public:
  virtual ~Services() = default;
  // Blocking work (files, decoding, devices) on the pool; false (logged)
  // once the pool has stopped.
  virtual bool background(std::function<void()> job) = 0;
  // Back to the UI thread; false once its loop has stopped.
  virtual bool post(std::function<void()> fn) = 0;
  // A single-shot timer on the UI thread.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  virtual const core::Clock& clock() const = 0;
  // Seconds east of UTC, now.
  virtual std::int64_t utc_offset() const = 0;
  // The file dialog; nothing when cancelled.
  virtual std::optional<std::vector<std::string>> pick_files() = 0;
  virtual void open_folder(const std::string& dir) = 0;
  virtual std::string downloads_dir() const = 0;
  // A desktop notification.
  virtual void notify(const std::string& title, const std::string& text) = 0;
};

// The desktop's: the runtime's blocking pool, ui::post, Qt timers, the
// system clock and the platform layer's dialogs and notices.
std::shared_ptr<Services> desktop_services(core::Executor executor);

}  // namespace zavc::area
