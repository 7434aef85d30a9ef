/*
 * Turns the raw state of a session into the captions, sizes and visibility flags of its control
 * panel. The functions in panel_text choose texts and sizes from plain values and keep no state.
 * The facade holds the inputs as properties, and a change in one of them runs recompute, which
 * passes them through those functions and stores the results as derived properties. Toggling a
 * menu or collapsing the panel changes inputs in the same way and then emits a signal of its own.
 */
#include "zavc/ui/session_panel.hpp"

#include <QMetaProperty>
#include <limits>

#include "zavc/ui/session_geometry.hpp"

namespace zavc::ui {

namespace panel_text {

// The order of the checks carries the meaning: file transfer outranks everything, and a paused or
// unwatched picture is reported before control is mentioned. Control counts only when it is both
// granted and switched on.
QString status_line(bool files_only, bool call_only, int share_state, bool control_granted, bool control_enabled,
                    int participant_count) {
  const bool controlled = control_granted && control_enabled;
  if (files_only) return QStringLiteral("Идёт передача файлов — экран не виден");
  if (call_only && share_state == ShareStatus::NoShare)
    return participant_count >= 2 ? QStringLiteral("Общий звонок")
                                  : QStringLiteral("Идёт звонок — экран не показывается");
  if (call_only && share_state == ShareStatus::Showing)
    return controlled ? QStringLiteral("Демонстрация экрана · им управляют")
                      : QStringLiteral("Идёт демонстрация вашего экрана");
  if (share_state == ShareStatus::Paused)
    return call_only ? QStringLiteral("Демонстрация на паузе") : QStringLiteral("Показ экрана на паузе");
  if (share_state == ShareStatus::PictureOff) return QStringLiteral("Собеседник сейчас не смотрит ваш экран");
  return controlled ? QStringLiteral("Ваш экран видят и управляют") : QStringLiteral("Ваш экран видят");
}

// Below two viewers the peer line stands alone; with viewer_lines set the count stands alone
// instead.
QString subtitle(int viewer_count, const QString& peer_line, bool viewer_lines) {
  if (viewer_count < 2) return peer_line;
  if (viewer_lines) return QString::number(viewer_count) + QStringLiteral(" подключения");
  return QString::number(viewer_count) + QStringLiteral(" подключения · ") + peer_line;
}

// A notice outranks the hints. The caller may put a file's status in place of this text, but only
// when there is no notice.
QString footer_hint(const QString& session_notice, bool call_only, int call_state, bool hotkey_hint) {
  if (!session_notice.isEmpty()) return session_notice;
  if (call_only && call_state == CallStatus::Running)
    return QStringLiteral("«Прекратить демонстрацию» — звонок продолжится · «Завершить звонок» — конец разговора");
  if (hotkey_hint) return QStringLiteral("Ctrl+Alt+Shift+F12 — отключить сразу");
  return QStringLiteral("«Отключить» — разорвать сразу");
}

QString compact_title(bool files_only, int call_state, int share_state, int participant_count) {
  if (files_only) return QStringLiteral("Передача файлов");
  if (call_state == CallStatus::Running && share_state == ShareStatus::NoShare) {
    if (participant_count >= 2) return QStringLiteral("Звонок · ") + QString::number(participant_count);
    return QStringLiteral("Звонок");
  }
  if (call_state == CallStatus::Running) return QStringLiteral("Звонок · экран виден");
  if (share_state == ShareStatus::Paused) return QStringLiteral("Показ на паузе");
  return QStringLiteral("Экран виден");
}

// Active control is tested before the call and the pause, so neither of them can hide it on the
// strip.
QString strip_state(bool files_only, bool control_granted, bool control_enabled, int call_state, int share_state) {
  if (files_only) return QStringLiteral("Файлы");
  if (control_granted && control_enabled) return QStringLiteral("Управляют");
  if (call_state == CallStatus::Running && share_state == ShareStatus::NoShare) return QStringLiteral("Звонок");
  if (share_state == ShareStatus::Paused) return QStringLiteral("Пауза");
  return QStringLiteral("Экран виден");
}

// Mostly names what a press will do, not the present state: while showing, a call-only session
// offers to stop and any other to pause. Keep it in step with share_icon, which splits the cases
// the same way.
QString share_caption(bool call_only, int share_state) {
  if (share_state == ShareStatus::NoShare) return QStringLiteral("Начать демонстрацию");
  if (call_only) {
    if (share_state == ShareStatus::Showing) return QStringLiteral("Прекратить демонстрацию");
    if (share_state == ShareStatus::PictureOff) return QStringLiteral("Собеседник не смотрит");
    return QStringLiteral("Продолжить демонстрацию");
  }
  if (share_state == ShareStatus::Showing) return QStringLiteral("Пауза показа");
  if (share_state == ShareStatus::PictureOff) return QStringLiteral("Собеседник не смотрит");
  return QStringLiteral("Продолжить показ");
}

ShareIcon share_icon(bool call_only, int share_state) {
  if (share_state == ShareStatus::Showing) return call_only ? ShareIcon::StopShowing : ShareIcon::Pause;
  if (share_state == ShareStatus::NoShare) return ShareIcon::StartShowing;
  return ShareIcon::Resume;
}

// The prefix is dropped once control is granted in a call-only session, the case in which
// recompute also shows the take-back control.
QString source_caption(bool call_only, bool control_granted, const QString& source_label) {
  if (call_only && !control_granted) return QStringLiteral("Сменить: ") + source_label;
  return source_label;
}

// Any quality other than 0 and 2 gets the middle name. A rate of 0 or less is left out; quality 2
// at 30 reads "Макс · 30".
QString quality_caption(int quality, int frame_rate) {
  QString name = quality == 0   ? QStringLiteral("Экономно")
                 : quality == 2 ? QStringLiteral("Макс")
                                : QStringLiteral("Плавно");
  if (frame_rate > 0) name += QStringLiteral(" · ") + QString::number(frame_rate);
  return name;
}

// protection_incomplete has no effect while protection is off.
QString protect_caption(bool protection_on, bool protection_incomplete) {
  if (!protection_on) return QStringLiteral("Защитить");
  return protection_incomplete ? QStringLiteral("Защищено · не у всех") : QStringLiteral("Защищено");
}

QString chat_caption(int unread) {
  if (unread <= 0) return QStringLiteral("Чат");
  return QStringLiteral("Чат · ") + QString::number(unread);
}

int panel_width(bool mini, bool compact) {
  if (mini) return 420;
  return compact ? 840 : 960;
}

// The mini and compact heights are fixed, whatever menu is open. In the full panel three viewer
// lines, when enough to be shown, add 10 + 3 * 36 - 4 = 114, the 4 being the gap the last line
// does not need: 262 in all without a menu.
int panel_height(bool mini, bool compact, PanelMenu open_menu, int viewer_lines) {
  if (mini) return 52;
  if (compact) return 64;
  // 32-high lines 4 apart, 10 below the footer.
  const int lines = viewer_lines >= k_viewer_lines_from ? 10 + viewer_lines * 36 - 4 : 0;
  if (open_menu == PanelMenu::None) return 148 + lines;
  return (open_menu == PanelMenu::Sound ? 460 : 410) + lines;
}

}  // namespace panel_text

SessionPanelFacade::SessionPanelFacade(QObject* parent) : QObject(parent) {
  // Properties before the first derived one are inputs: each change recomputes.
  const QMetaObject* meta = metaObject();
  // Method and property are looked up by name, so renaming either breaks the wiring without a
  // compile error. The order of declaration matters as well: an input declared after panel_width
  // would never trigger a recompute.
  const int slot = meta->indexOfMethod("recompute()");
  const int first_derived = meta->indexOfProperty("panel_width");
  // Starting at the offset skips the properties inherited from QObject.
  for (int i = meta->propertyOffset(); i < first_derived; ++i) {
    const QMetaProperty p = meta->property(i);
    if (p.hasNotifySignal()) QMetaObject::connect(this, p.notifySignalIndex(), this, slot);
  }
  recompute();
}

// Choosing the menu that is already open closes it. The signal is sent after the change and
// carries the new state, None included.
void SessionPanelFacade::toggle_menu(PanelMenu menu) {
  set_open_menu(open_menu_ == menu ? PanelMenu::None : menu);
  Q_EMIT menu_changed(open_menu_);
}

void SessionPanelFacade::collapse() {
  // drop_down_shown depends on the menu alone, so a menu left open would still count as shown in
  // the compact panel.
  set_open_menu(PanelMenu::None);
  set_compact(true);
  Q_EMIT set_compact_requested(true);
}

void SessionPanelFacade::tick_elapsed() {
  // The counter stops at the largest int, since going past it would be undefined behaviour.
  if (tick_ < std::numeric_limits<int>::max()) set_tick(tick_ + 1);
}

bool SessionPanelFacade::begin_drag() {
  // Without a guard no drag is allowed, and a refusal also clears a dragging flag left set.
  const bool allowed = drag_guard_ && drag_guard_();
  set_dragging(allowed);
  return allowed;
}

// Rebuilds the derived properties from the inputs. It must not set an input itself, or the
// constructor's connections would call it again from within.
void SessionPanelFacade::recompute() {
  using namespace panel_text;
  set_panel_width(panel_text::panel_width(mini_, compact_));
  set_panel_height(panel_text::panel_height(mini_, compact_, open_menu_, viewer_line_count_));
  // Exactly one of the three layouts is shown, and mini wins when compact is set too.
  set_strip_shown(mini_);
  set_compact_shown(compact_ && !mini_);
  set_full_shown(!compact_ && !mini_);

  const bool in_call = call_state_ == CallStatus::Running;
  const bool controlled = control_granted_ && control_enabled_;
  // A call-only session offers to take control back once it is granted, other sessions a switch;
  // file transfer has neither.
  set_take_back_shown(call_only_ && control_granted_ && !files_only_);
  set_control_switch_shown(!call_only_ && !files_only_);
  set_control_label_shown(!call_only_ && !files_only_ && !in_call);
  set_screen_chips_shown(!files_only_ && share_state_ != ShareStatus::NoShare);
  set_call_chips_shown(in_call);
  set_end_call_shown(in_call && !call_only_);
  set_received_file_shown(!received_file_.isEmpty());
  set_drop_down_shown(open_menu_ != PanelMenu::None);
  const bool lines = viewer_line_count_ >= k_viewer_lines_from;
  set_viewer_lines_shown(lines && !compact_ && !mini_);
  set_compact_share_shown(!files_only_ && share_state_ != ShareStatus::NoShare);
  // Outside a call-only session this stays shown for granted control even while it is switched
  // off.
  set_compact_control_shown(!files_only_ && control_granted_ && (control_enabled_ || !call_only_));
  set_strip_take_back_shown(!files_only_ && controlled);
  // In a call-only session ending the call ends everything, so the separate end-call control above
  // is hidden just when this is true.
  set_call_ends_session(in_call && call_only_);
  set_controlled_now(controlled);

  set_status_text(
      status_line(files_only_, call_only_, share_state_, control_granted_, control_enabled_, participant_count_));
  set_subtitle_text(subtitle(viewer_count_, peer_line_, lines));
  // A tick counts as one second: 3661 ticks read "01:01:01".
  set_clock_text(QString::fromStdString(ui::clock_text(tick_)));
  // A file's status replaces the usual hint but gives way to a session notice.
  set_footer_text(session_notice_.isEmpty() && !file_status_.isEmpty()
                      ? file_status_
                      : footer_hint(session_notice_, call_only_, call_state_, hotkey_hint_));
  set_compact_title(panel_text::compact_title(files_only_, call_state_, share_state_, participant_count_));
  set_strip_state(panel_text::strip_state(files_only_, control_granted_, control_enabled_, call_state_, share_state_));
  set_share_text(share_caption(call_only_, share_state_));
  set_share_icon(static_cast<int>(panel_text::share_icon(call_only_, share_state_)));
  set_source_text(source_caption(call_only_, control_granted_, source_label_));
  set_quality_text(quality_caption(quality_, frame_rate_));
  set_protect_text(protect_caption(protection_on_, protection_incomplete_));
  set_chat_text(chat_caption(unread_chat_));
}

}  // namespace zavc::ui
