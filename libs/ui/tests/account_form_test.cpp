// The account sign-in form's submit rule and password hint, counted in
// user-perceived characters.
#include <gtest/gtest.h>

#include "zavc/ui/account_page.hpp"

using namespace zavc::ui;

// Walks the limits on both sides: an e-mail of 4 or 5 characters, and for a new account a password
// of 9 or 10. An existing account needs only a non-empty password.
TEST(AccountForm, SubmitRuleAndHint) {
  const QString e4 = "a@b.";
  const QString e5 = "a@b.c";
  // "é" written as e + a combining acute: one character for the user.
  const QString e5_combining = QString("a@b.e") + QChar(0x0301);
  // The accent joins the b, so these five QChars are four characters and stay below the e-mail
  // limit.
  const QString e4_combining = QString("a@b") + QChar(0x0301) + ".";
  const QString p9 = "123456789";
  const QString p10 = "1234567890";
  // Ten QChars but nine characters: counting with size() would wrongly accept it for a new
  // account.
  const QString p9_combining = QString("12345678e") + QChar(0x0301);
  struct Case {
    const char* what;
    // The busy row has an e-mail and password that would pass otherwise, so only this flag can
    // block it.
    bool busy;
    QString email, password;
    bool new_account;
    bool can;
    QString hint;
    // True only for a new account whose password is long enough; the sign-in hint is never marked
    // good.
    bool good;
  } cases[] = {
      {"4-character e-mail", false, e4, p10, false, false, "Тот же, что при регистрации.", false},
      {"5 characters, 1-character password", false, e5, "x", false, true, "Тот же, что при регистрации.", false},
      {"empty password", false, e5, "", false, false, "Тот же, что при регистрации.", false},
      {"busy", true, e5, p10, false, false, "Тот же, что при регистрации.", false},
      {"new account, 9", false, e5, p9, true, false, "Не короче 10 символов — сейчас 9.", false},
      {"new account, 10", false, e5, p10, true, true, "Надёжная длина.", true},
      {"new account, empty", false, e5, "", true, false, "Не короче 10 символов — сейчас 0.", false},
      {"combining mark counts with its letter", false, e5, p9_combining, true, false,
       "Не короче 10 символов — сейчас 9.", false},
      {"combining e-mail of 5", false, e5_combining, "x", false, true, "Тот же, что при регистрации.", false},
      {"combining e-mail of 4", false, e4_combining, "x", false, false, "Тот же, что при регистрации.", false},
  };
  // EXPECT keeps going after a mismatch, so one run reports every failing row by its label.
  for (const auto& c : cases) {
    EXPECT_EQ(can_submit_account_form(c.busy, c.email, c.password, c.new_account), c.can) << c.what;
    EXPECT_EQ(password_hint(c.new_account, c.password), c.hint) << c.what;
    EXPECT_EQ(password_hint_good(c.new_account, c.password), c.good) << c.what;
  }
}
