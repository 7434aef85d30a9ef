/*
 * Derives what a profile form shows from its raw fields: unsaved edits, the verdict on the nick,
 * whether saving is allowed, and one status line. The constructor ties the change signals of the
 * inputs to a single recompute, which works out the results afresh on each call. Beside that it
 * keeps a snapshot of the fields as they were when the status message last changed, so that
 * recompute can tell a current message from one the user has edited past.
 */
#include <QTextBoundaryFinder>

#include "zavc/ui/profile_page.hpp"

namespace zavc::ui {

// Counts characters as a reader sees them, so an emoji made of several code points is one. The
// finder returns -1 past the end, which stops the loop and gives 0 for empty text.
int grapheme_count(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

ProfilePageFacade::ProfilePageFacade(QObject* parent) : QObject(parent) {
  // Connected first: the message's fields are noted before the line is computed.
  for (auto signal : {&ProfilePageFacade::profile_status_text_changed, &ProfilePageFacade::profile_status_ok_changed})
    connect(this, signal, this, [this] { message_fields_ = fields(); });
  // Only inputs belong in this list. Adding a property that recompute sets would make it call
  // itself; leaving out an input would let the results go stale.
  for (auto signal :
       {&ProfilePageFacade::profile_edit_enabled_changed, &ProfilePageFacade::profile_busy_changed,
        &ProfilePageFacade::profile_photo_changed_changed, &ProfilePageFacade::profile_status_text_changed,
        &ProfilePageFacade::profile_status_ok_changed, &ProfilePageFacade::profile_my_id_changed,
        &ProfilePageFacade::profile_name_text_changed, &ProfilePageFacade::profile_nick_text_changed,
        &ProfilePageFacade::profile_about_text_changed, &ProfilePageFacade::profile_discoverable_changed,
        &ProfilePageFacade::profile_saved_name_changed, &ProfilePageFacade::profile_saved_nick_changed,
        &ProfilePageFacade::profile_saved_about_changed, &ProfilePageFacade::profile_saved_discoverable_changed,
        &ProfilePageFacade::profile_content_width_changed, &ProfilePageFacade::profile_taken_nick_changed,
        &ProfilePageFacade::profile_nick_checking_changed}) {
    connect(this, signal, this, &ProfilePageFacade::recompute);
  }
  // Brings the derived properties in line with the initial values, before any signal has come.
  recompute();
}

void ProfilePageFacade::recompute() {
  // Texts are compared with the saved ones, so typing a change back makes the form clean again; a
  // photo counts by its flag alone.
  const bool dirty = profile_photo_changed_ || profile_name_text_ != profile_saved_name_ ||
                     profile_nick_text_ != profile_saved_nick_ || profile_about_text_ != profile_saved_about_ ||
                     profile_discoverable_ != profile_saved_discoverable_;
  const QVariantMap nick = check_nick_form(profile_nick_text_);
  auto state = static_cast<NickState>(nick.value(QStringLiteral("kind")).toInt());
  QString tag = nick.value(QStringLiteral("title")).toString();
  QString hint = nick.value(QStringLiteral("detail")).toString();
  // The rules allow it; whether someone else has it only the server knows.
  if (state == NickState::Fits && profile_nick_checking_) {
    state = NickState::Checking;
    tag = QStringLiteral("проверяю…");
    hint = QStringLiteral("Спрашиваем сервер, не занят ли этот ник.");
  }
  const bool refused = state == NickState::Refused || state == NickState::Reserved || state == NickState::Taken;
  const int about = grapheme_count(profile_about_text_);
  // While the server is asked the nick may be saved: its verdict on the save decides.
  const bool valid = !refused && about <= k_about_max;
  set_profile_dirty(dirty);
  set_profile_nick_state(state);
  set_profile_nick_refused(refused);
  set_profile_nick_tag(tag);
  set_profile_nick_hint(hint);
  set_profile_about_count(about);
  // A nick still being checked does not block the save, but a busy form, a lost connection or an
  // unchanged profile does.
  set_profile_can_save(profile_edit_enabled_ && !profile_busy_ && dirty && valid);
  set_profile_photo_buttons_enabled(profile_edit_enabled_ && !profile_busy_);
  // At a width of 700 the wide layout is on and the preview still off.
  set_profile_wide(profile_content_width_ >= 560);
  set_profile_preview_shown(profile_content_width_ >= 860);

  using Kind = ProfileStatus::Value;
  Kind kind = ProfileStatus::None;
  QString line;
  // The first case that fits wins, so being offline hides any message, and the own ID shows only
  // on a clean form without one.
  if (!profile_edit_enabled_) {
    kind = ProfileStatus::Offline;
    line = QStringLiteral("Нет связи с сервером — сохранить профиль можно, когда связь появится.");
  } else if (dirty && !profile_status_text_.isEmpty() && message_fields_ == fields()) {
    // A refused save or a picked photo says so until the next edit; the
    // unsaved mark comes back then.
    kind = profile_status_ok_ ? ProfileStatus::Saved : ProfileStatus::Failed;
    line = profile_status_text_;
  } else if (dirty) {
    kind = ProfileStatus::Unsaved;
    line = QStringLiteral("Есть несохранённые изменения");
  } else if (!profile_status_text_.isEmpty()) {
    kind = profile_status_ok_ ? ProfileStatus::Saved : ProfileStatus::Failed;
    line = profile_status_text_;
  } else if (!profile_my_id_.isEmpty()) {
    kind = ProfileStatus::OwnId;
    line = QStringLiteral("Ваш ID: ") + profile_my_id_;
  }
  // Set in every case, so a line that no longer applies is cleared by None and an empty text.
  set_profile_status_kind(kind);
  set_profile_status_line(line);
}

}  // namespace zavc::ui
