// The main window's small rules (see main_window_logic.hpp).
#include "zavc/ui/main_window_logic.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zavc::ui {
namespace {

constexpr double k_wide_window = 1180;
constexpr double k_column_limit = 1040;
constexpr double k_card_width = 252;  // one card and the gap after it

// Converting a double outside the range of int is undefined behaviour, so the limits are handled
// before the cast. NaN fails every comparison and needs its own test.
int clamp_to_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= double(INT_MAX)) return INT_MAX;
  if (v <= double(INT_MIN)) return INT_MIN;
  return int(v);
}

}  // namespace

double navigation_width(bool full_screen, bool collapsed) {
  if (full_screen) return 0;
  return collapsed ? 72 : 240;
}

double page_side_padding(double window_width) { return window_width >= k_wide_window ? 48 : 32; }

// The padding counts on both sides. At 1180 with a collapsed sidebar the result is 1180 - 72 - 96
// = 1012. Nothing stops it from going below zero in a very narrow window; recent_rows_shown copes
// with that.
double page_content_width(double window_width, double navigation) {
  return window_width - navigation - 2 * page_side_padding(window_width);
}

// Every phase but Calling shows a clock, with hours only once there are any: 3725 seconds give
// 1:02:05, 65 give 01:05. Negative seconds count as 0.
QString call_caption(CallPhase call_phase, int call_seconds) {
  if (call_phase == CallPhase::Calling) return QStringLiteral("вызов");
  const int s = std::max(call_seconds, 0);
  const int hours = s / 3600, minutes = (s / 60) % 60, seconds = s % 60;
  const QString ms = QStringLiteral("%1:%2").arg(minutes, 2, 10, QChar('0')).arg(seconds, 2, 10, QChar('0'));
  return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(ms) : ms;
}

namespace {

// "в локальной сети, по IP или по коду ниже"; empty when no way is on.
QString ways_text(ReachWays ways) {
  QStringList on;
  if (ways.lan) on << QStringLiteral("в локальной сети");
  if (ways.ip) on << QStringLiteral("по IP");
  if (ways.code) on << QStringLiteral("по коду ниже");
  // One way needs no joining word, and an empty list joins to an empty string, which callers test
  // for.
  if (on.size() < 2) return on.join(QString());
  const QString last = on.takeLast();
  return on.join(QStringLiteral(", ")) + QStringLiteral(" или ") + last;
}

}  // namespace

QString server_explanation(ServerState state, const QString& id_text, const QString& error_text,
                           const QString& offline_reason, ReachWays ways) {
  // Ready without an ID is not finished yet: it falls through, and with no error text ends at the
  // last line as still getting the ID.
  if (state == ServerState::Ready && !id_text.isEmpty())
    return QStringLiteral("Продиктуйте ID тому, кто будет подключаться. Каждое подключение вы подтверждаете сами.");
  const QString how = ways_text(ways);
  // An error text outranks the offline state, so the offline reason is not shown beside it.
  if (!error_text.isEmpty()) {
    return error_text + (how.isEmpty() ? QStringLiteral(" Других способов подключиться к вам сейчас нет.")
                                       : QStringLiteral(" Пока можно подключиться к вам ") + how + QStringLiteral("."));
  }
  if (state == ServerState::Offline) {
    const QString reason = offline_reason.isEmpty() ? QStringLiteral("Нет связи с сервером.") : offline_reason;
    // The promise that the ID will work again is made only when an ID is known.
    if (!id_text.isEmpty()) {
      return reason + QStringLiteral(" Подключусь сам, как только связь появится, — тогда к вам снова можно по ID.") +
             (how.isEmpty() ? QString() : QStringLiteral(" Пока — ") + how + QStringLiteral("."));
    }
    return reason + QStringLiteral(" Подключусь сам, как только связь появится.") +
           (how.isEmpty() ? QString() : QStringLiteral(" Пока к вам можно подключиться ") + how + QStringLiteral("."));
  }
  return id_text.isEmpty() ? QStringLiteral("Получаю ID у сервера…") : QStringLiteral("Подключаюсь к серверу…");
}

