// When the program asks the update site, what it keeps between checks and
// what each answer shows: plain state on the UI thread, timers as deadlines
// so the schedule runs on any clock.
#pragma once

#include <optional>
#include <string>

#include "zavc/core/clock.hpp"
#include "zavc/ui/states.hpp"
#include "zavc/update/manifest.hpp"

namespace zavc::ui::update_ui {

inline constexpr core::Duration k_first_check_delay = std::chrono::seconds(15);
inline constexpr core::Duration k_check_period = std::chrono::hours(6);

// How the one-shot timer waits `left` for the next deadline. A coarse timer
// keeps whole seconds: it may fire a second early, and a wait under half a
// second it fires at once, so the last second is waited for precisely and in
// whole milliseconds rounded up; a timer fired before its deadline is armed
// again, and one armed for nothing spun the UI thread until the deadline.
struct TimerWait {
  int ms = 0;
  bool coarse = false;
};
TimerWait timer_wait(core::Duration left);

// What the dialog, the settings line and the notification show.
struct UpdateView {
  states::UpdateState state = states::UpdateState::None;
  std::string text;
  std::string version;
  std::string notes;
  double progress = 0;
  bool sessions_busy = false;
  bool dialog_visible = false;
};

struct CheckOutcome {
  enum class Kind { Error, UpToDate, Newer } kind = Kind::UpToDate;
  std::string error;                               // Error: the text with its causes
  std::optional<zavc::update::Manifest> manifest;  // Newer
};

// What the caller does beside the view after an outcome.
struct Notification {
  std::string title;
  std::string text;
};

// Facts from outside the schedule at the moment an outcome arrives.
struct OutcomeContext {
  std::string skipped;  // settings.txt's update_skip
  bool window_shown = true;
  bool sessions_busy = false;
};

// The display form of a manifest's version, or its text when it does not read.
std::string shown_version(const std::string& version_text);

class UpdateChecks {
 public:
  // Without a client every check only says that checks are unavailable.
  // Without `automatic` no timer fires; the user's checks still run.
  UpdateChecks(bool has_client, core::SteadyTime start, bool automatic = true);

  // The user's or a timer's check: true when a fetch is to be started now.
  bool begin_check(bool quiet, UpdateView& view);
  // Fires the timers that are due; true when a quiet fetch is to start.
  bool on_time(core::SteadyTime now, UpdateView& view);
  // The earliest timer still to fire; SteadyTime::max() when none will.
  core::SteadyTime next_deadline() const;

  std::optional<Notification> finish_check(const CheckOutcome& outcome, bool quiet, const OutcomeContext& ctx,
                                           core::SteadyTime now, UpdateView& view);

  // The user skips the offer: the version text to store, when one is pending.
  std::optional<std::string> skip(UpdateView& view);
  // The user accepts: the manifest to download, or nothing while one runs.
  std::optional<zavc::update::Manifest> begin_download();
  // With `did_not_run` the pending version was installed and did not run:
  // it is not offered again in this run.
  void download_failed(bool did_not_run = false);
  // A version that did not run here (the kept version's run is told so).
  void did_not_run(std::string version) { failed_version_ = std::move(version); }
  // Nothing but the version that did not run here is pending: nothing is
  // downloaded until a check finds another.
  bool only_failed_pending() const { return failed_version_ && (!pending_ || pending_->version == *failed_version_); }

  bool checking() const { return checking_; }
  bool downloading() const { return downloading_; }
  unsigned failures() const { return failures_; }
  const std::optional<zavc::update::Manifest>& pending() const { return pending_; }

 private:
  bool has_client_;
  std::optional<core::SteadyTime> first_;
  std::optional<core::SteadyTime> periodic_;
  std::optional<core::SteadyTime> retry_;
  std::optional<zavc::update::Manifest> pending_;
  std::optional<std::string> failed_version_;
  unsigned failures_ = 0;
  bool checking_ = false;
  bool downloading_ = false;
};

}  // namespace zavc::ui::update_ui
