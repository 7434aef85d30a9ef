/*
 * Decides when an update check may start and turns its answer into what the window shows, without
 * doing any network work itself. A true result from begin_check or on_time obliges the caller to
 * fetch and then call finish_check, since until then the checking flag refuses every other check.
 * A newer manifest is kept as pending, and skip and begin_download work from it. An accepted
 * download blocks checks too, until download_failed clears its flag.
 */
#include "ui/update/checks.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "zavc/core/log.hpp"

namespace zavc::ui::update_ui {

using states::UpdateState;

namespace {
constexpr std::string_view k_log = "zavlink_poc::gui";
}  // namespace

// Text that does not parse is returned as it stands, so a message still has something to show.
std::string shown_version(const std::string& version_text) {
  const auto v = zavc::update::parse_dotted_version(version_text);
  return v ? zavc::update::display_version(*v) : version_text;
}

UpdateChecks::UpdateChecks(bool has_client, core::SteadyTime start, bool automatic) : has_client_(has_client) {
  if (!automatic) return;
  first_ = start + k_first_check_delay;
  periodic_ = start + k_check_period;
}

bool UpdateChecks::begin_check(bool quiet, UpdateView& view) {
  if (!has_client_) {
    view.text = "Проверка обновлений недоступна";
    return false;
  }
  if (checking_ || downloading_) return false;
  checking_ = true;
  if (!quiet) {
    view.state = UpdateState::Checking;
    view.text = "Проверяю обновления…";
  }
  return true;
}

bool UpdateChecks::on_time(core::SteadyTime now, UpdateView& view) {
  bool start = false;
  // Several timers may be due in one call: the first starts the check and begin_check refuses the
  // rest, so `|| start` keeps the earlier true from being overwritten.
  auto fire = [&] { start = begin_check(true, view) || start; };
  if (first_ && *first_ <= now) {
    first_.reset();
    fire();
  }
  // With a deadline at 6 h and a wake at 13 h, the loop steps to 12 h and then 18 h, and one check
  // starts.
  if (periodic_ && *periodic_ <= now) {
    // A late repeating timer fires once, then keeps its period.
    while (*periodic_ <= now) *periodic_ += k_check_period;
    fire();
  }
  if (retry_ && *retry_ <= now) {
    retry_.reset();
    fire();
  }
  return start;
}

// 1.2 ms left gives a precise 2 ms, 10 s gives a coarse 10000 ms. A wait too long for int is cut
// to its maximum, so the timer can wake before the deadline and must be armed again.
TimerWait timer_wait(core::Duration left) {
  if (left <= core::Duration::zero()) return {};
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  constexpr long long k_most = std::numeric_limits<int>::max();
  return {static_cast<int>(std::min<long long>(ms, k_most)), left > std::chrono::seconds(2)};
}

core::SteadyTime UpdateChecks::next_deadline() const {
  auto next = periodic_.value_or(core::SteadyTime::max());
  if (first_) next = std::min(next, *first_);
  if (retry_) next = std::min(next, *retry_);
  return next;
}

std::optional<Notification> UpdateChecks::finish_check(const CheckOutcome& outcome, bool quiet,
                                                       const OutcomeContext& ctx, core::SteadyTime now,
                                                       UpdateView& view) {
  checking_ = false;
  switch (outcome.kind) {
    case CheckOutcome::Kind::Error: {
      ZLOG_INFO(k_log, "обновления не проверены", log::kv("error", outcome.error));
      if (quiet) {
        // Quiet failures in a row wait 2, 10, then 30 minutes, and 30 from there on. A failed
        // user's check is shown instead and leaves both the retry and the count alone.
        static constexpr std::array<std::chrono::seconds, 3> k_retry = {
            std::chrono::seconds(120), std::chrono::seconds(600), std::chrono::seconds(1800)};
        retry_ = now + k_retry[std::min<unsigned>(failures_, 2)];
        ++failures_;
      } else {
        view.state = UpdateState::None;
        view.text = "Не удалось проверить обновления: " + outcome.error;
      }
      return std::nullopt;
    }
    case CheckOutcome::Kind::UpToDate:
      failures_ = 0;
      ZLOG_INFO(k_log, "установлена последняя версия");
      if (!quiet || view.state == UpdateState::Checking) {
        view.state = UpdateState::UpToDate;
        view.text = "Установлена последняя версия (" + zavc::update::display_version(zavc::update::own_version()) + ")";
      }
      return std::nullopt;
    case CheckOutcome::Kind::Newer:
      break;
  }
  failures_ = 0;
  const auto& m = *outcome.manifest;
  const auto v = shown_version(m.version);
  // This returns before pending_ is replaced, so a manifest kept earlier stays. With no failed
  // version the empty optional equals no text.
  if (failed_version_ == m.version) {
    // Offering it again would end as it did; the user's check says so.
    ZLOG_INFO(k_log, "на сайте только версия, которая здесь не запустилась", log::kv("version", v));
    if (!quiet) {
      view.state = UpdateState::KeptPrevious;
      view.text = "Не удалось обновить: версия " + v + " не запускается на этом компьютере — новее на сайте пока нет";
    }
    return std::nullopt;
  }
  ZLOG_INFO(k_log, "доступна новая версия", log::kv("version", v));
  view.state = UpdateState::Available;
  view.version = v;
  view.notes = m.notes;
  view.text = "Доступна версия " + v;
  const bool skipped = ctx.skipped == m.version;
  // Must be read before pending_ is overwritten, or every version would look already offered. So
  // 0.31 found by a timer opens the dialog once, and the next timed check that finds it stays
  // silent.
  const bool offered = pending_ && pending_->version == m.version;
  pending_ = m;
  if (!quiet || skipped || offered) return std::nullopt;
  view.sessions_busy = ctx.sessions_busy;
  view.dialog_visible = true;
  if (ctx.window_shown) return std::nullopt;
  return Notification{"Доступна новая версия Zavlink " + v, "Откройте окно программы, чтобы обновить."};
}

std::optional<std::string> UpdateChecks::skip(UpdateView& view) {
  view.dialog_visible = false;
  // The manifest stays pending after a skip, so it can still be downloaded later.
  if (!pending_) return std::nullopt;
  return pending_->version;
}

std::optional<zavc::update::Manifest> UpdateChecks::begin_download() {
  if (!has_client_ || !pending_ || downloading_ || only_failed_pending()) return std::nullopt;
  downloading_ = true;
  return pending_;
}

void UpdateChecks::download_failed(bool did_not_run) {
  downloading_ = false;
  // Without a pending manifest there is no version to blame, and the earlier failed version stays.
  if (did_not_run && pending_) failed_version_ = pending_->version;
}

}  // namespace zavc::ui::update_ui