QString messages_badge(int unread) {
  if (unread <= 0) return {};
  // 99 is shown as is, 100 becomes "99+".
  return unread < 100 ? QString::number(unread) : QStringLiteral("99+");
}

QString contacts_badge(int count) { return count <= 0 ? QString() : QString::number(count); }

QString settings_badge(UpdateState update_state, const QString& text) {
  return update_state == UpdateState::Available ? text : QString();
}

// Relies on the order of the enum: phases declared before Calling give no marker, those after it
// give InCall. A new phase must be placed with that in mind.
CallMarker call_marker(CallPhase call_phase) {
  // Any phase past calling is a running call, whatever it shows.
  if (static_cast<int>(call_phase) < static_cast<int>(CallPhase::Calling)) return CallMarker::None;
  return call_phase == CallPhase::Calling ? CallMarker::Calling : CallMarker::InCall;
}

QString call_marker_suffix(CallMarker marker) {
  switch (marker) {
    case CallMarker::Calling:
      return QStringLiteral(", идёт вызов");
    case CallMarker::InCall:
      return QStringLiteral(", звонок идёт");
    default:
      return {};
  }
}

// How many recent computers fit in one row, at least 1 when there are any. A content width of 944
// gives (944 - 8 + 12) / 252 = 3.76, so 3 cards. The column limit of 1040 gives 4.14, so more than
// 4 are not shown however wide the page is.
int recent_rows_shown(double page_content_width, int rows) {
  // A width that is no number gives no number of cards: none.
  if (rows <= 0 || std::isnan(page_content_width)) return 0;
  const double w = std::min(page_content_width, k_column_limit);
  // A very narrow page makes this zero or negative; the max below turns that into 1.
  const int fit = clamp_to_int(std::floor((w - 8 + 12) / k_card_width));
  return std::min(rows, std::max(1, fit));
}

// Several flags may be set at once, and the first match wins: call, then files, then watch. With
// none set the purpose is control.
ConnectPurpose connect_purpose(bool watch, bool call, bool files) {
  if (call) return ConnectPurpose::Call;
  if (files) return ConnectPurpose::Files;
  return watch ? ConnectPurpose::Watch : ConnectPurpose::Control;
}

// At most one part is shown. An error is held back while connecting, and a code is ignored outside
// Connecting.
ConnectCardParts connect_card_parts(ConnectPhase phase, bool has_code, bool has_error) {
  return {phase == ConnectPhase::Connecting && !has_code, phase == ConnectPhase::Connecting && has_code,
          phase == ConnectPhase::Idle && has_error};
}

bool home_page_visible(Page page, CallPhase call_phase) { return page == Page::Home && call_phase == CallPhase::None; }

bool call_view_shown(Page page, CallPhase call_phase) {
  // Shares the Home page with home_page_visible: no call shows the page, a later phase shows the
  // call in its place.
  return page == Page::Home && static_cast<int>(call_phase) > static_cast<int>(CallPhase::None);
}

bool profile_avatar_shown(bool has_photo, const QString& name) { return has_photo || !name.isEmpty(); }

// Drops the fraction: 2.9 gives 2. NaN gives 0.
int page_number(double value) { return clamp_to_int(value); }

// Steps a number typed as text. Text that is not a finite number counts as 0, so "abc" with a step
// of 1 gives "1". "10.4" plus 1 is 11.4 and rounds to "11".
QString pixel_step(const QString& text, int delta) {
  bool ok = false;
  double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) value = 0;
  // The clamp to 0..4000 also keeps the cast below within int.
  const double stepped = std::clamp(std::round(value + delta), 0.0, 4000.0);
  return QString::number(static_cast<int>(stepped));
}

}  // namespace zavc::ui
