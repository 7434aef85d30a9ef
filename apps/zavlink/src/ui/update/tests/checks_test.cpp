#include "ui/update/checks.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "zavc/core/test_hooks.hpp"

namespace zavc::ui::update_ui {
namespace {

using namespace std::chrono_literals;
using states::UpdateState;

zavc::update::Manifest manifest(std::string version) {
  zavc::update::Manifest m;
  m.version = std::move(version);
  m.notes = "заметки";
  m.linux_bundle = zavc::update::Asset{"https://x/z.zip", std::string(64, 'a'), 10};
  return m;
}

CheckOutcome failed() { return {CheckOutcome::Kind::Error, "нет сети: отказ", std::nullopt}; }
CheckOutcome newer(std::string v) { return {CheckOutcome::Kind::Newer, {}, manifest(std::move(v))}; }

// Runs the schedule on a fake clock: each fired check gets the next outcome
// at once; returns the seconds after start at which checks started.
struct Schedule {
  core::SteadyTime start{};
  UpdateChecks checks{true, start};
  UpdateView view;
  std::vector<long> started;

  void until(core::Duration end, const std::function<CheckOutcome()>& outcome) {
    while (checks.next_deadline() <= start + end) {
      const auto now = checks.next_deadline();
      if (checks.on_time(now, view)) {
        started.push_back(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
        checks.finish_check(outcome(), true, {}, now, view);
      }
    }
  }
};

TEST(UpdateChecks, FirstAfter15sRetriesAfterFailuresBesideThe6HourCheck) {
  Schedule run;
  run.until(7h, failed);
  // 15, +120, +600, then every 1800 s; the 6-hour check runs on its own
  // time and, failing too, moves the pending retry.
  std::vector<long> want = {15, 135, 735};
  for (long t = 2535; t < 21600; t += 1800) want.push_back(t);
  want.push_back(21600);
  for (long t = 21600 + 1800; t <= 7 * 3600; t += 1800) want.push_back(t);
  EXPECT_EQ(run.started, want);
  EXPECT_EQ(run.view.state, UpdateState::None);  // quiet failures show nothing
  EXPECT_TRUE(run.view.text.empty());

  // A success resets the count: the next failure waits 2 minutes again.
  Schedule ok;
  int n = 0;
  ok.until(6h + 3min, [&] { return ++n == 2 ? CheckOutcome{} : failed(); });
  EXPECT_EQ(ok.started, (std::vector<long>{15, 135, 21600, 21720}));
  EXPECT_EQ(ok.checks.failures(), 2u);  // 21600 and 21720 failed
}

// ZAVC_NO_UPDATE (set, even empty): no timer fires however long the run
// lasts, and the user's checks still run.
// The timer never fires before a deadline it can still wait for: a coarse
// timer keeps whole seconds and fires a wait under half a second at once,
// which re-armed it again and again until the deadline.
TEST(UpdateChecks, TheTimerWaitsTheLastSecondsPrecisely) {
  struct Case {
    core::Duration left;
    int ms;
    bool coarse;
  };
  const Case cases[] = {
      {k_first_check_delay, 15000, true},
      {2001ms, 2001, true},
      {2s, 2000, false},
      {300ms, 300, false},
      {250us, 1, false},  // rounded up, not a wait of nothing
      {0s, 0, false},
      {-3s, 0, false},
      {k_check_period * 1000, std::numeric_limits<int>::max(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::microseconds>(c.left).count());
    const TimerWait w = timer_wait(c.left);
    EXPECT_EQ(w.ms, c.ms);
    EXPECT_EQ(w.coarse, c.coarse);
  }
}

TEST(UpdateChecks, WithoutAutomaticChecksOnlyTheUserChecks) {
  ::setenv("ZAVC_NO_UPDATE", "", 1);
  const bool off = core::TestHooks::from_env().no_update;
  ::unsetenv("ZAVC_NO_UPDATE");
  EXPECT_TRUE(off);
  EXPECT_FALSE(core::TestHooks::from_env().no_update);

  const core::SteadyTime start{};
  UpdateChecks checks(true, start, false);
  UpdateView view;
  EXPECT_EQ(checks.next_deadline(), core::SteadyTime::max());
  for (core::Duration t : {core::Duration(15s), core::Duration(6h), core::Duration(48h)}) {
    EXPECT_FALSE(checks.on_time(start + t, view));
  }
  ASSERT_TRUE(checks.begin_check(false, view));
  checks.finish_check(failed(), false, {}, start + 48h, view);
  EXPECT_EQ(view.text, "Не удалось проверить обновления: нет сети: отказ");
  EXPECT_EQ(checks.next_deadline(), core::SteadyTime::max());  // a failed user check sets no retry
}

TEST(UpdateChecks, OfferOpensOncePerVersionNotifiesOnlyWhenHiddenAndRespectsSkip) {
  UpdateChecks checks(true, {});
  UpdateView view;
  const core::SteadyTime now{};
  auto quiet = [&](const CheckOutcome& o, OutcomeContext ctx) {
    EXPECT_TRUE(checks.begin_check(true, view));
    return checks.finish_check(o, true, ctx, now, view);
  };

  auto note = quiet(newer("0.31"), {.window_shown = false, .sessions_busy = true});
  ASSERT_TRUE(note);
  EXPECT_EQ(note->title, "Доступна новая версия Zavlink 0.31");
  EXPECT_EQ(note->text, "Откройте окно программы, чтобы обновить.");
  EXPECT_TRUE(view.dialog_visible);
  EXPECT_TRUE(view.sessions_busy);
  EXPECT_EQ(view.state, UpdateState::Available);
  EXPECT_EQ(view.text, "Доступна версия 0.31");
  EXPECT_EQ(view.notes, "заметки");

  // The same version again (the user closed the dialog): no second offer.
  view.dialog_visible = false;
  EXPECT_FALSE(quiet(newer("0.31"), {.window_shown = false}));
  EXPECT_FALSE(view.dialog_visible);

  // Skipped: texts still change, no dialog; a new text is offered again.
  EXPECT_EQ(checks.skip(view), "0.31");
  UpdateChecks fresh(true, {});
  std::swap(checks, fresh);
  EXPECT_FALSE(quiet(newer("0.31"), {.skipped = "0.31", .window_shown = false}));
  EXPECT_FALSE(view.dialog_visible);
  EXPECT_EQ(view.state, UpdateState::Available);
  EXPECT_FALSE(quiet(newer("0.31.1"), {.skipped = "0.31", .window_shown = true}));  // shown: no notification
  EXPECT_TRUE(view.dialog_visible);
  EXPECT_EQ(view.version, "0.31.1");
  EXPECT_EQ(checks.pending()->version, "0.31.1");

  // A user check finding a newer version only updates the texts.
  view.dialog_visible = false;
  ASSERT_TRUE(checks.begin_check(false, view));
  EXPECT_EQ(view.state, UpdateState::Checking);
  EXPECT_FALSE(checks.finish_check(newer("0.40.0"), false, {.window_shown = false}, now, view));
  EXPECT_FALSE(view.dialog_visible);
  EXPECT_EQ(view.text, "Доступна версия 0.40");
}

TEST(UpdateChecks, UserChecksAndTheirGates) {
  const core::SteadyTime now{};
  const auto own = zavc::update::display_version(zavc::update::own_version());
  {
    UpdateChecks checks(false, now);
    UpdateView view;
    EXPECT_FALSE(checks.begin_check(false, view));
    EXPECT_EQ(view.text, "Проверка обновлений недоступна");
  }
  UpdateChecks checks(true, now);
  UpdateView view;
  ASSERT_TRUE(checks.begin_check(false, view));
  EXPECT_FALSE(checks.begin_check(false, view));  // one at a time
  EXPECT_FALSE(checks.on_time(now + 15s, view));
  checks.finish_check(failed(), false, {}, now, view);
  EXPECT_EQ(view.state, UpdateState::None);
  EXPECT_EQ(view.text, "Не удалось проверить обновления: нет сети: отказ");
  EXPECT_EQ(checks.failures(), 0u);
  EXPECT_EQ(checks.next_deadline(), now + k_check_period);  // no retry; the first check already fired

  ASSERT_TRUE(checks.begin_check(false, view));
  checks.finish_check({}, false, {}, now, view);
  EXPECT_EQ(view.state, UpdateState::UpToDate);
  EXPECT_EQ(view.text, "Установлена последняя версия (" + own + ")");

  // A quiet "up to date" leaves an offer's state alone.
  ASSERT_TRUE(checks.begin_check(true, view));
  checks.finish_check(newer("0.31"), true, {}, now, view);
  ASSERT_TRUE(checks.begin_check(true, view));
  checks.finish_check({}, true, {}, now, view);
  EXPECT_EQ(view.state, UpdateState::Available);
  EXPECT_TRUE(checks.pending());

  ASSERT_TRUE(checks.begin_download());
  EXPECT_FALSE(checks.begin_download());
  EXPECT_FALSE(checks.begin_check(false, view));  // nothing while downloading
  EXPECT_EQ(view.state, UpdateState::Available);
  checks.download_failed();
  EXPECT_TRUE(checks.begin_check(false, view));
}

}  // namespace
}  // namespace zavc::ui::update_ui
