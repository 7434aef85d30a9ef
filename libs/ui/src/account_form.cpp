// The account sign-in form's rules.
#include <QTextBoundaryFinder>

#include "zavc/ui/account_page.hpp"

namespace zavc::ui {

// Counts grapheme clusters, so an emoji joined from several code points is one character. At the
// end toNextBoundary gives -1, which stops the loop and makes empty text count 0.
int perceived_chars(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

// The email is counted as typed, spaces included. For an existing account one password character
// is enough; the minimum length binds only a new one.
bool can_submit_account_form(bool busy, const QString& email, const QString& password, bool new_account) {
  if (busy || perceived_chars(email) < k_email_min_chars) return false;
  return perceived_chars(password) >= (new_account ? k_new_password_min_chars : 1);
}

QString password_hint(bool new_account, const QString& password) {
  if (!new_account) return QStringLiteral("Тот же, что при регистрации.");
  const int n = perceived_chars(password);
  if (n >= k_new_password_min_chars) return QStringLiteral("Надёжная длина.");
  return QStringLiteral("Не короче 10 символов — сейчас %1.").arg(n);
}

bool password_hint_good(bool new_account, const QString& password) {
  return new_account && perceived_chars(password) >= k_new_password_min_chars;
}

}  // namespace zavc::ui
