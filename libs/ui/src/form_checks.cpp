// The two form checks the main window's dialogs and pages call as the user
// types: the account library's rules, in the shape a form reads.
#include <QVariantMap>

#include "zavc/account/forms.hpp"
#include "zavc/ui/new_contact_dialog.hpp"
#include "zavc/ui/profile_page.hpp"

namespace zavc::ui {
namespace {

QVariantMap form_record(const account::forms::FormHint& hint) {
  return {{QStringLiteral("title"), QString::fromStdString(hint.title)},
          {QStringLiteral("detail"), QString::fromStdString(hint.detail)},
          {QStringLiteral("kind"), hint.kind},
          {QStringLiteral("valid"), hint.valid}};
}

}  // namespace

QVariantMap NewContactDialogFacade::check_id_form(const QString& text) const {
  return form_record(account::forms::check_contact_input(text.toStdString()));
}

QVariantMap ProfilePageFacade::check_nick_form(const QString& text) const {
  return form_record(account::forms::check_nick(text.toStdString(), profile_taken_nick_.toStdString()));
}

}  // namespace zavc::ui
