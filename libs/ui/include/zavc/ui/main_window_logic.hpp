// The main window's small rules that carry logic: widths and paddings from
// the window size, navigation badges, the call marker and caption, the number
// of recent-computer cards, the connect purpose and which conditional parts
// show. Plain functions, so that the facade, the QML and the tests share one
// definition.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "zavc/ui/states.hpp"

namespace zavc::ui {

// Width of the navigation column: hidden while the call fills the window,
// narrow while collapsed, full otherwise.
double navigation_width(bool full_screen, bool collapsed);

// Horizontal padding of the page columns: 48 from a 1180-wide window on, else 32.
double page_side_padding(double window_width);

// The content area less both side paddings.
double page_content_width(double window_width, double navigation_width);

// "вызов" while a call is being placed, else the running time as m:ss with
// both fields two digits ("00:07", "59:59"), with hours in front from one
// hour on ("1:00:00"). Negative seconds count as 0.
QString call_caption(CallPhase call_phase, int call_seconds);

// What the this-computer card says about reaching this computer: by ID once
// the server gave one, else the server's problem and only the ways that are
// on (local network, IP, the fallback code).
struct ReachWays {
  bool lan = false, ip = false, code = false;
};
QString server_explanation(ServerState state, const QString& id_text, const QString& error_text,
                           const QString& offline_reason, ReachWays ways);

// Badge of the messages entry: none at 0 or below, the count below 100, "99+" above.
QString messages_badge(int unread);
// Badge of the contacts entry: none at 0 or below, else the count (no cap).
QString contacts_badge(int count);
// Badge of the settings entry: `text` while an update is available.
QString settings_badge(UpdateState update_state, const QString& text);

// Call marker of the connect entry: none without a call, calling while it
// is placed, in a call while it runs.
CallMarker call_marker(CallPhase call_phase);
// What a navigation entry's accessible label gets after its caption.
QString call_marker_suffix(CallMarker marker);

// Recent-computer cards per row for a page column and a row count.
int recent_rows_shown(double page_content_width, int rows);

// Call wins over files over watch; none of them is control.
ConnectPurpose connect_purpose(bool watch, bool call, bool files);

// The connect card's parts that show only in some states: the waiting card
// while connecting without a code, the code panel while connecting with one,
// the error notice while idle with an error.
struct ConnectCardParts {
  bool waiting_card = false;
  bool code_panel = false;
  bool error_notice = false;
  bool operator==(const ConnectCardParts&) const = default;
};
ConnectCardParts connect_card_parts(ConnectPhase phase, bool has_code, bool has_error);

// The home page shows on its page while no call is open; the call view takes
// its place while one is.
bool home_page_visible(Page page, CallPhase call_phase);
bool call_view_shown(Page page, CallPhase call_phase);

// The profile card shows the avatar once there is a photo or a name.
bool profile_avatar_shown(bool has_photo, const QString& name);

// The page number a navigation entry's number stands for: not a number gives
// 0, beyond the int range the nearest end.
int page_number(double value);

// One step of a pixel stepper: the text as a decimal number (0 when it is
// none), plus delta, rounded half away from zero, kept within 0…4000, written
// back as whole digits.
QString pixel_step(const QString& text, int delta);

// The navigation rules for QML (`UiNav.messages_badge(n)`).
class UiNav : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE QString messages_badge(int unread) const { return zavc::ui::messages_badge(unread); }
  Q_INVOKABLE QString contacts_badge(int count) const { return zavc::ui::contacts_badge(count); }
  Q_INVOKABLE QString settings_badge(zavc::ui::states::UpdateState update_state, const QString& text) const {
    return zavc::ui::settings_badge(update_state, text);
  }
  Q_INVOKABLE zavc::ui::states::CallMarker call_marker(zavc::ui::states::CallPhase call_phase) const {
    return zavc::ui::call_marker(call_phase);
  }
  Q_INVOKABLE QString call_marker_suffix(zavc::ui::states::CallMarker marker) const {
    return zavc::ui::call_marker_suffix(marker);
  }
  Q_INVOKABLE int page_number(double value) const { return zavc::ui::page_number(value); }
  Q_INVOKABLE QString pixel_step(const QString& text, int delta) const { return zavc::ui::pixel_step(text, delta); }
};

}  // namespace zavc::ui
