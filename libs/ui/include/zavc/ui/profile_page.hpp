// The profile page's facade (`main.profile`): the editor's fields and the
// values last loaded or saved, the page's state (online, saving, the
// photo changed, the last save's message), the nickname check, and what
// follows from them (changed, valid, can save, the status line, the
// arrangement). The own name and photo are the main window's (the
// navigation shows them too).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "zavc/ui/property.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::ui {

// The profile page's status line, by the kind that wins (in this order).
namespace ProfileStatus {
Q_NAMESPACE
QML_ELEMENT
enum Value : int { None = 0, Offline = 1, Unsaved = 2, Saved = 3, Failed = 4, OwnId = 5 };
Q_ENUM_NS(Value)
}  // namespace ProfileStatus

// The about text's length as a person counts it (a letter with its marks,
// an emoji sequence: one each).
int grapheme_count(const QString& text);
inline constexpr int k_about_max = 300;

class ProfilePageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  // A server connection is there (the fields and buttons need it).
  ZAVC_UI_PROPERTY(bool, profile_edit_enabled, true)
  // A save runs.
  ZAVC_UI_PROPERTY(bool, profile_busy, false)
  // A new or removed photo waits to be saved: the form counts as changed.
  ZAVC_UI_PROPERTY(bool, profile_photo_changed, false)
  ZAVC_UI_PROPERTY(QString, profile_status_text, {})
  ZAVC_UI_PROPERTY(bool, profile_status_ok, false)
  ZAVC_UI_PROPERTY(QString, profile_my_id, {})
  // The fields as the page shows them (the page writes them as typed).
  ZAVC_UI_PROPERTY(QString, profile_name_text, {})
  ZAVC_UI_PROPERTY(QString, profile_nick_text, {})
  ZAVC_UI_PROPERTY(QString, profile_about_text, {})
  ZAVC_UI_PROPERTY(bool, profile_discoverable, true)
  // The values as last loaded or saved.
  ZAVC_UI_PROPERTY(QString, profile_saved_name, {})
  ZAVC_UI_PROPERTY(QString, profile_saved_nick, {})
  ZAVC_UI_PROPERTY(QString, profile_saved_about, {})
  ZAVC_UI_PROPERTY(bool, profile_saved_discoverable, true)
  // The nickname the server last refused as another's ("" for none): it and
  // its look-alikes read "Ник занят" and cannot be saved.
  ZAVC_UI_PROPERTY(QString, profile_taken_nick, {})
  // The server is being asked whether the typed nickname is free: a fitting
  // one reads "проверяю…" until it answers.
  ZAVC_UI_PROPERTY(bool, profile_nick_checking, false)
  // The width the page's content has.
  ZAVC_UI_PROPERTY(qreal, profile_content_width, 1000)
  // What follows (computed here; the page only reads them).
  ZAVC_UI_PROPERTY(bool, profile_dirty, false)
  ZAVC_UI_PROPERTY(zavc::ui::states::NickState, profile_nick_state, states::NickState::Empty)
  ZAVC_UI_PROPERTY(QString, profile_nick_tag, {})
  ZAVC_UI_PROPERTY(QString, profile_nick_hint, {})
  // The nickname cannot be saved (refused, reserved or taken).
  ZAVC_UI_PROPERTY(bool, profile_nick_refused, false)
  ZAVC_UI_PROPERTY(int, profile_about_count, 0)
  ZAVC_UI_PROPERTY(bool, profile_can_save, false)
  ZAVC_UI_PROPERTY(bool, profile_photo_buttons_enabled, true)
  ZAVC_UI_PROPERTY(zavc::ui::ProfileStatus::Value, profile_status_kind, ProfileStatus::None)
  ZAVC_UI_PROPERTY(QString, profile_status_line, {})
  ZAVC_UI_PROPERTY(bool, profile_wide, true)
  ZAVC_UI_PROPERTY(bool, profile_preview_shown, true)

 public:
  explicit ProfilePageFacade(QObject* parent = nullptr);

  // The nickname field's verdict as the form shows it: {title, detail, kind, valid}.
  Q_INVOKABLE QVariantMap check_nick_form(const QString& text) const;

  Q_SIGNAL void pick_profile_photo();
  Q_SIGNAL void remove_profile_photo();
  Q_SIGNAL void save_profile();
  // The find-me-by-nick switch was flipped (profile_discoverable holds the new value).
  Q_SIGNAL void profile_discoverable_toggled();

 private:
  struct Fields {
    QString name, nick, about;
    bool discoverable = true, photo_changed = false;
    bool operator==(const Fields&) const = default;
  };
  Fields fields() const {
    return {profile_name_text_, profile_nick_text_, profile_about_text_, profile_discoverable_, profile_photo_changed_};
  }
  void recompute();

  // The fields when the last message came: it stands over the unsaved mark
  // until something is edited after it.
  Fields message_fields_;
};

}  // namespace zavc::ui
